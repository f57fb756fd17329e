// The notes reel sheet: which notes go in and how they are captioned, the
// estimate line, the stored settings, and the real exporter on 2-second
// movies made by ffmpeg with no and with two audio tracks, each routing read
// back with ffprobe; Cancel during a render leaves no file behind.

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ui/exportsheets/ExportAudioRoutingPicker.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/NotesReelSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace NotesReelSheetTest_cpp {

using namespace corvallet;

namespace {

// A note without a kind is a plain note. isMarker is derived from the kind, so the two fields
// cannot contradict each other.
NoteEvent reelNote(double time, std::optional<MarkerKind> kind = std::nullopt, const QString& text = QStringLiteral("n"))
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = time;
    note.text = text;
    note.category = NoteCategory::sound;
    note.markerKind = kind;
    note.isMarker = kind.has_value();
    return note;
}

// Covers the static functions of the sheet, which need no window, movie or stored settings.
TEST(NotesReelSheetRules, ReelNotesEntriesAndTheEstimate)
{
    const NoteEvent cuepoint = reelNote(1, MarkerKind::cuepoint, QStringLiteral("cp"));
    const NoteEvent marker = reelNote(5, MarkerKind::marker, QStringLiteral("mk"));
    const NoteEvent first = reelNote(3, std::nullopt, QStringLiteral("first"));
    const NoteEvent second = reelNote(3, std::nullopt, QStringLiteral("second"));
    // The notes come in at 5, 3, 1 and 3 seconds. The cuepoint at 1 is left out, the rest is
    // sorted by time, and the two at 3 keep their input order, so "first" stays ahead of "second".
    QList<NoteEvent> kept = NotesReelSheet::reelNotes({marker, first, cuepoint, second}, false);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].text, QStringLiteral("first"));
    EXPECT_EQ(kept[1].text, QStringLiteral("second"));
    EXPECT_EQ(kept[2].text, QStringLiteral("mk"));
    // Once cuepoints are included the one at 1 second leads the reel.
    EXPECT_EQ(NotesReelSheet::reelNotes({marker, first, cuepoint, second}, true).first().text, QStringLiteral("cp"));

    // The note's category is sound, but its marker kind decides the caption, symbol and colour. It
    // carries no timecode, and its position in the video is not used in place of one, so the label
    // is the dashes.
    const NotesReelEntry cue = NotesReelSheet::reelEntry(cuepoint);
    EXPECT_EQ(cue.department, QStringLiteral("CUEPOINT"));
    EXPECT_EQ(cue.symbolName, QStringLiteral("megaphone.fill"));
    EXPECT_EQ(cue.colour, Palette::green());
    EXPECT_EQ(cue.timeLabel, QStringLiteral("--:--:--:--"));
    NoteEvent timed = first;
    // A locked time of blanks counts as absent, so the label falls through to the LTC timecode,
    // which is trimmed.
    timed.lockedTime = QStringLiteral("   ");
    timed.ltcTimecode = QStringLiteral(" 01:00:00:05 ");
    timed.author = QStringLiteral("Sam");
    const NotesReelEntry entry = NotesReelSheet::reelEntry(timed);
    EXPECT_EQ(entry.timeLabel, QStringLiteral("01:00:00:05"));
    EXPECT_EQ(entry.department, displayName(NoteCategory::sound));
    EXPECT_EQ(entry.colour, resolvedColor(NoteCategory::sound, {}));
    EXPECT_EQ(entry.author, std::optional<QString>(QStringLiteral("Sam")));
    EXPECT_TRUE(entry.annotation.isEmpty());

    // Notes times the seconds before and after: 12 * (5 + 5) = 120.
    EXPECT_EQ(NotesReelSheet::estimatedSeconds(12, 5, 5), 120);
    // The two parts are added before anything is cut to whole seconds: 2.5 + 2.5 = 5 and 3 * 5 =
    // 15. Cutting each part first would give 3 * 4 = 12.
    EXPECT_EQ(NotesReelSheet::estimatedSeconds(3, 2.5, 2.5), 15);
    // The cut is made per note and not on the total: 2.7 becomes 2 and 10 * 2 = 20, where cutting
    // 27 at the end would leave 27.
    EXPECT_EQ(NotesReelSheet::estimatedSeconds(10, 2.7, 0), 20);
    // A length that is infinite or not a number gives an estimate of 0.
    EXPECT_EQ(NotesReelSheet::estimatedSeconds(2, std::numeric_limits<double>::infinity(), 1), 0);
    EXPECT_EQ(NotesReelSheet::estimatedSeconds(2, std::nan(""), 1), 0);
    // Finite but far too large for an integer. The result must not wrap round to zero or a
    // negative number.
    EXPECT_GT(NotesReelSheet::estimatedSeconds(1000, 1e300, 0), 0);
    EXPECT_EQ(NotesReelSheet::estimateText(12, 120), QStringLiteral("12 notes \u2192 about 2m 0s of reel"));
    EXPECT_EQ(NotesReelSheet::estimateText(1, 15), QStringLiteral("1 note \u2192 about 0m 15s of reel"));
    EXPECT_EQ(NotesReelSheet::estimateText(0, 0), QStringLiteral("0 notes \u2192 about 0m 0s of reel"));
    // Without a title the name comes from the movie file, stripped of its folder and extension.
    EXPECT_EQ(NotesReelSheet::suggestedFileName(QString(), QStringLiteral("/x/Show_3.mov")),
              QStringLiteral("Show_3 - Notes Reel.mp4"));
    // A title is used exactly as given, outer blanks included.
    EXPECT_EQ(NotesReelSheet::suggestedFileName(QStringLiteral(" Hamlet "), QStringLiteral("/x/a.mov")),
              QStringLiteral(" Hamlet  - Notes Reel.mp4"));
    // A stored routing that is not known falls back to dual mono, so an odd settings file still
    // yields a valid choice.
    EXPECT_EQ(NotesReelSheet::routingFromRaw(QStringLiteral("nonsense")), ExportAudioRouting::Choice::programDualMono);
    EXPECT_EQ(NotesReelSheet::routingFromRaw(QStringLiteral("custom")), ExportAudioRouting::Choice::custom);
}

// Owns what the sheets use by reference: the defaults, the scripted file panels and the list of
// revealed paths. The sheets are locals of the test bodies and so are gone before the fixture is.
struct ReelSheetFixture : ::testing::Test {
    QTemporaryDir dir;
    // Needs the folder to exist, so it must stay declared after dir.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ScriptedFilePanels panels;
    QStringList revealed;

    // A track count of 0 or more replaces the sheet's own counting, so the movie need not exist.
    // The default of -1 leaves the service unset, and the sheet counts the tracks of the real
    // file.
    std::unique_ptr<NotesReelSheet> makeSheet(QList<NoteEvent> notes, const QString& movie, int tracks = -1)
    {
        NotesReelSheet::Services services;
        if (tracks >= 0)
            services.countAudioTracks = [tracks](const QString&) { return tracks; };
        services.reveal = [this](const QString& path) { revealed.append(path); };
        auto sheet = std::make_unique<NotesReelSheet>(std::move(notes), movie, QString(), defaults, panels, services);
        sheet->show();
        // The sheet is handed out only once its audio is known, as the routing choices depend on
        // the track count. EXPECT is used because ASSERT works only in functions that return void.
        EXPECT_TRUE(test::waitUntil([&] { return !sheet->loadingAudio(); }));
        return sheet;
    }
};

TEST_F(ReelSheetFixture, OnlyCuepointsDisableExportUntilTheyAreIncluded)
{
    // Stored before the sheet is made, which is when a bad value from an earlier session would be
    // met.
    defaults.set(QString::fromLatin1(NotesReelSheet::kBeforeKey), std::numeric_limits<double>::infinity());
    auto sheet = makeSheet({reelNote(1, MarkerKind::cuepoint)}, dir.filePath(QStringLiteral("none.mp4")), 2);
    // A stored value that is not finite reads as the default.
    EXPECT_EQ(sheet->before(), 5);
    EXPECT_EQ(sheet->estimateLabel()->text(), QStringLiteral("0 notes \u2192 about 0m 0s of reel"));
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    sheet->setIncludeCuepoints(true);
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    // One note with 5 seconds on each side, both being the defaults.
    EXPECT_EQ(sheet->estimateLabel()->text(), QStringLiteral("1 note \u2192 about 0m 10s of reel"));
    // Two tracks: the custom choice starts with the first.
    EXPECT_EQ(sheet->customAudioIndices(), QSet<int>{0});
    sheet->setAfter(2.5);
    // The setting is in the defaults as soon as it is changed, without an export or a closing of
    // the sheet.
    EXPECT_EQ(defaults.doubleValue(QString::fromLatin1(NotesReelSheet::kAfterKey)), std::optional<double>(2.5));
    sheet->setAudioRouting(ExportAudioRouting::Choice::allTracks);
    EXPECT_EQ(defaults.stringValue(QString::fromLatin1(NotesReelSheet::kRoutingKey)),
              std::optional<QString>(QStringLiteral("allTracks")));
    // The panel dismissed: nothing starts.
    panels.answerSave(std::nullopt);
    sheet->startExport();
    EXPECT_FALSE(sheet->exporter()->exporting());
    // The sheet was made without a title, so the suggestion is taken from the movie's name.
    EXPECT_EQ(panels.savePanels().first().suggestedName, QStringLiteral("none - Notes Reel.mp4"));
}

TEST_F(ReelSheetFixture, TheAudioBlockIsTheExportSheetsRoutingControl)
{
    const QString movie = dir.filePath(QStringLiteral("none.mp4"));
    auto sheet = makeSheet({reelNote(1)}, movie, 2);
    ExportAudioRoutingPicker* picker = sheet->audioPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->showsSpinner());
    // Two tracks without names: no timecode routing, the rest in menu order.
    QComboBox* menu = picker->menu();
    // The order is checked along with the texts, because the rest of the test addresses the
    // entries by index: 2 is all tracks and 3 the custom choice.
    QStringList items;
    for (int i = 0; i < menu->count(); ++i)
        items.append(menu->itemText(i));
    EXPECT_EQ(items, (QStringList{QStringLiteral("Program (dual mono)"), QStringLiteral("Program only"),
                                  QStringLiteral("All tracks"), QStringLiteral("Choose tracks\u2026")}));
    EXPECT_EQ(menu->currentIndex(), 0);

    // Choosing in the menu stores the routing; the tracks offered start with the first.
    menu->activated(3);
    // The menu's signal was emitted by hand, which runs the same handler as a user's choice
    // without opening the popup.
    EXPECT_EQ(sheet->audioRouting(), ExportAudioRouting::Choice::custom);
    EXPECT_EQ(defaults.stringValue(QString::fromLatin1(NotesReelSheet::kRoutingKey)),
              std::optional<QString>(QStringLiteral("custom")));
    const QList<QCheckBox*> boxes = picker->trackBoxes();
    // Asserted because both boxes are indexed below.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1]->text(), QStringLiteral("Track 2"));
    EXPECT_TRUE(boxes[0]->isChecked());
    EXPECT_FALSE(boxes[1]->isChecked());
    boxes[1]->click();
    // The first box was already on, so one click on the second gives both tracks. The next two
    // clicks turn both off, and an empty choice is allowed but brings up the warning.
    EXPECT_EQ(sheet->customAudioIndices(), (QSet<int>{0, 1}));
    boxes[0]->click();
    boxes[1]->click();
    EXPECT_TRUE(sheet->customAudioIndices().isEmpty());
    // isHidden() looks at the warning's own state, whatever the visibility of the widgets around
    // it.
    EXPECT_FALSE(picker->nothingSelectedWarning()->isHidden());
    // A routing set from outside shows in the menu.
    sheet->setAudioRouting(ExportAudioRouting::Choice::allTracks);
    EXPECT_EQ(menu->currentIndex(), 2);

    // A movie without audio tracks says so instead of a menu.
    auto silent = makeSheet({reelNote(1)}, movie, 0);
    EXPECT_FALSE(silent->audioPicker()->showsSpinner());
    EXPECT_TRUE(silent->audioPicker()->noAudioLine()->isVisible());
    EXPECT_FALSE(silent->audioPicker()->menu()->isVisible());
}

// Counts the audio streams ffprobe reports. A file with video alone gives 0, while -1 means no
// stream was read at all, as when the file is missing or ffprobe did not run. A case that expects
// 0 therefore cannot pass on a reel that was never written.
int reelAudioStreams(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                              QStringLiteral("-of"), QStringLiteral("json"), path});
    process.waitForFinished(60000);
    int audio = 0;
    const QJsonArray streams = QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& stream : streams)
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String("audio"))
            ++audio;
    return streams.isEmpty() ? -1 : audio;
}

// Adds real movies to the fixture for the tests that run the exporter.
struct NotesReelSheetPeer : ReelSheetFixture {
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg and ffprobe are needed";
    }
    // Makes a movie of 2 seconds with the given number of audio tracks. Each track has its own
    // tone, 440 Hz for the first and 660 Hz for the second.
    QString movie(const QString& name, int tracks)
    {
        test::TestTakeOptions options;
        options.seconds = 2;
        // Drops the tracks the options may start with, so that 0 really means a movie without
        // sound.
        options.tracks.clear();
        for (int i = 0; i < tracks; ++i)
            options.tracks.push_back({QStringLiteral("Track %1").arg(i + 1), QStringLiteral("sine=f=%1:r=48000").arg(440 + 220 * i)});
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::makeTestTake(path, options));
        return path;
    }
};

// Runs the whole path for each case, from the stored settings over the save panel to the finished
// file, and then counts the audio streams in that file.
TEST_F(NotesReelSheetPeer, EachRoutingGivesItsAudioTracks)
{
    const QString silent = movie(QStringLiteral("silent.mp4"), 0);
    const QString two = movie(QStringLiteral("two.mp4"), 2);
    struct Case {
        QString source;
        ExportAudioRouting::Choice routing;
        int audioStreams;
    };
    const QList<Case> cases{
        // A take without sound: the programme asked for is silence, on
        // both channels of one track.
        {silent, ExportAudioRouting::Choice::programDualMono, 1},
        {silent, ExportAudioRouting::Choice::allTracks, 0},
        // The programme twice, and a chosen pair, are each one track of two
        // channels, as in a clip.
        {two, ExportAudioRouting::Choice::programDualMono, 1},
        {two, ExportAudioRouting::Choice::program, 1},
        {two, ExportAudioRouting::Choice::allTracks, 2},
        {two, ExportAudioRouting::Choice::custom, 1},
    };
    // Numbers the trace and the output file alike. It goes up only when the file name is made, so
    // trace 2 belongs to reel2.mp4.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Half a second on each side of the note at 1 second covers 0.5 to 1.5, well inside the
        // movie of 2 seconds.
        defaults.set(QString::fromLatin1(NotesReelSheet::kBeforeKey), 0.5);
        defaults.set(QString::fromLatin1(NotesReelSheet::kAfterKey), 0.5);
        auto sheet = makeSheet({reelNote(1)}, c.source);
        EXPECT_EQ(sheet->audioTrackCount(), c.source == two ? 2 : 0);
        // Set in every round, because the routing is stored and the new sheet would otherwise
        // start from the one before.
        sheet->setAudioRouting(c.routing);
        // The custom choice already holds the first track, so adding index 1 makes the pair.
        if (c.routing == ExportAudioRouting::Choice::custom)
            sheet->setCustomTrack(1, true);
        const QString destination = dir.filePath(QStringLiteral("reel%1.mp4").arg(n++));
        panels.answerSave(destination);
        QStringList buttonWhileExporting;
        // The button's text lasts only while the export runs, so it is caught from the signal. The
        // signal also comes when exporting ends, and the condition leaves that one out.
        QObject::connect(sheet->exporter(), &NotesReelExporter::exportingChanged, sheet.get(), [&] {
            if (sheet->exporter()->exporting())
                buttonWhileExporting.append(sheet->exportButton()->text());
        });
        sheet->startExport();
        // Waits for either outcome, the revealed file or a status with the error, so a failed
        // export ends the wait at once and not after two minutes.
        ASSERT_TRUE(test::waitUntil([&] { return !revealed.isEmpty() || sheet->status(); }, std::chrono::seconds(120)));
        ASSERT_FALSE(sheet->status().has_value()) << sheet->status()->toStdString();
        // Taking the path out also empties the list. If it stayed, the wait of the next case would
        // be over before its export had finished.
        EXPECT_EQ(revealed.takeFirst(), destination);
        EXPECT_EQ(buttonWhileExporting, QStringList{QStringLiteral("Exporting\u2026")});
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
        EXPECT_EQ(reelAudioStreams(destination), c.audioStreams);
    }
}

TEST_F(NotesReelSheetPeer, AFailureStaysOnTheSheetAndCancelMidRenderLeavesNoFile)
{
    const QString two = movie(QStringLiteral("two.mp4"), 2);
    // The note lies at 30 seconds in a movie of 2, so nothing is left to render and the exporter
    // has to report it.
    auto sheet = makeSheet({reelNote(30)}, two);
    panels.answerSave(dir.filePath(QStringLiteral("outside.mp4")));
    sheet->startExport();
    ASSERT_TRUE(test::waitUntil([&] { return sheet->status().has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*sheet->status(), QStringLiteral("Export failed: No notes fall inside the recording."));
    // The sheet stays open with a working button, so the user can read the message and try again.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->exportButton()->isEnabled());

    QList<NoteEvent> many;
    // Twenty notes from 0 to 1.9 seconds, all inside the movie, give the render enough work to be
    // caught halfway.
    for (int i = 0; i < 20; ++i)
        many.append(reelNote(0.1 * i));
    auto busy = makeSheet(many, two);
    const QString destination = dir.filePath(QStringLiteral("cancelled.mp4"));
    panels.answerSave(destination);
    busy->startExport();
    ASSERT_TRUE(test::waitUntil([&] { return busy->exporter()->exporting(); }));
    // Exporting alone may be true before anything is written. Progress above 0 shows that the
    // render itself has begun.
    ASSERT_TRUE(test::waitUntil([&] { return busy->exporter()->progress() > 0; }, std::chrono::seconds(60)));
    // The render writes its file (beside the destination) while it runs.
    const auto partial = [&] {
        // The wildcards and the hidden flag also catch a temporary file with something added
        // before or after the name, and the destination itself.
        return QDir(dir.path()).entryList({QStringLiteral("*cancelled*")}, QDir::Files | QDir::Hidden);
    };
    // Without a file at this point, finding none after the cancel would prove nothing.
    EXPECT_FALSE(partial().isEmpty());
    busy->cancelExport();
    // The exporter is idle as soon as cancelExport returns, but the file may take longer to go, so
    // its removal is waited for.
    EXPECT_FALSE(busy->exporter()->exporting());
    EXPECT_EQ(busy->result(), QDialog::Rejected);
    EXPECT_TRUE(test::waitUntil([&] { return partial().isEmpty(); }, std::chrono::seconds(30))) << partial().join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(destination));
    // Neither the failed export nor the cancelled one may reveal a path.
    EXPECT_TRUE(revealed.isEmpty());
}

}  // namespace

}  // namespace NotesReelSheetTest_cpp
