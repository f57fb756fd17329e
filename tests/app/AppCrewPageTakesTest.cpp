// The crew page in a real headless Chromium against the whole application
// recording takes (and, below, killed and launched again): a note begun in take 1 whose save cannot get through
// until take 1 is stopped and take 2 records is read back in take 1's
// record and movie at the moment it was begun, with the still of that
// moment from take 1's movie, and in no other take; a note begun in take 2,
// which is stopped and deleted before the note gets through, is kept among
// the show's notes with its wall clock and in no take.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "audio/AudioSetupManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueBackupStore.h"
#include "cues/CueManager.h"
#include "foundation/AppPaths.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "model/NoteEvent.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "model/SidecarJson.h"
#include "model/TakeIdentity.h"
#include "notesserver/CrewNoteTakeFiler.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeMarks.h"
#include "support/BrowserScript.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/PrivateNetwork.h"
#include "support/QueuedNotes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace AppCrewPageTakesTest_cpp {

using namespace corvallet;

namespace {

const QString kPin = QStringLiteral("2468");

using test::noteTitled;
using test::Queued;

std::optional<SidecarData> movieRecord(const QString& movie)
{
    if (const auto latest = AppendedCueMetadata().latestVersion(movie); latest && *latest)
        return **latest;
    return std::nullopt;
}

// What a record holds of its notes, for a failure's message.
std::string notesOf(const std::optional<SidecarData>& record)
{
    if (!record)
        return "no record";
    std::string text;
    for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
        text += "\"" + note.text.toStdString() + "\" at " + std::to_string(note.videoTimestamp) + " still "
            + note.snapshotFilename.value_or(QStringLiteral("none")).toStdString() + "; ";
    return text.empty() ? "no notes" : text;
}

std::optional<SidecarData> besideRecord(const QString& movie)
{
    if (QFile file(sidecarCandidateURLs(movie).first()); file.open(QIODevice::ReadOnly))
        if (const Expected<SidecarData> read = SidecarData::decode(file.readAll()))
            return *read;
    return std::nullopt;
}

// Why the crew page's script cannot run here; empty when it can.
QString whyNoPage()
{
    test::BrowserScript script(QStringLiteral(CORVALLET_BROWSER_TESTS_DIR));
    return script.ready() ? QString() : script.skipReason();
}

// The crew page's script (tests/browser/notes-app-takes.mjs in `mode`)
// against the notes server on `port`: each "want: ..." line it prints is
// done by `act`, then answered "done" on its input; the notes it printed
// as queued are kept by their text. Whether it ended with status 0 within
// ten minutes.
struct CrewPage {
    QHash<QString, Queued> queued;
    QString output;

    bool run(const QString& mode, int port, const std::function<void(const QString&)>& act,
             const std::function<void()>& tick = {})
    {
        const test::BrowserScript script(QStringLiteral(CORVALLET_BROWSER_TESTS_DIR));
        QProcess page;
        page.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVALLET_CHROMIUM"), script.chromium());
        page.setProcessEnvironment(env);
        page.setWorkingDirectory(script.folder());
        page.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                   {script.folder() + QStringLiteral("/notes-app-takes.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(port),
                    kPin, mode});
        qsizetype scanned = 0;
        const bool ended = test::waitUntil(
            [&] {
                if (tick)
                    tick();
                output += QString::fromUtf8(page.readAll());
                qsizetype end = 0;
                while ((end = output.indexOf(QLatin1Char('\n'), scanned)) >= 0) {
                    const QString line = output.mid(scanned, end - scanned).trimmed();
                    scanned = end + 1;
                    std::printf("page: %s\n", qPrintable(line));
                    std::fflush(stdout);
                    if (line.startsWith(QLatin1String("want: "))) {
                        act(line.mid(6));
                        page.write("done\n");
                    } else if (line.startsWith(QLatin1String("queued: "))) {
                        const QJsonObject o = QJsonDocument::fromJson(line.mid(8).toUtf8()).object();
                        queued.insert(o.value(QStringLiteral("text")).toString(),
                                      {o.value(QStringLiteral("takeId")).toString(), o.value(QStringLiteral("takeTime")).toDouble(),
                                       o.value(QStringLiteral("clientEpoch")).toDouble()});
                    }
                }
                return page.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(600));
        if (!ended)
            page.kill();
        page.waitForFinished(5000);
        output += QString::fromUtf8(page.readAll());
        return ended && page.exitCode() == 0;
    }
};

void startNotes(NotesServer& notes, int port)
{
    notes.setPort(port);
    ASSERT_TRUE(notes.setPin(kPin));
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
}

}  // namespace

// Put first in a test body: the page's script needs Chromium, node and
// its module, and Chromium a network namespace that looks online (a fixed
// port there is the test's own); outside one, the test runs itself again
// inside one (the whole application's takes: up to 12 minutes) and returns.
#define CREW_PAGE_IN_ITS_OWN_NETWORK()                                                                          \
    do {                                                                                                        \
        if (const QString why = whyNoPage(); !why.isEmpty())                                                    \
            CORVALLET_MISSING() << why.toStdString();                                                           \
        if (!qEnvironmentVariableIsSet(test::kOnlineNetworkVariable)) {                                         \
            const test::PrivateNetworkRun run = test::runCurrentTestInOnlineNetwork(std::chrono::minutes(12)); \
            if (!run.ran)                                                                                       \
                CORVALLET_MISSING() << run.skipReason.toStdString();                                            \
            EXPECT_TRUE(run.passed) << run.output.toStdString();                                                \
            return;                                                                                             \
        }                                                                                                       \
    } while (false)

TEST(AppCrewPageTakesJack, APageNoteHeldOverAStopIsFiledInItsOwnTakeAndOneOfADeletedTakeInTheShow)
{
    CREW_PAGE_IN_ITS_OWN_NETWORK();
    test::JackDummyServer jack;
    ASSERT_TRUE(jack.isRunning()) << jack.failure();
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    state.setNoteSnapshotsEnabled(true);
    const QString folder = app.folder + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    NotesServer& notes = m.notesServer();
    ASSERT_NO_FATAL_FAILURE(startNotes(notes, 0));
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, folder));
    const QString take1 = m.recordingManager().outputURL();
    // Long enough that the note's moment has its picture however far the
    // page's clock is behind.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(60)));

    QStringList takes{take1};
    QDateTime take2Start;
    const auto stopAndRecord = [&] {
        state.setRequestStop(true);
        EXPECT_TRUE(test::waitUntil([&] { return !state.isRecording() && !m.recordingManager().isFinalizing(); },
                                    std::chrono::seconds(120)));
        state.setRequestRecord(true);
        EXPECT_TRUE(test::waitUntil(
            [&] { return state.isRecording() && m.recordingManager().outputURL() != takes.last() && state.recordingTimestamp > 3.0; },
            std::chrono::seconds(120)));
        takes.append(m.recordingManager().outputURL());
    };

    CrewPage page;
    const bool ran = page.run(QStringLiteral("takes"), notes.boundPort(), [&](const QString& want) {
        if (want == QLatin1String("stop and record")) {
            stopAndRecord();
        } else if (want == QLatin1String("stop, delete take 2 and record")) {
            take2Start = TakeIdentity::parse(*notes.liveTakeId())->start;
            stopAndRecord();
            // The person deletes take 2 from the computer.
            for (const QString& file : sidecarCandidateURLs(takes[1]))
                QFile::remove(file);
            EXPECT_TRUE(QFile::remove(takes[1]));
        }
    });
    const QString& output = page.output;
    const QHash<QString, Queued>& queued = page.queued;
    ASSERT_TRUE(ran) << output.toStdString();
    ASSERT_EQ(takes.size(), 3) << output.toStdString();
    ASSERT_TRUE(queued.contains(QStringLiteral("Held over the Stop"))) << output.toStdString();
    const Queued held = queued[QStringLiteral("Held over the Stop")];

    // In take 1's record in its movie and its cue backup, at its moment,
    // with its still.
    std::optional<SidecarData> inMovie;
    int backedUp = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            inMovie = movieRecord(take1);
            for (const CueBackupStore::Backup& backup : m.cueManager().cueBackupStore().backups(take1))
                backedUp = std::max(backedUp, backup.noteCount);
            const auto inTake = inMovie ? noteTitled(inMovie->notes.value_or(QList<NoteEvent>{}), QStringLiteral("Held over the Stop"))
                                        : std::nullopt;
            return inTake && inTake->snapshotFilename && backedUp == 1;
        },
        std::chrono::seconds(120)))
        << "in the movie: " << notesOf(inMovie) << "\nnotes in its cue backups: " << backedUp << "\nthe log says:\n"
        << AppLogManager::shared().recentEntriesText(300, 200000).toStdString();
    const NoteEvent filed = *noteTitled(inMovie->notes.value_or(QList<NoteEvent>{}), QStringLiteral("Held over the Stop"));
    EXPECT_NEAR(filed.videoTimestamp, held.takeTime, 0.001);
    EXPECT_EQ(filed.wallClock.toSecsSinceEpoch(), qint64(std::floor(held.clientEpoch)));
    const QString stills = QFileInfo(take1).absolutePath() + QLatin1Char('/') + QFileInfo(take1).completeBaseName()
        + QStringLiteral("_note_snapshots/");
    EXPECT_FALSE(QImage(stills + *filed.snapshotFilename).isNull()) << filed.snapshotFilename->toStdString();

    // In no other take: not take 3's live notes, nor take 2's record (gone).
    for (const NoteEvent& note : m.cueManager().liveNotes()) {
        EXPECT_NE(note.text, QStringLiteral("Held over the Stop"));
        EXPECT_NE(note.text, QStringLiteral("Of the deleted take"));
    }
    EXPECT_FALSE(noteTitled(inMovie->notes.value_or(QList<NoteEvent>{}), QStringLiteral("Of the deleted take")));

    // The deleted take's note is kept in the show with its wall clock.
    ASSERT_TRUE(queued.contains(QStringLiteral("Of the deleted take"))) << output.toStdString();
    const Queued orphan = queued[QStringLiteral("Of the deleted take")];
    const std::optional<QUrl> show = m.projectManager().projectURL();
    const QString keptFolder = show && show->isLocalFile()
        ? QFileInfo(show->toLocalFile()).absolutePath() + QStringLiteral("/Notes without a take")
        : AppPaths::applicationSupport() + QStringLiteral("/Corvallet/Notes without a take");
    QString stamp = *sidecarDateText(take2Start);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString kept = keptFolder + QLatin1Char('/') + state.showName() + QLatin1Char(' ') + stamp + QStringLiteral(".jsonl");
    const Expected<CrewNoteTakeFiler::ShowNotes> keptRecord = CrewNoteTakeFiler::readShowNotes(kept);
    QFile::remove(kept);
    ASSERT_TRUE(keptRecord) << kept.toStdString() << ": " << keptRecord.error().message.toStdString();
    const std::optional<NoteEvent> gone = noteTitled(keptRecord->notes, QStringLiteral("Of the deleted take"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->wallClock.toSecsSinceEpoch(), qint64(std::floor(orphan.clientEpoch)));

    state.setRequestStop(true);
    test::waitUntil([&] { return !state.isRecording() && !m.recordingManager().isFinalizing(); }, std::chrono::seconds(60));
}

namespace {

constexpr auto kKillFolderVariable = "CORVALLET_CREW_PAGE_KILL_FOLDER";
// The page's address stays the same over the relaunch (its queue is kept by
// its address), in the test's own network namespace.
constexpr int kKillPort = 18631;

}  // namespace

// The child: records take A with the notes server on the page's address
// until it is killed.
TEST(AppCrewPageKillChild, DISABLED_RecordsWithTheNotesServerOnUntilKilled)
{
    const QString folder = qEnvironmentVariable(kKillFolderVariable);
    ASSERT_FALSE(folder.isEmpty()) << "runs only as the child of AppCrewPageKillJack, which gives it the folder";
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    m.appState().setNoteSnapshotsEnabled(true);
    ASSERT_NO_FATAL_FAILURE(startNotes(m.notesServer(), kKillPort));
    ASSERT_TRUE(test::waitUntil([&] { return m.audioSetup().hasRestoredSettings(); }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, folder));
    ASSERT_TRUE(test::waitUntil([&] { return m.appState().recordingTimestamp > 4.0; }, std::chrono::seconds(60)));
    test::reportKilledTake("take", m.recordingManager().outputURL());
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("ready", QString::number(m.notesServer().boundPort()));
    test::waitUntil([] { return false; }, std::chrono::minutes(8));
    ADD_FAILURE() << "the child was not killed";
}

// A note held on the crew page while the application is killed (SIGKILL)
// and launched again: the relaunch recovers take A and records take B, the
// page sends the note once the person has entered the PIN again, and it is
// read back in A's recovered record and movie at the moment it was begun,
// with the still of that moment from A's movie, and not in B.
TEST(AppCrewPageKillJack, APageNoteHeldOverAKillAndRelaunchIsFiledInItsOwnTake)
{
    CREW_PAGE_IN_ITS_OWN_NETWORK();
    test::JackDummyServer jack;
    ASSERT_TRUE(jack.isRunning()) << jack.failure();
    const QString folder = test::makeTempDir(QStringLiteral("crewpagekill")) + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    test::KilledTakeChild child;
    child.start(kKillFolderVariable, folder, QStringLiteral("AppCrewPageKillChild.DISABLED_RecordsWithTheNotesServerOnUntilKilled"));
    ASSERT_TRUE(child.process.waitForStarted(30000));
    ASSERT_TRUE(child.waitForReport("ready")) << child.output.toStdString();
    const QString take = child.report("take");

    std::unique_ptr<test::WiredApp> next;
    CrewPage page;
    const bool ran = page.run(
        QStringLiteral("kill"), kKillPort,
        [&](const QString& want) {
            if (want != QLatin1String("kill and relaunch"))
                return;
            child.kill();
            EXPECT_TRUE(child.waitForEnd(std::chrono::seconds(60)));
            // The sound server lets go of the killed host's clients first (a
            // launch before then finds it standing still).
            EXPECT_TRUE(test::waitUntil([&] { return jack.clientNames() == QStringList{QStringLiteral("system")}; },
                                        std::chrono::seconds(120)));
            next = std::make_unique<test::WiredApp>([&](UserDefaults& d) { TakeMarks::mark(d, take); },
                                                    test::WiredApp::Windows::shownMainWindow);
            AppManagers& m = *next->managers;
            m.appState().setNoteSnapshotsEnabled(true);
            startNotes(m.notesServer(), kKillPort);
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    const QList<AppNotice> notices = next->alerts.openNotices();
                    return std::any_of(notices.cbegin(), notices.cend(),
                                       [](const AppNotice& notice) { return notice.title == QStringLiteral("Take Recovered"); });
                },
                std::chrono::seconds(60)));
            EXPECT_TRUE(test::waitUntil([&] { return m.audioSetup().hasRestoredSettings(); }, std::chrono::seconds(60)));
            test::recordLiveTake(m, folder);
        },
        [&] { child.read(); });
    const QString& output = page.output;
    const QHash<QString, Queued>& queued = page.queued;
    ASSERT_TRUE(ran) << output.toStdString() << child.output.toStdString();
    ASSERT_TRUE(next);
    AppManagers& m = *next->managers;
    const QString takeB = m.recordingManager().outputURL();
    ASSERT_NE(takeB, take);
    ASSERT_TRUE(queued.contains(QStringLiteral("Held over the kill"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("step: wrong PIN refused"))) << output.toStdString();
    const Queued held = queued[QStringLiteral("Held over the kill")];

    std::optional<SidecarData> inMovie, beside;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            inMovie = movieRecord(take);
            beside = besideRecord(take);
            const auto inA = inMovie ? noteTitled(inMovie->notes.value_or(QList<NoteEvent>{}), QStringLiteral("Held over the kill"))
                                     : std::nullopt;
            return inA && inA->snapshotFilename && beside
                && noteTitled(beside->notes.value_or(QList<NoteEvent>{}), QStringLiteral("Held over the kill"));
        },
        std::chrono::seconds(120)))
        << "in the movie: " << notesOf(inMovie) << "\nbeside it: " << notesOf(beside) << "\nthe log says:\n"
        << AppLogManager::shared().recentEntriesText(300, 200000).toStdString();
    const NoteEvent filed = *noteTitled(inMovie->notes.value_or(QList<NoteEvent>{}), QStringLiteral("Held over the kill"));
    // Sent once the right PIN came after a wrong one: in its take once.
    const QList<NoteEvent> inA = inMovie->notes.value_or(QList<NoteEvent>{});
    EXPECT_EQ(std::count_if(inA.cbegin(), inA.cend(),
                            [](const NoteEvent& note) { return note.text == QStringLiteral("Held over the kill"); }),
              1);
    EXPECT_NEAR(filed.videoTimestamp, held.takeTime, 0.001);
    EXPECT_EQ(filed.wallClock.toSecsSinceEpoch(), qint64(std::floor(held.clientEpoch)));
    const QString stills = QFileInfo(take).absolutePath() + QLatin1Char('/') + QFileInfo(take).completeBaseName()
        + QStringLiteral("_note_snapshots/");
    EXPECT_FALSE(QImage(stills + *filed.snapshotFilename).isNull()) << filed.snapshotFilename->toStdString();
    for (const NoteEvent& note : m.cueManager().liveNotes())
        EXPECT_NE(note.text, QStringLiteral("Held over the kill"));

    m.appState().setRequestStop(true);
    test::waitUntil([&] { return !m.appState().isRecording() && !m.recordingManager().isFinalizing(); },
                    std::chrono::seconds(60));
}

#undef CREW_PAGE_IN_ITS_OWN_NETWORK

}  // namespace AppCrewPageTakesTest_cpp
