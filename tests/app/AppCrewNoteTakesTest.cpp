// A crew station's notes held over a kill of the host and its relaunch: a
// child process (this test program again, filtered to its child case) runs
// the whole application recording take A with the notes server on; a crew
// station (the native client's session store) follows it, and once the
// child is killed with SIGKILL writes a note whose send finds no host. The
// next launch recovers A and records take B (as a relaunch re-arms a take);
// the station reaches the relaunched host, and its note is read back in A's
// recovered record and movie at the moment it was written, with the still of
// that moment from A's movie, and not in B. A second note of a take this
// computer never had is kept among the show's notes without a take.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "shared-client/KitAwait.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "audio/AudioSetupManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "foundation/AppPaths.h"
#include "foundation/UserDefaults.h"
#include "log/AppNotice.h"
#include "model/NoteEvent.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "model/SidecarJson.h"
#include "notesserver/CrewNoteTakeFiler.h"
#include "notesserver/NotesServer.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeMarks.h"
#include "shared-client/CloudService.h"
#include "shared-client/notes/NoteQueue.h"
#include "shared-client/notes/NoteSubmission.h"
#include "shared-client/session/SessionStore.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

namespace AppCrewNoteTakesTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kFolderVariable = "CORVALLET_CREW_NOTE_TAKES_FOLDER";

std::optional<NoteEvent> noteTitled(const std::optional<SidecarData>& record, const QString& text)
{
    if (record)
        for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
            if (note.text == text)
                return note;
    return std::nullopt;
}

// The child: records take A with the notes server on until it is killed.
TEST(AppCrewNoteTakesChild, DISABLED_RecordsWithTheNotesServerOnUntilKilled)
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ASSERT_FALSE(folder.isEmpty()) << "runs only as the child of AppCrewNoteTakesJack, which gives it the folder";
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    test::reportKilledTake("defaults", app.folder + QStringLiteral("/defaults.json"));
    AppManagers& m = *app.managers;
    NotesServer& notes = m.notesServer();
    notes.setPort(0);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] { return m.audioSetup().hasRestoredSettings(); }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, folder));
    // Long enough that a moment a second and a half back has its picture in
    // the movie however the kill cuts its last fragment.
    ASSERT_TRUE(test::waitUntil([&] { return m.appState().recordingTimestamp > 4.0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(notes.liveTakeId());
    test::reportKilledTake("take", m.recordingManager().outputURL());
    test::reportKilledTake("takeId", *notes.liveTakeId());
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("ready", QString::number(notes.boundPort()));
    test::waitUntil([] { return false; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the child was not killed";
}

TEST(AppCrewNoteTakesJack, AStationsNoteHeldOverAKillAndRelaunchIsFiledInItsOwnTake)
{
    test::JackDummyServer jack;
    ASSERT_TRUE(jack.isRunning()) << jack.failure();
    const QString folder = test::makeTempDir(QStringLiteral("crewnotetakes")) + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));

    test::KilledTakeChild child;
    child.start(kFolderVariable, folder, QStringLiteral("AppCrewNoteTakesChild.DISABLED_RecordsWithTheNotesServerOnUntilKilled"));
    ASSERT_TRUE(child.process.waitForStarted(30000));
    const QString& output = child.output;
    ASSERT_TRUE(child.waitForReport("ready")) << output.toStdString();
    const int port = child.report("ready").toInt();
    const QString take = child.report("take"), takeId = child.report("takeId");

    // The crew station follows take A.
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), QStringLiteral("http://localhost:9"));
    const QDir station(test::makeTempDir(QStringLiteral("crewstation")));
    UserDefaults stationDefaults(station.filePath(QStringLiteral("crew.json")));
    SecretStore stationSecrets;
    CorvalletKit::SessionStore::Options options;
    options.defaults = &stationDefaults;
    options.secrets = &stationSecrets;
    options.queueFile = station.filePath(QStringLiteral("pending-notes.json"));
    options.watchNetworkPath = false;
    CorvalletKit::SessionStore session(options);
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().isLoaded(); }));
    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(test::waitUntil([&] { child.read(); return session.state().takeId == takeId; }, std::chrono::seconds(30)))
        << output.toStdString();
    const double recordedThen = session.state().recordTimeSeconds;

    // The host is killed; the station's note, begun 1.5 s back, finds no host.
    child.kill();
    ASSERT_TRUE(child.waitForEnd(std::chrono::seconds(60)));
    const double epoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    test::awaitTask(session.submitNote(QStringLiteral("Held over the kill"), QStringLiteral("lighting"), {}, std::nullopt,
                                       1.5));
    ASSERT_EQ(session.queue().count(), 1);
    const CorvalletKit::NoteSubmission held = session.queue().pending().first();
    ASSERT_EQ(held.takeId, std::optional<QString>(takeId));
    ASSERT_TRUE(held.takeTime);
    EXPECT_GE(*held.takeTime, recordedThen - 1.5);
    // A note the station kept from a take this computer never had.
    CorvalletKit::NoteSubmission stray = CorvalletKit::NoteSubmission::make(QStringLiteral("Of a take long gone"),
                                                                           QStringLiteral("sound"));
    const QDateTime goneStart = TakeIdentity::parse(takeId)->start.addSecs(-3600);
    stray.takeId = sidecarDateText(goneStart);
    stray.takeTime = 12.0;
    session.queue().enqueue(stray);
    // The sound server has let go of the killed host's clients: this test's
    // server runs its cycles synchronously, and a client killed inside one
    // holds it up to 5 s, so a launch before then finds its sound server
    // standing still.
    ASSERT_TRUE(test::waitUntil([&] { return jack.clientNames() == QStringList{QStringLiteral("system")}; },
                                std::chrono::seconds(120)))
        << jack.clientNames().join(QLatin1Char(' ')).toStdString();

    // The next launch recovers A and records B.
    test::WiredApp next([&](UserDefaults& d) { TakeMarks::mark(d, take); }, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *next.managers;
    NotesServer& notes = m.notesServer();
    notes.setPort(0);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
    // Its first appearance recovers A and says so.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QList<AppNotice> notices = next.alerts.openNotices();
            return std::any_of(notices.cbegin(), notices.cend(),
                               [](const AppNotice& notice) { return notice.title == QStringLiteral("Take Recovered"); });
        },
        std::chrono::seconds(60)));
    // A relaunch on a busy computer reads its sound settings back slowly.
    ASSERT_TRUE(test::waitUntil([&] { return m.audioSetup().hasRestoredSettings(); }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, folder));
    const QString takeB = m.recordingManager().outputURL();
    ASSERT_NE(takeB, take);

    // The station reaches the relaunched host: both notes leave its queue.
    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), notes.boundPort()));
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().count() == 0; }, std::chrono::seconds(60)))
        << session.queue().count() << " notes still wait";

    // In A's record, beside it and in its movie, at its moment and wall
    // clock, with the still of that moment from A's movie.
    std::optional<SidecarData> beside, inMovie;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (QFile file(sidecarCandidateURLs(take).first()); file.open(QIODevice::ReadOnly))
                if (const Expected<SidecarData> read = SidecarData::decode(file.readAll()))
                    beside = *read;
            if (const auto latest = AppendedCueMetadata().latestVersion(take); latest && *latest)
                inMovie = **latest;
            const auto inA = noteTitled(inMovie, QStringLiteral("Held over the kill"));
            return inA && inA->snapshotFilename && noteTitled(beside, QStringLiteral("Held over the kill"));
        },
        std::chrono::seconds(60)));
    const NoteEvent filed = *noteTitled(inMovie, QStringLiteral("Held over the kill"));
    EXPECT_DOUBLE_EQ(filed.videoTimestamp, *held.videoTimestamp);
    EXPECT_NEAR(double(filed.wallClock.toSecsSinceEpoch()), held.clientEpoch, 1.0);
    EXPECT_NEAR(held.clientEpoch, epoch, 5.0);
    EXPECT_EQ(filed.category, NoteCategory::lighting);
    const QImage still(QDir(QFileInfo(take).absolutePath())
                           .filePath(QFileInfo(take).completeBaseName() + QStringLiteral("_note_snapshots/")
                                     + *filed.snapshotFilename));
    EXPECT_FALSE(still.isNull()) << filed.snapshotFilename->toStdString();

    // Not in B, which recorded when it arrived.
    for (const NoteEvent& note : m.cueManager().liveNotes())
        EXPECT_NE(note.text, QStringLiteral("Held over the kill"));
    EXPECT_FALSE(noteTitled(inMovie, QStringLiteral("Of a take long gone")));

    // The note of the gone take is kept in the show, with its wall clock.
    const std::optional<QUrl> show = m.projectManager().projectURL();
    const QString keptFolder = show && show->isLocalFile()
        ? QFileInfo(show->toLocalFile()).absolutePath() + QStringLiteral("/Notes without a take")
        : AppPaths::applicationSupport() + QStringLiteral("/Corvallet/Notes without a take");
    QString stamp = *sidecarDateText(goneStart);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString kept = keptFolder + QLatin1Char('/') + m.appState().showName() + QLatin1Char(' ') + stamp + QStringLiteral(".jsonl");
    const Expected<CrewNoteTakeFiler::ShowNotes> keptRecord = CrewNoteTakeFiler::readShowNotes(kept);
    QFile::remove(kept);
    ASSERT_TRUE(keptRecord) << kept.toStdString();
    std::optional<NoteEvent> gone;
    for (const NoteEvent& note : keptRecord->notes)
        if (note.text == QStringLiteral("Of a take long gone"))
            gone = note;
    ASSERT_TRUE(gone);
    EXPECT_EQ(keptRecord->takeStart, std::optional<QDateTime>(goneStart));
    EXPECT_NEAR(double(gone->wallClock.toSecsSinceEpoch()), stray.clientEpoch, 1.0);

    m.appState().setRequestStop(true);
    test::waitUntil([&] { return !m.appState().isRecording() && !m.recordingManager().isFinalizing(); },
                    std::chrono::seconds(60));
    session.disconnect(false);
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

}  // namespace AppCrewNoteTakesTest_cpp
