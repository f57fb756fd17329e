/*
 * Tests how timecode sections get in and out of the sections panel: CSV text parsed into sections,
 * files imported with a button click, batches of clips exported to a folder, and the timecode
 * report written as CSV. The parser tests call free functions directly. The panel tests build a
 * SectionsRig, queue an answer for the next file panel, trigger the action, then read the notices,
 * the project and the calls recorded by the scripted peers. The answer is queued before the action
 * because the action opens the panel; an action with no answer queued plays the cancelled panel.
 * Messages are mostly compared word for word, so rewording them means changing these tests too.
 */
#include "SectionsRig.h"

#include "foundation/AtomicFile.h"
#include "support/WidgetGrab.h"
#include "timecode/TimecodeSectionsCSV.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/settings/BatchSectionExportSheet.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace SectionsImportExportTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

QString writeBytes(const QString& name, const QByteArray& bytes)
{
    const QString path = makeTempDir() + QLatin1Char('/') + name;
    QFile file(path);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which does not
    // compile in a function that returns a QString.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The local QFile is destroyed on return, which flushes and closes it, so the caller can hand
    // the path to the importer with all the bytes on disk.
    return path;
}

// Runs one import through the real button and returns the newest notice's message, or an empty
// string if there is no notice at all. An import that posts nothing after an earlier one would
// return the earlier message again, so tests that care also check the size of the alert history.
QString importFile(SectionsRig& rig, const QString& path)
{
    rig.panels->answerOpen(QStringList{path});
    QTest::mouseClick(rig.panel->importButton(), Qt::LeftButton);
    processEvents(5);
    const auto notice = rig.lastNotice();
    return notice ? notice->message : QString();
}

// ---- CSV fields and rows ---------------------------------------------------------

TEST(SectionsCSV, SplitsFieldsBySeparatorOfTheLine)
{
    // The separator is chosen per line, so files with mixed separators work. Blanks around a field
    // are trimmed (" Storm " gives "Storm"), and a trailing separator yields one more, empty
    // field: "a,b," has three. A comma counts as the separator only outside quotes, as the "Act 2,
    // Scene 1" row shows.
    const struct {
        const char* line;
        QStringList fields;
    } cases[] = {
        {"10:00:00,10:05:30,Act 1", {"10:00:00", "10:05:30", "Act 1"}},
        {"10:05:30,10:40:00,\"Act 2, Scene 1\"", {"10:05:30", "10:40:00", "Act 2, Scene 1"}},
        {"Act 1;10:00:00;10:05:30", {"Act 1", "10:00:00", "10:05:30"}},
        {"Act, 1;10:00:00;10:05:30", {"Act", "1;10:00:00;10:05:30"}},  // a comma wins
        {"10:00:00\t10:05:30\t Storm \t", {"10:00:00", "10:05:30", "Storm", ""}},
        {" lone ", {"lone"}},
        {"a,b,", {"a", "b", ""}},
        {"10:00:00,10:05:30,\"Act \"\"2\"\"\"", {"10:00:00", "10:05:30", "Act \"2\""}},  // doubled quotes are one
        {"10:00:00,10:05:30,\"'=Act 2\"", {"10:00:00", "10:05:30", "=Act 2"}},          // the formula guard comes off
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitSectionsCSVFields(QString::fromUtf8(c.line)), c.fields) << c.line;
    // Besides CR LF, lone CR and lone LF, the Unicode line separator, NEL and vertical tab end a
    // line too. CR LF counts as one break and the blank line between c and d is dropped, which
    // leaves seven lines.
    EXPECT_EQ(sectionsCSVLines(QStringLiteral("a\r\nb\rc\n\nd\u2028e\u0085f\u000Bg")),
              (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
}

// Of the 15 lines two are headers, which are ignored wherever they stand and not counted. The
// other 13 split into 5 added, 3 skipped as duplicates and 5 rejected.
TEST(SectionsCSV, ImportsGoodRowsAndCountsTheOthers)
{
    // The times are seconds since midnight: 09:43:20 is 9 * 3600 + 43 * 60 + 20 = 35000, and
    // 09:51:40 is 35500. Both Prologue rows below therefore match this section, although its
    // colour is one the CSV cannot carry.
    const TimecodeSection existing{QUuid::createUuid(), QStringLiteral("Prologue"), 35000, 35500, QStringLiteral("#00FF00")};
    const QString text = QStringLiteral(
        "start,end,name\n"
        "10:00:00,10:05:30,Act 1\n"
        "10:05:30,10:40:00,\"Act 2, Scene 1\"\n"
        "10:40:00,10:50:00,Act 3,Finale\n"        // name from the third field on
        "Interval;10:50:00;11:05:00\n"            // name first
        "Encore\t11:05:00:12\t11:10:00:00\n"       // tabs, frames dropped
        "09:43:20,09:51:40,Prologue\n"            // already there
        "09:43:20.4,09:51:40,Prologue\n"          // frames field, still the same
        "10:00:00,10:05:30,Act 1\n"               // equal to an earlier line
        "Name,Start,End\n"                        // a header
        "10:00,10:05:30,Short\n"                  // two-field time
        "10:61:00,11:00:00,Bad minutes\n"
        "10:05:00,10:05:00,Empty span\n"
        "10:00:00,10:05:00,\n"                    // empty name
        "just words\n");
    const SectionsCSVImport result = importSectionsCSV(text, {existing});
    // ASSERT here and on the list size, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(result.added, 5);
    EXPECT_EQ(result.skipped, 3);
    EXPECT_EQ(result.rejected, 5);
    // The result holds the sections that were there before, unchanged and in front, followed by
    // the new ones in line order: Prologue at 0, Act 1 at 1, up to Encore at 5.
    ASSERT_EQ(result.sections.size(), 6);
    EXPECT_EQ(result.sections[0], existing);
    EXPECT_EQ(result.sections[2].name, QStringLiteral("Act 2, Scene 1"));
    // An unquoted comma in the name splits it into two fields; the importer joins them again with
    // a comma and a space, so "Act 3,Finale" comes back as "Act 3, Finale".
    EXPECT_EQ(result.sections[3].name, QStringLiteral("Act 3, Finale"));
    EXPECT_EQ(result.sections[4].name, QStringLiteral("Interval"));
    EXPECT_DOUBLE_EQ(result.sections[4].startSeconds, 39000);
    // 11:05:00:12 gives 11 * 3600 + 5 * 60 = 39900: the 12 frames are dropped, not rounded into
    // the seconds.
    EXPECT_DOUBLE_EQ(result.sections[5].startSeconds, 39900);
    EXPECT_TRUE(result.sections[5].colorHex.isEmpty());
    EXPECT_FALSE(result.sections[5].id.isNull());
}

// Two sections count as the same when the name matches exactly and the times lie less than half a
// second apart. The row starts at 36000, so a stored start of 36000.4 makes it a duplicate while
// 36000.5 makes it a new section.
TEST(SectionsCSV, HalfASecondMakesADifferentSection)
{
    const TimecodeSection existing{QUuid::createUuid(), QStringLiteral("Act 1"), 36000.4, 36330, QString()};
    EXPECT_EQ(importSectionsCSV(QStringLiteral("10:00:00,10:05:30,Act 1"), {existing}).skipped, 1);
    const TimecodeSection shifted{QUuid::createUuid(), QStringLiteral("Act 1"), 36000.5, 36330, QString()};
    EXPECT_EQ(importSectionsCSV(QStringLiteral("10:00:00,10:05:30,Act 1"), {shifted}).added, 1);
    EXPECT_EQ(importSectionsCSV(QStringLiteral("10:00:00,10:05:30,act 1"), {existing}).added, 1);  // case matters
}

// The second argument is the number of sections that cover the open recording. With nullopt the
// coverage line is left out, while 0 gives the "None cover" hint. Lines for zero skipped or zero
// rejected rows are left out as well, and the nouns and verbs follow the count.
TEST(SectionsCSV, ResultMessage)
{
    SectionsCSVImport r;
    r.added = 1;
    EXPECT_EQ(sectionsImportMessage(r, std::nullopt), QStringLiteral("1 section added to the project and saved."));
    r.added = 0;
    r.skipped = 2;
    r.rejected = 1;
    EXPECT_EQ(sectionsImportMessage(r, 0),
              QStringLiteral("No new sections.\n2 already in the project, skipped.\n"
                             "1 row not understood (expected start,end,name as HH:MM:SS).\n"
                             "None cover this recording's timecode. Open a take that does to see them here."));
    r.rejected = 2;
    r.added = 3;
    r.skipped = 0;
    EXPECT_EQ(sectionsImportMessage(r, 2),
              QStringLiteral("3 sections added to the project and saved.\n"
                             "2 rows not understood (expected start,end,name as HH:MM:SS).\n2 cover blocks in this recording."));
}

// ---- Import through the panel -----------------------------------------------------------

TEST(SectionsImport, ImportsSavesPublishesAndReportsOnce)
{
    // The recording's timecode runs from 10:04 to 10:06, across the border between the acts at
    // 10:05:30, so both imported sections cover part of it and the message counts 2.
    SectionsRig rig;
    rig.peers.setRecording({stretch(0, 60, QStringLiteral("10:04:00:00"), QStringLiteral("10:06:00:00"))},
                           QStringLiteral("/shows/take1.mov"));
    const QString path = writeBytes(QStringLiteral("sections.csv"),
                                    "start,end,name\n10:00:00,10:05:30,Act 1\n10:05:30,10:40:00,\"Act 2, Scene 1\"\n");
    const QString message = importFile(rig, path);
    ASSERT_EQ(rig.panels->openPanels().size(), 1);
    EXPECT_EQ(rig.panels->openPanels()[0].prompt, QStringLiteral("Import"));
    EXPECT_EQ(rig.panels->openPanels()[0].message,
              QStringLiteral("CSV of timecode sections, one per line: start,end,name (HH:MM:SS)."));
    EXPECT_EQ(message, QStringLiteral("2 sections added to the project and saved.\n2 cover blocks in this recording."));
    EXPECT_EQ(rig.lastNotice()->title, QStringLiteral("Sections Imported"));
    EXPECT_FALSE(rig.lastNotice()->isWarning);
    // The panel's message value is empty again once the notice is posted. That is what lets a
    // later import with a similar text post a notice of its own.
    EXPECT_FALSE(rig.panel->importResultMessage.value().has_value());
    ASSERT_EQ(rig.project->timecodeSections().size(), 2);
    EXPECT_EQ(rig.project->timecodeSections()[1].name, QStringLiteral("Act 2, Scene 1"));
    EXPECT_TRUE(rig.appState->requestSaveProject());
    EXPECT_EQ(rig.peers.pushes, 1);

    // Again: nothing new, no push, no save request.
    rig.appState->setRequestSaveProject(false);
    // The flag was cleared just before, so finding it still false below proves that this second
    // import asked for no save. The coverage line appears even though nothing was added.
    EXPECT_EQ(importFile(rig, path),
              QStringLiteral("No new sections.\n2 already in the project, skipped.\n2 cover blocks in this recording."));
    EXPECT_EQ(rig.alerts.history().size(), 2);  // the same kind of text posts again
    EXPECT_FALSE(rig.appState->requestSaveProject());
    EXPECT_EQ(rig.peers.pushes, 1);

    // A cancelled panel: no message.
    QTest::mouseClick(rig.panel->importButton(), Qt::LeftButton);
    processEvents(5);
    EXPECT_EQ(rig.alerts.history().size(), 2);
}

TEST(SectionsImport, ReadsLatin1AndUTF16WithoutGarbage)
{
    // No recording is set in this rig, so the messages below end after the first sentence, with no
    // coverage line.
    SectionsRig rig;
    // Latin-1, as older spreadsheets save: é and ü must survive.
    QByteArray latin1 = "10:00:00,10:05:00,Entr";
    // The bytes are appended one by one because a hex escape in a C++ literal takes in every hex
    // digit that follows: "\xE9" directly before "e des" would swallow the e. The same reason
    // splits the literal after the UTF-8 mark further down.
    latin1 += char(0xE9);
    latin1 += "e des ";
    latin1 += char(0xFC);
    latin1 += "berl";
    latin1 += char(0xE4);
    latin1 += "ufer\n";
    EXPECT_EQ(importFile(rig, writeBytes(QStringLiteral("latin.csv"), latin1)),
              QStringLiteral("1 section added to the project and saved."));
    EXPECT_EQ(rig.project->timecodeSections().last().name, QStringLiteral("Entrée des überläufer"));

    // UTF-16 with a byte-order mark, as "Unicode text" exports are.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    // This file also combines a header, semicolons, CR LF and the name in the first column, so
    // decoding has to come before the line and field splitting for the row to be found.
    const QByteArray wide = utf16.encode(QStringLiteral("Name;Start;End\r\nRückblende;11:00:00;11:02:00\r\n"));
    EXPECT_EQ(importFile(rig, writeBytes(QStringLiteral("wide.csv"), wide)),
              QStringLiteral("1 section added to the project and saved."));
    EXPECT_EQ(rig.project->timecodeSections().last().name, QStringLiteral("Rückblende"));

    // UTF-8 with a mark.
    EXPECT_EQ(importFile(rig, writeBytes(QStringLiteral("bom.csv"), "\xEF\xBB\xBF" "12:00:00,12:01:00,Coda\n")),
              QStringLiteral("1 section added to the project and saved."));
    EXPECT_EQ(rig.project->timecodeSections().last().name, QStringLiteral("Coda"));

    // Binary data is not text.
    const QString binary = writeBytes(QStringLiteral("picture.csv"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    EXPECT_EQ(importFile(rig, binary), QStringLiteral("Could not read picture.csv as text."));
    // A folder standing where the file should be.
    EXPECT_EQ(importFile(rig, makeTempDir(QStringLiteral("folder.csv"))).left(15), QStringLiteral("Could not read "));
    // One section from each of the three readable files; the two failed reads added nothing.
    EXPECT_EQ(rig.project->timecodeSections().size(), 3);
}

// ---- Batch clip export ------------------------------------------------------------------

TEST(SectionsBatchExport, FromTrackCountToFolderToProgress)
{
    SectionsRig rig;
    CueManager cues;
    SidecarData meta;
    meta.audioTracks = QStringList{QStringLiteral("Programme L/R"), QStringLiteral("LTC")};
    cues.sidecarMeta = meta;
    rig.peers.cues = &cues;
    rig.peers.trackCount = 3;  // the stored names do not fit: numbered names
    rig.peers.setRecording({stretch(0, 60, QStringLiteral("10:00:00:00"), QStringLiteral("10:01:00:00")),
                            stretch(70, 90, QStringLiteral("10:01:10:00"), QStringLiteral("10:01:30:00")),
                            stretch(100, 130, QStringLiteral("10:01:40:00"), QStringLiteral("10:02:10:00"))},
                           QStringLiteral("/shows/take1.mov"));
    processEvents();

    // The sheet does not open within the click: the panel first awaits the track count from the
    // peers, hence the wait.
    QTest::mouseClick(rig.panel->clipExportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.panel->batchPresenter()->isPresented(); }));
    EXPECT_EQ(rig.panel->batchTrackNames, (QStringList{"Track 1", "Track 2", "Track 3"}));
    auto* sheet = qobject_cast<BatchSectionExportSheet*>(rig.panel->batchPresenter()->currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sectionBoxes().size(), 3);
    test::grabToPng(*sheet, QStringLiteral("sections_batch_sheet"));

    for (QCheckBox* box : sheet->sectionBoxes())
        box->setChecked(true);
    // Holding the export makes the peer stop after reporting its first item. Without this the
    // export could finish before the test sees the progress value 1 of 3.
    rig.peers.holdExport = true;
    rig.panels->answerOpen(QStringList{QStringLiteral("/clips")});
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(rig.panel->batchPresenter()->isPresented());
    ASSERT_EQ(rig.panels->openPanels().size(), 1);
    EXPECT_EQ(rig.panels->openPanels()[0].message, QStringLiteral("Choose a folder for the 3 exported clips."));
    EXPECT_EQ(rig.panels->openPanels()[0].prompt, QStringLiteral("Export Here"));
    EXPECT_TRUE(rig.panels->openPanels()[0].canChooseDirectories);
    EXPECT_FALSE(rig.panels->openPanels()[0].canChooseFiles);

    // Running: done/total instead of the button.
    ASSERT_TRUE(waitUntil([&] { return rig.panel->batchProgress.value() == TimecodeListPanel::BatchProgress{1, 3}; }));
    processEvents();
    EXPECT_FALSE(rig.panel->clipExportButton()->isVisibleTo(rig.panel.get()));
    EXPECT_EQ(rig.panel->progressLabel()->text(), QStringLiteral("1/3"));
    test::grabToPng(*rig.panel, QStringLiteral("sections_panel_batch_running"), QSize(340, 420));
    ASSERT_EQ(rig.peers.exportCalls.size(), 1);
    EXPECT_EQ(rig.peers.exportCalls[0].folder, QStringLiteral("/clips"));
    EXPECT_EQ(rig.peers.exportCalls[0].items.size(), 3);
    // An item's second part is the stretch's index in the recording, counted from 0, so the third
    // item carries 2.
    EXPECT_EQ(rig.peers.exportCalls[0].items[2].second, 2);
    // The sheet's default routing: Left = the first track, Right = the last (no LTC name).
    EXPECT_EQ(rig.peers.exportCalls[0].trackSlots, (QList<int>{0, 2}));
    EXPECT_DOUBLE_EQ(rig.peers.exportCalls[0].before, 5);

    rig.peers.releaseExport();
    ASSERT_TRUE(waitUntil([&] { return !rig.panel->batchProgress.value().has_value(); }));
    processEvents();
    EXPECT_TRUE(rig.panel->clipExportButton()->isVisibleTo(rig.panel.get()));
    EXPECT_TRUE(rig.alerts.history().isEmpty());  // clips written: no message

    // Stored names that fit are offered as they are.
    rig.peers.trackCount = 2;
    // Lowered first so that the wait below can end only on the value raised by this new
    // preparation. The peer now answers 2 tracks, which matches the two stored names.
    rig.panel->showBatchExport = false;
    rig.panel->prepareBatchExport();
    ASSERT_TRUE(waitUntil([&] { return rig.panel->showBatchExport.value(); }));
    EXPECT_EQ(rig.panel->batchTrackNames, (QStringList{"Programme L/R", "LTC"}));
    rig.panel->showBatchExport = false;
}

TEST(SectionsBatchExport, NothingWrittenOrAFailureIsReported)
{
    SectionsRig rig;
    rig.peers.setRecording({stretch(0, 60, QStringLiteral("10:00:00:00"), QStringLiteral("10:01:00:00"))},
                           QStringLiteral("/shows/take1.mov"));
    processEvents();

    // Indices that name no stretch stop before the folder panel.
    rig.panel->exportSectionsAsClips({7, -1}, 5, 5, {});
    processEvents();
    EXPECT_TRUE(rig.panels->openPanels().isEmpty());

    // An empty list is a successful answer with no files in it. The panel still has to report it
    // as a failure, since nothing reached the folder.
    rig.peers.exportAnswer = QStringList();
    rig.panels->answerOpen(QStringList{QStringLiteral("/clips")});
    rig.panel->exportSectionsAsClips({0}, 2, 3, {1});
    ASSERT_TRUE(waitUntil([&] { return !rig.alerts.history().isEmpty(); }));
    EXPECT_EQ(rig.panels->openPanels()[0].message, QStringLiteral("Choose a folder for the 1 exported clip."));
    // The first recorded call is this one, which also shows that the bad indices above never
    // reached the exporter.
    EXPECT_EQ(rig.peers.exportCalls[0].trackSlots, QList<int>{1});
    EXPECT_EQ(rig.lastNotice()->title, QStringLiteral("Export Failed"));
    EXPECT_TRUE(rig.lastNotice()->isWarning);
    EXPECT_EQ(rig.lastNotice()->message, QStringLiteral("No clips were written, the selected sections had no usable range."));
    EXPECT_FALSE(rig.panel->batchProgress.value().has_value());

    rig.peers.exportAnswer = makeError(QStringLiteral("export"), 1, QStringLiteral("The disk is full."));
    rig.panels->answerOpen(QStringList{QStringLiteral("/clips")});
    rig.panel->exportSectionsAsClips({0}, 2, 3, {});
    // Waits for a second notice, not just for a non-empty history, which the first failure has
    // already made true.
    ASSERT_TRUE(waitUntil([&] { return rig.alerts.history().size() == 2; }));
    EXPECT_EQ(rig.lastNotice()->message, QStringLiteral("The disk is full."));
    EXPECT_FALSE(rig.panel->batchProgress.value().has_value());
}

// ---- Timecode report ------------------------------------------------------------------------

CueEvent cue(CueSource source, double at, const QString& number, const QString& label, const QString& ltc)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.source = source;
    c.videoTimestamp = at;
    c.cueNumberText = number;
    c.cueNumber = number.toDouble();
    c.cueLabel = label;
    c.ltcTimecode = ltc;
    return c;
}

TEST(SectionsReport, WritesStretchesNamesAndLightingCues)
{
    SectionsRig rig;
    // 36000 to 36060 is 10:00:00 to 10:01:00, so the name Act 1 belongs to the first stretch,
    // while the second, from 11:00:00, stays unnamed.
    rig.setSections({TimecodeSection{QUuid::createUuid(), QStringLiteral("Act 1"), 36000, 36060, QString()}});
    CueManager cues;
    SidecarData meta;
    meta.showName = QStringLiteral("Hamlet");
    meta.sessionType = QStringLiteral("Dress");
    meta.recordingDateUnknown = true;
    cues.sidecarMeta = meta;
    // Only the eos cues belong in the report, so Thunder is left out and the count is 2. Storm at
    // 59.5 lies exactly on the end of the first stretch and still counts as inside it.
    cues.setCues({cue(CueSource::eos, 10, QStringLiteral("1"), QStringLiteral("House \"out\""), QStringLiteral("10:00:10:00")),
                  cue(CueSource::qlab, 20, QStringLiteral("5"), QStringLiteral("Thunder"), QStringLiteral("10:00:20:00")),
                  cue(CueSource::eos, 59.5, QStringLiteral("2"), QStringLiteral("Storm"), QStringLiteral("10:00:59:12"))});
    rig.peers.cues = &cues;
    rig.peers.setRecording({stretch(0, 59.5, QStringLiteral("10:00:00:00"), QStringLiteral("10:00:59:12")),
                            stretch(70, 3670, QStringLiteral("11:00:00:00"), QStringLiteral("12:00:00:00"))},
                           QStringLiteral("/shows/Hamlet take.1.mov"));
    processEvents();

    const QString folder = makeTempDir();
    rig.panels->answerSave(folder + QStringLiteral("/report.csv"));
    QTest::mouseClick(rig.panel->reportButton(), Qt::LeftButton);
    processEvents(5);
    ASSERT_EQ(rig.panels->savePanels().size(), 1);
    // Only the last suffix is cut from the recording's name: "Hamlet take.1.mov" keeps its ".1".
    EXPECT_EQ(rig.panels->savePanels()[0].suggestedName, QStringLiteral("Hamlet take.1_timecode_report.csv"));
    EXPECT_EQ(rig.panels->savePanels()[0].prompt, QStringLiteral("Export Report"));
    QFile file(folder + QStringLiteral("/report.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Each segment row is followed by its cue rows. The 59.5 second stretch is rounded to "1m
    // 00s", the one of 3670 - 70 = 3600 seconds reads "1h 00m 00s", and quotes inside a label are
    // doubled.
    EXPECT_EQ(text, QStringLiteral("\"Corvallet Timecode Report\"\n"
                                   "\"Show\",\"Hamlet\"\n"
                                   "\"Session\",\"Dress\"\n"
                                   "\n"
                                   "\"TYPE\",\"SEGMENT\",\"NAME\",\"START\",\"END\",\"DURATION\",\"LX CUES\",\"CUE\",\"LABEL\"\n"
                                   "\"SEGMENT\",\"TC1\",\"Act 1\",\"10:00:00:00\",\"10:00:59:12\",\"1m 00s\",\"2\",\"\",\"\"\n"
                                   "\"CUE\",\"TC1\",\"Act 1\",\"10:00:10:00\",\"\",\"\",\"\",\"LX 1\",\"House \"\"out\"\"\"\n"
                                   "\"CUE\",\"TC1\",\"Act 1\",\"10:00:59:12\",\"\",\"\",\"\",\"LX 2\",\"Storm\"\n"
                                   "\"SEGMENT\",\"TC2\",\"\",\"11:00:00:00\",\"12:00:00:00\",\"1h 00m 00s\",\"0\",\"\",\"\"\n"));
    EXPECT_TRUE(rig.alerts.history().isEmpty());

    // Without a cue manager: no show, no cues.
    rig.peers.cues = nullptr;
    // Without metadata the Session row is missing, so the blank line comes straight after Show.
    // The check for cue rows begins with a newline because the column header also contains "CUE",
    // but in the middle of its line.
    const QString bare = rig.panel->timecodeReportCSV();
    EXPECT_TRUE(bare.contains(QStringLiteral("\"Show\",\"\"\n\n")));
    EXPECT_FALSE(bare.contains(QStringLiteral("\n\"CUE\",")));
}

TEST(SectionsReport, AFailedWriteIsReportedAndTheOldFileKept)
{
    SectionsRig rig;
    rig.peers.setRecording({stretch(0, 10, QStringLiteral("10:00:00:00"), QStringLiteral("10:00:10:00"))}, std::nullopt);
    processEvents();
    const QString target = makeTempDir() + QStringLiteral("/report.csv");
    {
        // The inner scope closes the file, so "old" is on disk before the export tries to replace
        // it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // The filter limits the failure to the report's path, so other atomic writes, such as those of
    // the rig's settings, are not matched. It stays in force to the end of the test.
    AtomicWriteFailureInjection failure([target](const QString& p) { return p == target; }, QStringLiteral("No space left on device"));
    rig.panels->answerSave(target);
    rig.panel->exportTimecodeReport();
    processEvents(5);
    // With no recording URL the base name falls back to "timecode", which is why the word appears
    // twice.
    EXPECT_EQ(rig.panels->savePanels()[0].suggestedName, QStringLiteral("timecode_timecode_report.csv"));
    ASSERT_TRUE(rig.lastNotice().has_value());
    EXPECT_EQ(rig.lastNotice()->title, QStringLiteral("Export Failed"));
    EXPECT_TRUE(rig.lastNotice()->message.contains(QStringLiteral("No space left on device")));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));

    // Cancelled: nothing.
    rig.panel->exportTimecodeReport();
    processEvents(5);
    // The injected failure is still active, so an attempt to write would have added a second
    // notice.
    EXPECT_EQ(rig.alerts.history().size(), 1);
}

}  // namespace

}  // namespace SectionsImportExportTest_cpp
