/*
 * Runs the cue export actions against a real cue manager and checks what reaches the disk, the
 * save panel, the log, the usage hook and the beep. A fixture swaps the panel, the hook and the
 * beep for lambdas that record their calls and answer with a preset path. A test fills the
 * manager, sets the answer, runs an export and then reads the files back from its own temporary
 * folder. Content and answer must be in place before the export call, because both are read while
 * it runs.
 */
#include "CueTestSupport.h"

#include "cues/CueExportActions.h"
#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

namespace CueExportActionsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Builds a cuepoint placed by its video time. Tests that want it placed by timecode change
// anchorMode afterwards; without the third argument the marker carries no timecode of its own.
NoteEvent cuepoint(double time, const QString& text, const QString& ltc = {})
{
    NoteEvent n;
    n.id = QUuid::createUuid();
    n.videoTimestamp = time;
    n.text = text;
    n.ltcTimecode = ltc;
    n.isMarker = true;
    n.markerKind = MarkerKind::cuepoint;
    n.anchorMode = MarkerAnchor::video;
    n.wallClock = QDateTime(QDate(2025, 3, 1), QTime(19, 0, 3), Qt::UTC);
    return n;
}

// Start and duration are seconds of video time, the two labels the timecode at either end: 100
// seconds from 10:00:00:00 end at 10:01:40:00. The labels are stored unchecked, so a test can also
// pass text that is no timecode.
TimecodeSegment segment(double start, double duration, const QString& a, const QString& b)
{
    TimecodeSegment s;
    s.id = QUuid::createUuid();
    s.startTime = start;
    s.duration = duration;
    s.startLTC = a;
    s.endLTC = b;
    return s;
}

// A cue manager with an open take, and the export actions over it with a
// save panel that answers with a fixed path and remembers what it was asked.
struct ExportFixture {
    // The order of these three matters: members are built from top to bottom, and the manager
    // takes the scheduler while the actions take the manager. Destruction runs the other way, so
    // neither outlives what it was given.
    ManualScheduler scheduler;
    CueManager manager{scheduler};
    CueExportActions actions{manager};
    QString folder = makeTempDir(QStringLiteral("exports"));
    // Empty stands for a cancelled panel.
    std::optional<QString> answer;
    QList<CueExportActions::SavePanelRequest> asked;
    QStringList tracked;
    int beeps = 0;

    ExportFixture()
    {
        // The lambdas hold this pointer, so a fixture has to stay where it was built. The answer
        // is read when the panel is asked, which lets one test change it between two exports.
        actions.setSavePanel([this](const CueExportActions::SavePanelRequest& request) {
            asked.append(request);
            return answer;
        });
        // Event and kind are joined with a colon, so one string comparison covers both.
        actions.setTrackEvent([this](const QString& event, const QString& kind) { tracked.append(event + ":" + kind); });
        actions.setBeep([this] { ++beeps; });
        SidecarData meta;
        meta.showName = QStringLiteral("Hamlet");
        meta.recordingDate = QDateTime(QDate(2025, 3, 1), QTime(19, 0), Qt::UTC);
        // The show name set here is the source of the "Hamlet" in the suggested file names, since
        // the fixture sets no metadata URL.
        manager.sidecarMeta = meta;
    }
    QString path(const QString& name) const { return folder + QStringLiteral("/") + name; }
};

}  // namespace

// Walks down the fallbacks in order: the media file's name without its extension, then the show
// name, then a fixed word. Each step removes the source that won before it.
TEST(CueExportActions, BaseNameOfTheTake)
{
    ExportFixture f;
    f.manager.setMetadataURL(QStringLiteral("/shows/Run 3.mp4"));
    EXPECT_EQ(f.actions.exportBaseName(), QStringLiteral("Run 3"));
    f.manager.setMetadataURL(std::nullopt);
    // The outer spaces are trimmed and each character unfit for a file name becomes one hyphen,
    // without merging neighbours: the slash and quote before B give two hyphens, the seven
    // characters after it give seven.
    f.manager.sidecarMeta->showName = QStringLiteral(" Act 1: Prologue/\"B\"|*?%<> ");
    EXPECT_EQ(f.actions.exportBaseName(), QStringLiteral("Act 1- Prologue--B-------"));
    f.manager.sidecarMeta.reset();
    EXPECT_EQ(f.actions.exportBaseName(), QStringLiteral("cue_list"));
}

TEST(CueExportActions, GrandMA3MacroIsComposedAndWritten)
{
    // The arguments after the cuepoints are sequence, macro name, first cue number and step. The
    // whole document is compared, so indentation and the missing final line feed count too.
    EXPECT_EQ(CueExportActions::grandMA3Macro({cuepoint(1, QStringLiteral("Opening"))}, 1, QStringLiteral("Hamlet"), 1,
                                              1),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<GMA3 DataVersion=\"2.2.5.0\">\n"
                             "    <Macro Name=\"Hamlet\">\n"
                             "        <MacroLine Command=\"Store Sequence 1 Cue 1\" />\n"
                             "        <MacroLine Command=\"Set Sequence 1 Cue 1 Property &quot;Name&quot; "
                             "&quot;Opening&quot;\" />\n"
                             "    </Macro>\n"
                             "</GMA3>"));
    // Numbers are held inside a range here: sequence 0 comes out as 1, and the second cue, which
    // would be 1000000, stays at 999999. In the label, double quotes turn into apostrophes and the
    // line break into a space, so the text cannot close its quotes or begin a second command; XML
    // escaping follows on top.
    const QString tricky = CueExportActions::grandMA3Macro(
        {cuepoint(1, QStringLiteral("a \"q\" & 'x'\nStore Sequence 9")), cuepoint(2, QStringLiteral("b"))}, 0,
        QStringLiteral("<Show>"), 999999, 1);
    EXPECT_TRUE(tricky.contains(QStringLiteral("<Macro Name=\"&lt;Show&gt;\">")));
    // The expected piece runs from the first cue's label into the second cue's Store line, which
    // shows that nothing stands between the two.
    EXPECT_TRUE(tricky.contains(QStringLiteral(
        "Set Sequence 1 Cue 999999 Property &quot;Name&quot; &quot;a &apos;q&apos; &amp; &apos;x&apos; Store "
        "Sequence 9&quot;\" />\n        <MacroLine Command=\"Store Sequence 1 Cue 999999\" />")));

    ExportFixture f;
    f.manager.setNotes({cuepoint(2, QStringLiteral("Second")), cuepoint(1, QStringLiteral("Opening"))});
    f.answer = f.path(QStringLiteral("macro.xml"));
    // First cue 1 with step 0.5 numbers the two cuepoints 1 and 1.5. A fractional step makes sure
    // that cue numbers are not rounded to whole ones.
    f.actions.exportCuepoints(CueExportFormat::ma3, 1, 1, 0.5, 0);
    ASSERT_EQ(f.asked.size(), 1);
    EXPECT_EQ(f.asked[0].suggestedName, QStringLiteral("Hamlet_cues_ma3.xml"));
    EXPECT_EQ(f.asked[0].message, QStringLiteral("A macro. Run it on the desk and it builds the cues for you."));
    const QString written = QString::fromUtf8(readAll(*f.answer));
    EXPECT_TRUE(written.contains(QStringLiteral("Store Sequence 1 Cue 1.5\" />")));
    EXPECT_EQ(f.tracked, QStringList{QStringLiteral("export_done:cuepoints_ma3")});
    // The log line names the file without its folder and must appear exactly once.
    EXPECT_EQ(loggedLines(QStringLiteral("export"), QStringLiteral("as grandMA3 to macro.xml (from 1.0 step 0.5)"))
                  .size(),
              1);
}

TEST(CueExportActions, EachConsoleFormatWritesItsDocument)
{
    // One row per format: the ending of the suggested name and a piece of text typical of that
    // document.
    const struct {
        CueExportFormat format;
        const char* suffix;
        const char* contains;
    } cases[] = {
        {CueExportFormat::csv, "_cuepoints.csv", "\"Cue\",\"Label\",\"Fade\",\"Timecode\""},
        {CueExportFormat::ma2, "_cues_ma2.xml", "Label Sequence 4 Cue 1 &quot;Opening&quot;"},
        {CueExportFormat::eos, "_cues_eos.asc", "$CueList 4\n\tText Hamlet\n"},
    };
    for (const auto& c : cases) {
        ExportFixture f;
        f.manager.setNotes({cuepoint(1, QStringLiteral("Opening"))});
        // The name has no extension, and the file is read back under exactly this path, so an
        // export may not append one.
        f.answer = f.path(QStringLiteral("out"));
        // Sequence 4 differs from first cue 1, so swapped arguments would show up in the expected
        // "Sequence 4 Cue 1".
        f.actions.exportCuepoints(c.format, 4, 1, 1, 2);
        ASSERT_EQ(f.asked.size(), 1);
        EXPECT_EQ(f.asked[0].suggestedName, QStringLiteral("Hamlet") + QLatin1String(c.suffix));
        EXPECT_TRUE(QString::fromUtf8(readAll(*f.answer)).contains(QLatin1String(c.contains))) << c.suffix;
    }
}

// With timecode sections in the take, one file is written for each section that holds cuepoints,
// named after the chosen file and the section's start. Colons in that label become dots and
// slashes become hyphens.
TEST(CueExportActions, TimecodedFilesGoBesideTheChosenName)
{
    // With or without its extension, the chosen name must lead to the same file names.
    for (const QString& chosen : {QStringLiteral("Show.csv"), QStringLiteral("Show")}) {
        ExportFixture f;
        f.manager.sidecarMeta->timecodeSegments = QList<TimecodeSegment>{
            segment(0, 100, QStringLiteral("10:00:00:00"), QStringLiteral("10:01:40:00")),
            segment(200, 100, QStringLiteral("11:00:00:00"), QStringLiteral("11:01:40:00")),
            segment(400, 100, QStringLiteral("../../evil/12:00:00:00"), QStringLiteral("x"))};
        // This marker's video time of 0 lies in the first section, but its timecode lies ten
        // seconds into the second. It has to land in the second file, which shows that the
        // timecode decides.
        NoteEvent anchored = cuepoint(0, QStringLiteral("by timecode"), QStringLiteral("11:00:10:00"));
        anchored.anchorMode = MarkerAnchor::ltc;
        // No section covers 13:00:00:00, so this marker has no place in any file and is only
        // counted in the log.
        NoteEvent unrecorded = cuepoint(0, QStringLiteral("never recorded"), QStringLiteral("13:00:00:00"));
        unrecorded.anchorMode = MarkerAnchor::ltc;
        f.manager.setNotes({cuepoint(10, QStringLiteral("one")), anchored, unrecorded,
                            cuepoint(450, QStringLiteral("evil"))});
        f.answer = f.path(chosen);
        f.actions.exportCuepoints(CueExportFormat::cuepoints, 1, 1, 1, 0);
        const QString first = QString::fromUtf8(readAll(f.path(QStringLiteral("Show_10.00.00.00.csv"))));
        const QString second = QString::fromUtf8(readAll(f.path(QStringLiteral("Show_11.00.00.00.csv"))));
        // Ten seconds into a section that starts at 10:00:00:00 gives 10:00:10:00.
        EXPECT_EQ(first, QStringLiteral("\"Timecode\",\"Cue Name\",\"Cue ID\",\"Fade\"\n"
                                        "\"10:00:10:00\",\"one\",\"1\",\"0\"\n"));
        // The cue number is 2, not 1: numbering goes on across the files instead of starting again
        // in each.
        EXPECT_EQ(second, QStringLiteral("\"Timecode\",\"Cue Name\",\"Cue ID\",\"Fade\"\n"
                                         "\"11:00:10:00\",\"by timecode\",\"2\",\"0\"\n"));
        // A section label that names folders stays a plain file name here.
        EXPECT_TRUE(QFile::exists(f.path(QStringLiteral("Show_..-..-evil-12.00.00.00.csv")))) << chosen.toStdString();
        EXPECT_FALSE(QFile::exists(f.answer.value()));
        // Counting the files rules out a fourth one, for the unrecorded marker or for anything
        // else.
        EXPECT_EQ(QDir(f.folder).entryList(QDir::Files).size(), 3);
        EXPECT_EQ(loggedLines(QStringLiteral("export"),
                              QStringLiteral("Exported 3 cuepoint(s) as CuePoints in 3 file(s) next to ") + chosen
                                  + QStringLiteral("; 1 left out, their timecode was not recorded in this take"))
                      .size(),
                  1);
    }
}

// Without sections there is nothing to split by, so the marker's own timecode is written as it
// stands, into the very file that was chosen.
TEST(CueExportActions, TimecodedExportWithoutSegmentsWritesTheChosenFile)
{
    ExportFixture f;
    f.manager.setNotes({cuepoint(10, QStringLiteral("Zw\u00F6lf"), QStringLiteral("01:00:00:00"))});
    f.answer = f.path(QStringLiteral("Plain.csv"));
    f.actions.exportCuepoints(CueExportFormat::cuepoints, 1, 5, 1, 0);
    // Raw bytes are compared, which proves two things: the umlaut is stored as UTF-8, and no
    // byte-order mark precedes the header of this format.
    EXPECT_EQ(readAll(*f.answer), QByteArray("\"Timecode\",\"Cue Name\",\"Cue ID\",\"Fade\"\n"
                                             "\"01:00:00:00\",\"Zw\xC3\xB6lf\",\"5\",\"0\"\n"));
    EXPECT_EQ(QDir(f.folder).entryList(QDir::Files), QStringList{QStringLiteral("Plain.csv")});

    // Spreadsheets meant for people start with the UTF-8 byte-order mark.
    f.answer = f.path(QStringLiteral("sheet.csv"));
    f.actions.exportCuepoints(CueExportFormat::csv, 1, 1, 1, 0);
    EXPECT_TRUE(readAll(*f.answer).startsWith(QByteArray("\xEF\xBB\xBF\"Cue\",")));
}

TEST(CueExportActions, NothingToExportOrCancelledWritesNothing)
{
    ExportFixture f;
    f.actions.exportCuepoints(CueExportFormat::csv, 1, 1, 1, 0);
    f.actions.exportMediaCuesCSV();
    f.actions.exportFinalDraft();
    f.actions.exportCuesCSV();
    EXPECT_TRUE(f.asked.isEmpty());  // no panel without content

    f.manager.setNotes({cuepoint(1, QStringLiteral("x"))});
    f.answer.reset();
    f.actions.exportCuepoints(CueExportFormat::csv, 1, 1, 1, 0);
    f.actions.exportCuesCSV();  // notes alone are enough
    // Two requests prove that both exports got as far as the panel and stopped at its empty
    // answer, not earlier for lack of content.
    EXPECT_EQ(f.asked.size(), 2);
    EXPECT_TRUE(QDir(f.folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(f.tracked.isEmpty());
}

// A failed export must beep once, report no event and log no success.
TEST(CueExportActions, FailedWritesAreHeardAndNotReportedAsDone)
{
    ExportFixture f;
    f.manager.setNotes({cuepoint(1, QStringLiteral("x"))});
    // A file stands where the folder should be.
    QFile blocker(f.path(QStringLiteral("file")));
    // Opening for writing creates the empty file. As a path cannot lead through a plain file,
    // "file/blocked.xml" can then never be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.answer = f.path(QStringLiteral("file/blocked.xml"));
    f.actions.exportCuepoints(CueExportFormat::ma2, 1, 1, 1, 0);
    f.actions.exportSidecarJSON();
    // One beep for each of the two exports. The counter runs on through the test, so the later
    // failure is expected to bring it to 3.
    EXPECT_EQ(f.beeps, 2);
    EXPECT_TRUE(f.tracked.isEmpty());
    EXPECT_TRUE(loggedLines(QStringLiteral("export"), QStringLiteral("as grandMA2 to blocked.xml")).isEmpty());

    // A write that fails at the last moment leaves the old file whole.
    f.answer = f.path(QStringLiteral("keep.csv"));
    QFile old(*f.answer);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        // The failure is bound to this one path and lasts until the inner block closes, so reading
        // back happens under normal conditions.
        AtomicWriteFailureInjection failing(*f.answer);
        f.actions.exportCuesCSV();
    }
    EXPECT_EQ(readAll(*f.answer), QByteArray("old"));
    EXPECT_EQ(f.beeps, 3);
}

// Runs the four menu exports in turn on one take, with a new answer before each so that none
// overwrites the file of another.
TEST(CueExportActions, MenuExportsWriteTheDocuments)
{
    ExportFixture f;
    CueEvent media;
    media.id = QUuid::createUuid();
    media.source = CueSource::qlab;
    media.cueNumber = 3;
    media.videoTimestamp = 2;
    media.endVideoTimestamp = 4.5;
    media.cueLabel = QStringLiteral("Rain");
    media.wallClockTime = QDateTime(QDate(2025, 3, 1), QTime(19, 0, 2), Qt::UTC);
    f.manager.setCues({media});
    f.manager.setNotes({cuepoint(3, QStringLiteral("drip"))});

    f.answer = f.path(QStringLiteral("media.csv"));
    f.actions.exportMediaCuesCSV();
    // The last three columns are start, duration and end: 2 to 4.5 seconds gives 2.5. Matching the
    // end of the text also shows that no line feed follows the last row.
    EXPECT_TRUE(QString::fromUtf8(readAll(*f.answer)).endsWith(QStringLiteral("\"0:00:02.0\",\"0:00:02.5\",\"0:00:04.5\"")));
    EXPECT_EQ(f.asked.last().suggestedName, QStringLiteral("Hamlet_media_cues.csv"));
    EXPECT_EQ(f.tracked, QStringList{QStringLiteral("export_done:media_cues")});
    EXPECT_EQ(loggedLines(QStringLiteral("export"), QStringLiteral("Exported 1 media cue(s) to media.csv")).size(), 1);

    f.answer = f.path(QStringLiteral("script.fdx"));
    f.actions.exportFinalDraft();
    EXPECT_TRUE(QString::fromUtf8(readAll(*f.answer)).contains(QStringLiteral("<Text>Hamlet</Text>")));

    f.answer = f.path(QStringLiteral("cues.csv"));
    f.actions.exportCuesCSV();
    // Cue number and label are joined into one field.
    EXPECT_TRUE(QString::fromUtf8(readAll(*f.answer)).contains(QStringLiteral("\"3 - Rain\"")));

    f.answer = f.path(QStringLiteral("raw.json"));
    f.actions.exportSidecarJSON();
    // The file is decoded again instead of compared as text, so the check holds whatever the order
    // or spacing of the JSON.
    const auto decoded = SidecarData::decode(readAll(*f.answer));
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded->cues, f.manager.cues());
    ASSERT_TRUE(decoded->notes);
    EXPECT_EQ(decoded->notes->size(), 1);
    EXPECT_EQ(f.beeps, 0);
}

// Every finished export reports "export_done" with its kind to the sink the
// application installs for all instances, and only the media cue list among
// the menu exports does; the sink is kept as each new instance's hook.
TEST(CueExportActions, FinishedExportsReachTheInstalledUsageSink)
{
    QStringList sunk;
    // Must come before the instances below are built, since the default is taken up at
    // construction. The lambda refers to a local list, so it may not stay installed after this
    // test.
    CueExportActions::setDefaultTrackEvent(
        [&sunk](const QString& event, const QString& kind) { sunk.append(event + ":" + kind); });
    const struct {
        const char* name;
        std::function<void(CueExportActions&)> run;
        const char* tracked;  // empty: none
    } cases[] = {
        {"media", [](CueExportActions& a) { a.exportMediaCuesCSV(); }, "export_done:media_cues"},
        {"csv", [](CueExportActions& a) { a.exportCuepoints(CueExportFormat::csv, 1, 1, 1, 0); }, "export_done:cuepoints"},
        {"ma2", [](CueExportActions& a) { a.exportCuepoints(CueExportFormat::ma2, 1, 1, 1, 0); }, "export_done:cuepoints_ma2"},
        {"ma3", [](CueExportActions& a) { a.exportCuepoints(CueExportFormat::ma3, 1, 1, 1, 0); }, "export_done:cuepoints_ma3"},
        {"eos", [](CueExportActions& a) { a.exportCuepoints(CueExportFormat::eos, 1, 1, 1, 0); }, "export_done:cuepoints_eos"},
        {"cuepoints", [](CueExportActions& a) { a.exportCuepoints(CueExportFormat::cuepoints, 1, 1, 1, 0); },
         "export_done:cuepoints_cuepoints"},
        {"cues", [](CueExportActions& a) { a.exportCuesCSV(); }, ""},
        {"fdx", [](CueExportActions& a) { a.exportFinalDraft(); }, ""},
        {"json", [](CueExportActions& a) { a.exportSidecarJSON(); }, ""},
    };
    for (const auto& c : cases) {
        sunk.clear();
        ManualScheduler scheduler;
        CueManager manager{scheduler};
        CueEvent media;
        media.id = QUuid::createUuid();
        media.source = CueSource::qlab;
        media.cueNumber = 3;
        media.videoTimestamp = 2;
        media.endVideoTimestamp = 4.5;
        manager.setCues({media});
        // The timecode is needed by the timecoded export: this take has no sections to work one
        // out from.
        manager.setNotes({cuepoint(1, QStringLiteral("Opening"), QStringLiteral("01:00:00:00"))});
        SidecarData meta;
        meta.showName = QStringLiteral("Hamlet");
        manager.sidecarMeta = meta;
        // No hook is set on this instance, so whatever reaches the list came through the default.
        CueExportActions actions{manager};
        const QString folder = makeTempDir(QStringLiteral("sink"));
        actions.setSavePanel([&folder](const CueExportActions::SavePanelRequest&) -> std::optional<QString> {
            return folder + QStringLiteral("/out.txt");
        });
        c.run(actions);
        // Checks first that a file was written, otherwise an export that did nothing would pass as
        // one that rightly reports nothing. Any file in the folder will do, as an export may
        // choose its own names.
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/out.txt"))
                    || !QDir(folder).entryList(QDir::Files).isEmpty())
            << c.name;
        const QStringList expected = *c.tracked ? QStringList{QLatin1String(c.tracked)} : QStringList{};
        EXPECT_EQ(sunk, expected) << c.name;
    }
    // Removes the lambda before the list it refers to goes out of scope; later instances would
    // otherwise call into a dead object.
    CueExportActions::setDefaultTrackEvent({});
}

}  // namespace CueExportActionsTest_cpp
