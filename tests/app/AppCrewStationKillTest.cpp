// A crew station's own note held by its host over the host's take journal on
// a FAT drive whose daemon is stopped (every write waits, as on a drive that
// hangs), and over a SIGKILL and relaunch of the station: the station is a
// child process (this test program again, filtered to its child case) with
// its note queue's journal in a folder of its own; the host, in this
// process, records a take whose journal is on the stopped drive. The
// station's note is answered held; the station is killed, launched again on
// the same queue, and sends the note again, held again while the drive
// stays stopped; once the drive answers, the note is kept, read back once in
// the take's journal and in its notes, and the station's queue is empty.
#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SidecarData.h"
#include "notesserver/NotesServer.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudService.h"
#include "shared-client/KitAwait.h"
#include "shared-client/ServerEndpoint.h"
#include "shared-client/notes/NoteQueue.h"
#include "shared-client/session/SessionStore.h"
#include "support/FatDrive.h"
#include "support/KilledChildCase.h"
#include "support/KilledTakeReports.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>

namespace AppCrewStationKillTest_cpp {

using namespace corvallet;

namespace {

// "<queue file> <host port> <write|resend>".
constexpr auto kStationVariable = "CORVALLET_CREW_STATION_KILL";
const QString kNoteText = QStringLiteral("Own note over the stopped drive");

}  // namespace

// The station: follows the host, writes its note (or only sends its queue
// again), says when the host holds it, and, relaunched, when it is kept.
TEST(AppCrewStationKillChild, DISABLED_SendsItsNoteAndWaits)
{
    const QStringList words = qEnvironmentVariable(kStationVariable).split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 3) << "runs only as the child of AppCrewStationKill, which gives it its queue and host";
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), QStringLiteral("http://localhost:9"));
    const QDir station(QFileInfo(words[0]).absolutePath());
    UserDefaults defaults(station.filePath(QStringLiteral("crew.json")));
    SecretStore secrets;
    CorvalletKit::SessionStore::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.queueFile = words[0];
    options.watchNetworkPath = false;
    CorvalletKit::SessionStore session(options);
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().isLoaded(); }));
    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), words[1].toInt()));
    ASSERT_TRUE(test::waitUntil([&] { return session.status() == CorvalletKit::ConnectionStatus::connected; },
                                std::chrono::seconds(60)));
    if (words[2] == QStringLiteral("write")) {
        test::awaitTask(session.submitNote(kNoteText, QStringLiteral("lighting"), {}, std::nullopt, std::nullopt));
    } else {
        ASSERT_EQ(session.queue().count(), 1) << "the relaunch lost the note";
    }
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().heldCount() == 1; }, std::chrono::seconds(60)))
        << session.queue().count() << " waiting, " << session.queue().stoppedBy().toStdString();
    session.queue().waitForDisk();
    test::reportKilledTake("held", session.queue().pending().first().clientId);
    // Killed here the first time; the relaunch waits for the host to keep it.
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().count() == 0; }, std::chrono::minutes(4)));
    session.queue().waitForDisk();
    test::reportKilledTake("kept", QStringLiteral("1"));
    session.disconnect(false);
}

TEST(AppCrewStationKill, AStationsOwnNoteHeldOverAStoppedJournalDriveAndItsKillIsKeptOnceInItsTake)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());

    // The host: its notes server, recording a take whose journal is on the drive.
    const QDir own(test::makeTempDir(QStringLiteral("crew-station-host")));
    UserDefaults defaults(own.filePath(QStringLiteral("defaults.json")));
    AppState state(defaults, mainThreadScheduler());
    CueManager cues(mainThreadScheduler());
    NotesServer::Options serverOptions;
    serverOptions.defaults = &defaults;
    serverOptions.advertise = false;
    NotesServer server(serverOptions);
    server.configure(&state, &cues);
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString recovery = test::fatDriveFolder() + QStringLiteral("/A_recovery.json");
    cues.beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
    cues.startRecoveryAutosave(recovery, 3600);
    const QString journal = CueJournal::pathFor(recovery);
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(journal).size() > 0; }, std::chrono::seconds(30)));
    daemon.stop();
    // However the test ends, the drive answers before the take's journal goes.
    const auto resumed = qScopeGuard([&] {
        daemon.resume();
        test::waitUntil([&] { return !cues.cueJournalHealth().waiting; }, std::chrono::seconds(60));
        cues.stopRecoveryAutosave();
    });

    const QString stationFolder = test::makeTempDir(QStringLiteral("crew-station"));
    const QString queueFile = stationFolder + QStringLiteral("/pending-notes.json");
    // Started through the spawner: an exec from this process would close the
    // journal's descriptor, and wait for the stopped drive to flush it.
    const auto station = [&](const char* how) {
        return test::KilledChildCase(
            "AppCrewStationKillChild.DISABLED_SendsItsNoteAndWaits",
            {{kStationVariable, queueFile + QStringLiteral(" %1 ").arg(server.boundPort()) + QLatin1String(how)}},
            stationFolder + QStringLiteral("/station-") + QLatin1String(how) + QStringLiteral(".txt"));
    };

    test::KilledChildCase first = station("write");
    ASSERT_GT(first.pid(), 0);
    ASSERT_TRUE(first.waitFor("held")) << first.said().toStdString();
    const QString clientId = first.report("held");
    first.kill();

    // Launched again on its queue while the drive is still stopped: held again.
    test::KilledChildCase again = station("resend");
    ASSERT_GT(again.pid(), 0);
    ASSERT_TRUE(again.waitFor("held")) << again.said().toStdString();
    EXPECT_EQ(again.report("held"), clientId);
    daemon.resume();
    ASSERT_TRUE(again.waitFor("kept")) << again.said().toStdString();
    EXPECT_EQ(again.exitCode(), 0) << again.said().toStdString();

    // Once in the take, and in its journal.
    EXPECT_EQ(std::count_if(cues.liveNotes().cbegin(), cues.liveNotes().cend(),
                            [](const NoteEvent& note) { return note.text == kNoteText; }),
              1);
    QFile written(journal);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains(kNoteText.toUtf8()));
}

}  // namespace AppCrewStationKillTest_cpp
