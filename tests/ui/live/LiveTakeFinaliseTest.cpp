// Finishing a take: a finalise that fails still keeps the take's cues and
// notes (beside the movie and in its recovery file) and the crash guard stays
// armed until the file is finished; renaming a take carries its companion
// files; the finalisation popup's rows. A crew note sent while a take whose
// finish fails is finished is filed into that take's record.
#include "LiveTakeFixture.h"

#include "app/wiring/AppWiringCrewNoteTakes.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "model/TakeIdentity.h"
#include "notesserver/CrewNoteTakeFiler.h"
#include "recorder/TakeRecordWrites.h"
#include "model/LXCue.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "ui/live/RecordingFinalizationPopupModel.h"
#include "model/TakeCompanionFiles.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace LiveTakeFinaliseTest_cpp {

using namespace corvallet;

namespace {


// Takes one recording through start, stop and a failed finish, checking the crash guard at each
// stage: armed while recording, still armed right after the stop, disarmed once the finish has
// reported its failure. Only then does it read the take's two record files back from disk, so what
// it compares is what was written and not what is still in memory.
TEST(LiveTakeFinalise, AFailedFinaliseKeepsTheCuesAndNotesAndTheGuardUntilTheFileIsGivenUp)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    // The free-space answer is scripted, so the start does not hang on how full the test machine's
    // disk is. 3 * 3600 is 10800 seconds, three hours of ProRes.
    probe->set(RecordingFolderReading{true, test::proResBytesFor(3 * 3600)});
    const QString scratch = test::makeTempDir(QStringLiteral("guard"));
    CrashRecoveryManager::Environment environment;
    environment.folder = scratch;
    // /bin/true exits at once with success, so a relaunch by the guard would leave nothing
    // running.
    environment.relaunchProgram = QStringLiteral("/bin/true");
    // Declared before the world, which is handed its address: locals are destroyed in reverse
    // order, so the guard outlives the world that uses it.
    CrashRecoveryManager guard(environment);
    test::LiveTakeWorld world(probe, nullptr, &guard);
    AppState& state = world.state();
    CueManager& cues = world.app.managers->cueManager();
    state.setVideoCodec(VideoCodec::proResLT);
    // Both preflights answer inside the call, the camera with yes and the encoder by going
    // straight on, so the start waits for neither a permission prompt nor an encoder check.
    world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
    world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });

    // No frame reaches the writer: its movie is never made, so the finalise fails.
    QSignalSpy started(world.controller.get(), &LiveTakeController::startFinished);
    SessionFilename name;
    name.filename = QStringLiteral("Hamlet-010126-4");
    world.controller->startRecording(name, std::nullopt, false);
    // The outcome of the start arrives by signal, with success as its first argument. The spy
    // exists before the call, so even an immediate signal is counted.
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }));
    ASSERT_TRUE(started.first().first().toBool());
    EXPECT_TRUE(guard.isArmed());

    LXCue cue;
    cue.cueNumber = 5;
    cue.label = QStringLiteral("Storm");
    cue.eosCueList = 1;
    // Cue and note lie on one time line: 01:00:05:00 is 5.0 s into the take, and the note's
    // 01:00:05:10 is 5.4 s, ten frames later at 25 frames a second (10 / 25 = 0.4).
    cues.addCue({.cue = cue, .timecode = QStringLiteral("01:00:05:00"), .source = CueSource::eos, .videoTime = 5.0,
                 .cueList = 1});
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Thunder early");
    note.ltcTimecode = QStringLiteral("01:00:05:10");
    note.wallClock = QDateTime::currentDateTimeUtc();
    note.videoTimestamp = 5.4;
    cues.addNote(note);

    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    world.controller->stopRecording();
    // Checked without waiting: the change from recording to finalising has to have happened by the
    // time stopRecording returns, with no gap in which neither flag is set.
    EXPECT_FALSE(state.isRecording());
    EXPECT_TRUE(state.isFinalizingRecording());
    // While the file is being finished a death is still recoverable.
    EXPECT_TRUE(guard.isArmed());
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
    // The first argument is success. The failure must be reported as such, yet the guard is
    // disarmed and the state cleared just the same: the end of the finish decides that, not its
    // result.
    EXPECT_FALSE(ended.first().at(0).toBool());
    EXPECT_FALSE(guard.isArmed());
    EXPECT_FALSE(state.isFinalizingRecording());
    EXPECT_TRUE(state.recordingFinalizationTasks().isEmpty());
    EXPECT_TRUE(world.notices().contains(
        QStringLiteral("Recording Error | Recording failed to finalise, the output file may be incomplete or missing. "
                       "Check Settings \u2192 Diagnostics for details.")))
        << world.notices().join(QStringLiteral("\n")).toStdString();

    // The cues and the note beside the movie's name...
    const QString movie = world.folder + QStringLiteral("/Hamlet-010126-4.mov");
    std::optional<SidecarData> sidecar;
    // The predicate assigns as it polls, so when the wait succeeds the sidecar already holds the
    // record that was read, and the checks below need no second read.
    ASSERT_TRUE(test::waitUntil([&] { return (sidecar = test::takeRecordFile(TakeCompanionFiles::sidecarPath(movie))).has_value(); }));
    // ASSERT rather than EXPECT, because first() on an empty list is not allowed; the test must
    // stop here if the cue is missing. The same goes for the optional notes two lines down.
    ASSERT_EQ(sidecar->cues.size(), 1);
    EXPECT_EQ(sidecar->cues.first().cueLabel, QStringLiteral("Storm"));
    ASSERT_TRUE(sidecar->notes);
    EXPECT_EQ(sidecar->notes->first().text, QStringLiteral("Thunder early"));
    // ...and in the recovery file, flushed at the stop rather than dropped
    // (written on the metadata queue, perhaps after the sidecar).
    std::optional<SidecarData> recovery;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (recovery = test::takeRecordFile(TakeCompanionFiles::recoveryPath(movie))).has_value(); }));
    EXPECT_EQ(recovery->cues.size(), 1);
    ASSERT_TRUE(recovery->notes);
    EXPECT_EQ(recovery->notes->size(), 1);
}

// A crew note sent while a take whose finish fails is being finished, and
// while the write of its record beside its movie is still under way (a slow
// folder): held until that write has ended, then filed into that take's
// record with its cues and its own note, never among the show's notes
// without a take, its device told it was filed.
TEST(LiveTakeFinalise, ACrewNoteSentWhileAFailedTakeIsFinishedIsFiledInItsOwnRecord)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    probe->set(RecordingFolderReading{true, test::proResBytesFor(3 * 3600)});
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    CueManager& cues = world.app.managers->cueManager();
    state.setVideoCodec(VideoCodec::proResLT);
    world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
    world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });
    // The controller is passed as a lookup and not as a pointer, so the hooks ask the world for it
    // each time they need it.
    const auto filer = std::make_shared<CrewNoteTakeFiler>(
        &cues, crewNoteTakeHooks(*world.app.managers, [&world] { return world.controller.get(); }, nullptr));

    // No frame reaches the writer: its movie is never made, so the finalise fails.
    QSignalSpy started(world.controller.get(), &LiveTakeController::startFinished);
    SessionFilename name;
    name.filename = QStringLiteral("Hamlet-010126-7");
    world.controller->startRecording(name, std::nullopt, false);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }));
    ASSERT_TRUE(started.first().first().toBool());
    // Taken while the take is live. The copy is used after the stop: its text addresses the crew
    // note, and its start asks the controller and the filer about this very take.
    const std::optional<TakeIdentity> take = cues.liveTake();
    ASSERT_TRUE(take);
    LXCue cue;
    cue.cueNumber = 7;
    cue.label = QStringLiteral("Blackout");
    cue.eosCueList = 1;
    cues.addCue({.cue = cue, .timecode = QStringLiteral("01:00:07:00"), .source = CueSource::eos, .videoTime = 7.0,
                 .cueList = 1});
    NoteEvent own;
    own.id = QUuid::createUuid();
    own.text = QStringLiteral("The take's own note");
    own.wallClock = QDateTime::currentDateTimeUtc();
    own.videoTimestamp = 6.0;
    cues.addNote(own);

    const QString movie = world.folder + QStringLiteral("/Hamlet-010126-7.mov");
    // The folder is slow: a write of the take's record beside its movie is
    // under way until the test lets it go.
    TakeRecordWrites::begin(movie);
    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    // The stop comes after begin(), so the extra write is already counted when the failing finish
    // comes to write the record.
    world.controller->stopRecording();
    NoteEvent crew;
    crew.id = QUuid::createUuid();
    crew.text = QStringLiteral("Sent while it was finished");
    crew.wallClock = QDateTime::currentDateTimeUtc();
    crew.videoTimestamp = 6.5;
    std::vector<TakeNoteFiling> told;
    // The callback can run more than once for a single note, first to say it is held and later
    // with the outcome, so every report is kept in order and the last one is the current state.
    filer->file(take->text(), crew, QStringLiteral("a phone"), [&told](const TakeNoteFiling& f) { told.push_back(f); });
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(ended.first().at(0).toBool());
    // A held note must also be on disk: the sender is told it is kept before it has reached the
    // take's record.
    ASSERT_TRUE(test::waitUntil([&] { return !told.empty() && told.back().onDisk; })) << told.size();
    EXPECT_EQ(told.back().kind, TakeNoteFiling::Kind::held);
    // The failed take's own write of its record is on disk; the test's
    // write still holds it.
    const QString sidecar = TakeCompanionFiles::sidecarPath(movie);
    ASSERT_TRUE(test::waitUntil([&] { return test::takeRecordFile(sidecar).has_value(); }));
    // The finish has already been signalled and the sidecar can be read, yet the take still counts
    // as being finished, because one write of its record has not ended. This is what keeps the
    // note held.
    EXPECT_TRUE(world.controller->isFinishingTakeStartedAt(take->start));
    // Pairs with the begin() above. Without it the take would stay in hand and the wait below
    // would run out.
    TakeRecordWrites::end(movie);

    // Waits for any report other than held, not for filed alone, so a different outcome ends the
    // wait at once and its message is printed below instead of a bare timeout.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(told.cbegin(), told.cend(), [](const TakeNoteFiling& f) {
                return f.kind != TakeNoteFiling::Kind::held;
            });
        },
        std::chrono::seconds(60)));
    // Read again only after the final report; a copy read earlier could lack the crew note.
    const std::optional<SidecarData> record = test::takeRecordFile(sidecar);
    ASSERT_TRUE(record);
    EXPECT_EQ(told.back().kind, TakeNoteFiling::Kind::filed) << told.back().message.toStdString();
    ASSERT_EQ(record->cues.size(), 1);
    EXPECT_EQ(record->cues.first().cueLabel, QStringLiteral("Blackout"));
    QStringList notes;
    // A record without notes becomes an empty list here, so the comparison fails with a readable
    // difference instead of dereferencing an empty optional.
    for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
        notes.append(note.text);
    // Sorting makes the check independent of the order in which the two notes were stored.
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Sent while it was finished"), QStringLiteral("The take's own note")}));
    // The note must be in one place only: nothing may have been written to the show's own notes
    // file for this take's start.
    EXPECT_FALSE(QFileInfo::exists(filer->showNotesFile(take->start)));
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own pair of
// temporary folders.
class TakeCompanionRename : public ::testing::Test {
protected:
    // Creates a one-byte file. The parent folder must exist, since opening a QFile makes no
    // folders. A failed ASSERT returns from this helper only; the calling test runs on.
    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QString folder = test::makeTempDir(QStringLiteral("companions"));
    QString mirrorFolder = test::makeTempDir(QStringLiteral("mirror"));
};

TEST_F(TakeCompanionRename, EveryCompanionFollowsTheMovie)
{
    const QString movie = folder + QStringLiteral("/Show-1A.mp4");
    touch(movie);
    touch(folder + QStringLiteral("/Show-1A_cues.json"));
    touch(folder + QStringLiteral("/Show-1A_psn.bin"));
    touch(folder + QStringLiteral("/.Show-1A.tindamar-cues-recovery.json"));
    touch(folder + QStringLiteral("/.Show-1A.tindamar-cues-journal.jsonl"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Show-1A_snapshots")));
    touch(folder + QStringLiteral("/Show-1A_snapshots/cue-1.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Show-1A_note_snapshots")));
    touch(folder + QStringLiteral("/Show-1A_note_snapshots/note-1.jpg"));
    // The mirror folder holds a second copy of the movie under the same name. It is renamed by its
    // own call, renameCopy, which is given the old and the new base name.
    touch(mirrorFolder + QStringLiteral("/Show-1A.mp4"));
    // Another take's files stay.
    touch(folder + QStringLiteral("/Show-1B_cues.json"));

    const Expected<TakeCompanionFiles::Renamed> renamed = TakeCompanionFiles::rename(movie, QStringLiteral("Show-1A_Act2"));
    ASSERT_TRUE(renamed) << renamed.error().message.toStdString();
    const Expected<QString> mirrored = TakeCompanionFiles::renameCopy(
        mirrorFolder + QStringLiteral("/Show-1A.mp4"), QStringLiteral("Show-1A"), QStringLiteral("Show-1A_Act2"));
    ASSERT_TRUE(mirrored) << mirrored.error().message.toStdString();
    EXPECT_EQ(*mirrored, mirrorFolder + QStringLiteral("/Show-1A_Act2.mp4"));
    EXPECT_EQ(renamed->movie, folder + QStringLiteral("/Show-1A_Act2.mp4"));
    EXPECT_TRUE(renamed->left.isEmpty());
    // Hidden is needed for the two names that begin with a dot. Comparing the whole listing also
    // proves that no old name is left: seven renamed entries and the untouched Show-1B file.
    const QStringList now = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(now, (QStringList{".Show-1A_Act2.tindamar-cues-journal.jsonl", ".Show-1A_Act2.tindamar-cues-recovery.json",
                                "Show-1A_Act2.mp4", "Show-1A_Act2_cues.json",
                                "Show-1A_Act2_note_snapshots", "Show-1A_Act2_psn.bin", "Show-1A_Act2_snapshots",
                                "Show-1B_cues.json"}));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Show-1A_Act2_snapshots/cue-1.jpg")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Show-1A_Act2_note_snapshots/note-1.jpg")));
    EXPECT_EQ(QDir(mirrorFolder).entryList(QDir::Files), QStringList{"Show-1A_Act2.mp4"});
}

// With the still folders given by path, they keep their place in the project's folder and only
// their names change; they are not moved beside the movie.
TEST_F(TakeCompanionRename, StillFoldersInTheProjectsFolderAreRenamedWhereTheyAre)
{
    const QString movie = folder + QStringLiteral("/Show-3.mp4");
    touch(movie);
    const QString project = test::makeTempDir(QStringLiteral("project-snapshots"));
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/Show-3_snapshots")));
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/Show-3_note_snapshots")));
    const Expected<TakeCompanionFiles::Renamed> renamed =
        TakeCompanionFiles::rename(movie, QStringLiteral("Show-3_Act1"), project + QStringLiteral("/Show-3_snapshots"),
                                   project + QStringLiteral("/Show-3_note_snapshots"));
    ASSERT_TRUE(renamed) << renamed.error().message.toStdString();
    EXPECT_EQ(QDir(project).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Show-3_Act1_note_snapshots", "Show-3_Act1_snapshots"}));
}

TEST_F(TakeCompanionRename, ATakenNameOrAMissingMovieMovesNothing)
{
    const QString movie = folder + QStringLiteral("/Show-2.mp4");
    touch(movie);
    touch(folder + QStringLiteral("/Show-2_cues.json"));
    // The wanted movie name is already in use, so the rename has to be refused as a whole, with
    // the movie and its cues file left under their old names.
    touch(folder + QStringLiteral("/Show-2_Act1.mp4"));
    const Expected<TakeCompanionFiles::Renamed> taken = TakeCompanionFiles::rename(movie, QStringLiteral("Show-2_Act1"));
    ASSERT_FALSE(taken);
    EXPECT_TRUE(QFile::exists(movie));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Show-2_cues.json")));
    EXPECT_FALSE(TakeCompanionFiles::rename(folder + QStringLiteral("/Nothing.mp4"), QStringLiteral("Nothing_Act1")));
}

TEST(RecordingFinalizationPopup, RowsInListOrderWithTitlesSymbolsAndDetails)
{
    using Kind = RecordingFinalizationTaskKind;
    using Status = RecordingFinalizationTaskStatus;
    // One task for each of four statuses. The last has a detail that is present but empty, unlike
    // the absent ones, and its row must show none.
    const QList<RecordingFinalizationTask> tasks = {
        {Kind::closeFile, Status::complete, std::nullopt},
        {Kind::writeMetadata, Status::warning, QStringLiteral("Cues saved beside the movie")},
        {Kind::generateWaveform, Status::active, std::nullopt},
        {Kind::exportSummary, Status::failed, QString()},
    };
    const QList<RecordingFinalizationPopupModel::Row> rows = RecordingFinalizationPopupModel::rows(tasks);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).title, QStringLiteral("Finalising file"));
    EXPECT_EQ(rows.at(0).symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(rows.at(1).title, QStringLiteral("Adding metadata"));
    EXPECT_EQ(rows.at(1).symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(rows.at(1).detail, std::optional<QString>(QStringLiteral("Cues saved beside the movie")));
    EXPECT_EQ(rows.at(2).title, QStringLiteral("Generating waveform"));
    EXPECT_TRUE(rows.at(2).symbol.isEmpty());  // the activity indicator
    EXPECT_EQ(rows.at(3).title, QStringLiteral("Exporting summary"));
    EXPECT_EQ(rows.at(3).symbol, QStringLiteral("xmark.circle.fill"));
    EXPECT_FALSE(rows.at(3).detail.has_value());
    // Each entry is kind:status:detail, and an absent and an empty detail both leave just the
    // closing colon. A change of status or detail text therefore changes the signature.
    EXPECT_EQ(RecordingFinalizationPopupModel::signature(tasks),
              (QStringList{"closeFile:complete:", "writeMetadata:warning:Cues saved beside the movie",
                           "generateWaveform:active:", "exportSummary:failed:"}));
    // The popup needs both the flag and at least one task; either one missing hides it.
    EXPECT_FALSE(RecordingFinalizationPopupModel::isShown(true, {}));
    EXPECT_FALSE(RecordingFinalizationPopupModel::isShown(false, tasks));
    EXPECT_TRUE(RecordingFinalizationPopupModel::isShown(true, tasks));
}

}  // namespace

}  // namespace LiveTakeFinaliseTest_cpp
