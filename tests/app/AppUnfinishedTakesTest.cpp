// Several takes left unfinished, recorded by the whole application: each
// records into a folder of its own on a FAT image served by fusefat in the
// test's mount namespace (support/FatDrive.h; the first drive is the
// re-run's, the others are mounted here by daemons of this process), gets a
// cue the application calls recorded, and is stopped once its drive's daemon
// is stopped (a share whose server hangs), so it ends unfinished at its
// bound; the next take starts then. The Test Pattern camera and the JACK
// dummy server's input feed every take; cues come from the OSC cue input.
//
// A kill after them (SIGKILL, the application run by a child process, this
// test program again filtered to its child case), with a take still
// recording or with none (also a kill within a take's bound, its stop made
// and its movie still being finished): the next launch recovers every take,
// each with its cues back in its record on disk and each told, and starts a
// take again only when one was recording at the kill.
//
// Their folders coming back instead: every take's late finish rewrites its
// own record, cue marks and movie cues to what its file holds.
//
// A take whose movie is still being finished past its bound as the
// application goes: its finish outlives the recorder, and once the movie
// moves again it writes the rest of its picture and ends the file, reporting
// to nothing of the application that is gone.
//
// What the takes being finished hold in memory, read back as the process's
// footprint above what it holds idle: each take records full-size pictures
// into its folder until the folder's hang fills what its writer may hold,
// and is stopped; with every take stopped so, the process holds no more
// than the finishing takes' budget above idle (the oldest give up the end
// of theirs, said with their folders), and once the folders come back and
// every take is finished it is back near idle.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/wiring/AppWiringPictureLoss.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "foundation/HeapPolicy.h"
#include "foundation/RegularFile.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "model/TakeCompanionFiles.h"
#include "osc/OSCManager.h"
#include "playback/PlayerManager.h"
#include "osc/OSCPacket.h"
#include "platform/diagnostics/ProcessMemory.h"
#include "platform/media/MovieReader.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoFramePool.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeCrashGuard.h"
#include "recorder/TakeFinishing.h"
#include "recording/RecordingSettingsKeys.h"
#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/LogCapture.h"
#include "support/OpenGate.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace AppUnfinishedTakesTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kHungFoldersVariable = "CORVALLET_UNFINISHED_TAKES_HUNG";
constexpr auto kLocalFolderVariable = "CORVALLET_UNFINISHED_TAKES_LOCAL";
// Set: the child is ready as soon as its last take has stopped, its movie
// still being finished (within its bound).
constexpr auto kWithinBoundVariable = "CORVALLET_UNFINISHED_TAKES_WITHIN_BOUND";

// One more FAT drive in the re-run's mount namespace: a sparse image made by
// mkfs.vfat, mounted by a fusefat daemon this process starts, stopped and
// continued as the re-run's own; continued, unmounted and ended as it goes.
class ExtraFatDrive {
public:
    explicit ExtraFatDrive(const QString& name)
    {
        const QString image = test::makeTempDir(name) + QStringLiteral("/drive.img");
        m_folder = image + QStringLiteral(".mnt");
        {
            // Room for hours of takes, so no low-storage prompt holds one.
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(64) << 30)) {
                m_failure = QStringLiteral("no image file: ") + file.errorString();
                return;
            }
        }
        QProcess mkfs;
        mkfs.setProcessChannelMode(QProcess::MergedChannels);
        mkfs.start(QStringLiteral("mkfs.vfat"), {image});
        if (!mkfs.waitForFinished(120000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0) {
            m_failure = QStringLiteral("mkfs.vfat failed: ") + mkfs.errorString() + QLatin1Char(' ')
                + QString::fromLocal8Bit(mkfs.readAll());
            return;
        }
        if (!QDir().mkpath(m_folder)) {
            m_failure = QStringLiteral("no mount folder ") + m_folder;
            return;
        }
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.start(QStringLiteral("fusefat"), {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("rw+"),
                                                   image, m_folder});
        if (!m_daemon.waitForStarted(30000)) {
            m_failure = QStringLiteral("fusefat did not start: ") + m_daemon.errorString();
            return;
        }
        // A hang guard only: the mount is there within a second.
        if (!test::waitUntil([&] { return mounted() || m_daemon.state() != QProcess::Running; },
                             std::chrono::seconds(60))
            || !mounted())
            m_failure = QStringLiteral("fusefat did not mount ") + m_folder;
    }
    ~ExtraFatDrive()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        resume();
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_folder});
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(30000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(30000);
        }
    }
    ExtraFatDrive(const ExtraFatDrive&) = delete;
    ExtraFatDrive& operator=(const ExtraFatDrive&) = delete;

    const QString& failure() const { return m_failure; }
    const QString& folder() const { return m_folder; }

    // As FatDriveDaemon: the folder takes nothing once every thread of the
    // daemon has stopped.
    void stop() { (void)test::stopProcess(pid_t(m_daemon.processId())); }
    void resume()
    {
        if (const qint64 pid = m_daemon.processId(); pid > 0)
            ::kill(pid_t(pid), SIGCONT);
    }

private:
    bool mounted() const
    {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        return mounts.open(QIODevice::ReadOnly)
            && mounts.readAll().contains(' ' + m_folder.toLocal8Bit() + ' ');
    }

    QString m_folder;
    QString m_failure;
    QProcess m_daemon;
};

// Inside the FAT drive's re-run: its daemon, `count` - 1 drives more and a
// JACK server; a folder on each drive.
struct HungDrives {
    test::FatDriveDaemon first;
    std::vector<std::unique_ptr<ExtraFatDrive>> more;
    QStringList folders;
    QString failure;

    explicit HungDrives(int count)
    {
        if (!first.running()) {
            failure = QStringLiteral("the re-run's fusefat daemon is not running");
            return;
        }
        folders.append(test::fatDriveFolder() + QStringLiteral("/Shows"));
        for (int i = 1; i < count; ++i) {
            more.push_back(std::make_unique<ExtraFatDrive>(QStringLiteral("fat-drive-%1").arg(i)));
            if (!more.back()->failure().isEmpty()) {
                failure = more.back()->failure();
                return;
            }
            folders.append(more.back()->folder() + QStringLiteral("/Shows"));
        }
        for (const QString& folder : std::as_const(folders))
            if (!QDir().mkpath(folder))
                failure = QStringLiteral("no folder ") + folder;
    }
    ~HungDrives() { resumeAll(); }
    void stop(int i)
    {
        if (i == 0)
            first.stop();
        else
            more[std::size_t(i - 1)]->stop();
    }
    void resumeAll()
    {
        first.resume();
        for (const auto& drive : more)
            drive->resume();
    }
};

// The wired application with the OSC cue input on a port of its own.
struct UnfinishedTakesApp {
    int cuePort = 0;
    std::unique_ptr<test::WiredApp> app;
    test::UdpTestSocket console;
    QSet<QUuid> recorded;

    UnfinishedTakesApp()
    {
        {
            const test::UdpTestSocket held("0.0.0.0");
            cuePort = held.port();
        }
        app = std::make_unique<test::WiredApp>(
            [&](UserDefaults& d) {
                d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
                d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
            },
            test::WiredApp::Windows::shownMainWindow);
        QObject::connect(&m().cueManager(), &CueManager::cueRecorded, &m().cueManager(),
                         [this](const QUuid& id) { recorded.insert(id); });
    }
    AppManagers& m() { return *app->managers; }

    void start()
    {
        ASSERT_TRUE(test::waitUntil([&] { return m().oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
        ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m()));
        m().appState().setShowName(QStringLiteral("Hamlet"));
    }

    // Eos cue `number` of list 1, as the console sends it; its id once the
    // live take holds it.
    QUuid fireCue(int number)
    {
        CueManager& cues = m().cueManager();
        const qsizetype before = cues.liveCues().size();
        console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(number),
                                                      {QStringLiteral("Scene %1").arg(number)}),
                       std::uint16_t(cuePort));
        EXPECT_TRUE(test::waitUntil([&] { return cues.liveCues().size() > before; }, std::chrono::seconds(30)))
            << number;
        return cues.liveCues().isEmpty() ? QUuid() : cues.liveCues().last().id;
    }

    // A take into `folder`, once it has run a second; its movie's path.
    QString record(const QString& folder)
    {
        AppState& state = m().appState();
        RecordingManager& recorder = m().recordingManager();
        state.setRecordingFolder(QUrl::fromLocalFile(folder));
        state.setRequestRecord(true);
        EXPECT_TRUE(test::waitUntil(
            [&] { return state.isRecording() && state.recordingTimestamp > 1.0 && recorder.outputURL().startsWith(folder); },
            std::chrono::seconds(90)))
            << recorder.outputURL().toStdString();
        return recorder.outputURL();
    }

    // Take `index` into `folder`: a cue called recorded, then `hang` stops
    // its folder, a second cue waits for the folder, and the take is
    // stopped; answers once it has ended unfinished at its bound (or, not
    // `toItsBound`, once it has stopped). `said` hears each take and cue.
    QString recordAnUnfinishedTake(int index, const QString& folder, const std::function<void()>& hang,
                                   const std::function<void(const char*, const QString&)>& said,
                                   bool toItsBound = true)
    {
        QElapsedTimer phases;
        phases.start();
        const auto phase = [&](const char* what) {
            std::printf("take %d: %s after %.1f s\n", index, what, double(phases.elapsed()) / 1000.0);
            std::fflush(stdout);
        };
        // A show of its own: no two takes share a file name.
        m().appState().setShowName(QStringLiteral("Hamlet %1").arg(index + 1));
        const QString take = record(folder);
        phase("recording");
        said("take", QStringLiteral("%1 %2").arg(index).arg(take));
        const QUuid first = fireCue(1);
        said("cue", QStringLiteral("%1 %2").arg(index).arg(first.toString(QUuid::WithoutBraces)));
        EXPECT_TRUE(test::waitUntil([&] { return recorded.contains(first); }, std::chrono::seconds(30)));
        phase("first cue recorded");
        hang();
        phase("folder hung");
        const QUuid second = fireCue(2);
        said("cue", QStringLiteral("%1 %2").arg(index).arg(second.toString(QUuid::WithoutBraces)));
        EXPECT_TRUE(test::waitUntil([&] { return m().cueManager().cueJournalHealth().stalled; },
                                    std::chrono::seconds(60)));
        phase("journal stalled");
        m().appState().setRequestStop(true);
        EXPECT_TRUE(test::waitUntil(
            [&] { return !m().appState().isRecording() && !m().recordingManager().isRecording(); },
            std::chrono::seconds(60)));
        phase("stopped");
        if (!toItsBound)
            return take;
        // Its finish gives up at its bound: the movie waits on its folder.
        EXPECT_TRUE(test::waitUntil([&] { return allUnfinished({take}); }, std::chrono::seconds(180)))
            << TakeCrashGuard::unfinishedMovies().join(QStringLiteral(", ")).toStdString();
        phase("unfinished");
        return take;
    }

    // Every take of `takes` is waiting on its folder.
    static bool allUnfinished(const QStringList& takes)
    {
        QSet<QString> unfinished;
        for (const TakeFinishing::Unfinished& movie : TakeFinishing::unfinished())
            unfinished.insert(QFileInfo(movie.path).absoluteFilePath());
        return std::all_of(takes.cbegin(), takes.cend(),
                           [&](const QString& take) { return unfinished.contains(QFileInfo(take).absoluteFilePath()); });
    }
};

// A line of the parent on this process' input, read whole.
bool parentAnswered()
{
    return test::waitUntil(
        [] {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 0) != 1)
                return false;
            char c = 0;
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
            }
            return true;
        },
        std::chrono::seconds(60));
}

// The child: unfinished takes into the hung folders (the parent stops each
// folder's daemon when asked with "hang <i>" and answers with a line), then
// a take into the local folder when one is given, until it is killed. It
// runs only when that test asks for it by name.
TEST(AppUnfinishedTakesChild, DISABLED_RecordsTakesUntilKilled)
{
    const QStringList hung = qEnvironmentVariable(kHungFoldersVariable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString local = qEnvironmentVariable(kLocalFolderVariable);
    const bool withinBound = qEnvironmentVariableIsSet(kWithinBoundVariable);
    ASSERT_FALSE(hung.isEmpty()) << "runs only as the child of AppUnfinishedTakesJack, which gives it the hung folders";
    UnfinishedTakesApp app;
    // What each take's end says of its record.
    test::LogCapture recording(QStringLiteral("recording"));
    test::reportKilledTake("defaults", app.app->folder + QStringLiteral("/defaults.json"));
    test::reportKilledTake("data", qEnvironmentVariable("XDG_DATA_HOME"));
    test::reportKilledTake("home", qEnvironmentVariable("HOME"));
    QObject::connect(&app.m().cueManager(), &CueManager::cueRecorded, &app.m().cueManager(), [](const QUuid& id) {
        test::reportKilledTake("recorded", id.toString(QUuid::WithoutBraces));
    });
    ASSERT_NO_FATAL_FAILURE(app.start());
    QStringList takes;
    for (qsizetype i = 0; i < hung.size(); ++i) {
        const auto hang = [i] {
            test::reportKilledTake("hang", QString::number(i));
            ASSERT_TRUE(parentAnswered());
        };
        takes.append(app.recordAnUnfinishedTake(int(i), hung[i], hang, &test::reportKilledTake, !withinBound));
        ASSERT_FALSE(HasFailure());
    }
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    if (withinBound) {
        // Killed while the last take's movie is still being finished: what
        // the guard says then is on disk.
        guard.waitForDisk();
        test::reportKilledTake("sentinel", guard.sentinelPath());
        test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
        test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
        const bool finishing = app.m().appState().isFinalizingRecording() && !app.allUnfinished({takes.last()});
        test::reportKilledTake("finishing", finishing ? QStringLiteral("yes") : QStringLiteral("no"));
        test::reportKilledTake("ready", QString::number(takes.size()));
        test::waitUntil([] { return false; }, std::chrono::minutes(5));
        ADD_FAILURE() << "the child was not killed";
        return;
    }
    if (!local.isEmpty()) {
        app.m().appState().setShowName(QStringLiteral("Hamlet %1").arg(hung.size() + 1));
        const QString take = app.record(local);
        test::reportKilledTake("take", QStringLiteral("%1 %2").arg(hung.size()).arg(take));
        QList<QUuid> cues;
        for (int n = 1; n <= 2; ++n) {
            cues.append(app.fireCue(n));
            test::reportKilledTake("cue",
                                   QStringLiteral("%1 %2").arg(hung.size()).arg(cues.last().toString(QUuid::WithoutBraces)));
        }
        ASSERT_TRUE(test::waitUntil([&] { return app.recorded.contains(cues[0]) && app.recorded.contains(cues[1]); },
                                    std::chrono::seconds(60)));
    }
    ASSERT_TRUE(test::waitUntil([&] { return app.allUnfinished(takes); }, std::chrono::seconds(180)))
        << TakeCrashGuard::unfinishedMovies().join(QStringLiteral(", ")).toStdString();
    if (local.isEmpty())
        // The last stop's end: the guard is kept for the unfinished movies.
        test::waitUntil([&] { return !app.m().appState().isFinalizingRecording() && !guard.isTakeRecording(); },
                        std::chrono::seconds(60));
    // Each unfinished take's record, with its end (the picture its file
    // lacks) and the cues its journal never took, is in the application's
    // cue backup before the kill: its write beside the movie waits on the
    // hung folder for as long as the process lives.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(takes.cbegin(), takes.cend(), [&](const QString& take) {
                const QString name = QFileInfo(take).completeBaseName() + QStringLiteral("__");
                return std::any_of(recording.lines().cbegin(), recording.lines().cend(), [&](const QString& line) {
                    return line.contains(QStringLiteral("kept in the application's cue backup")) && line.contains(name);
                });
            });
        },
        std::chrono::seconds(120)))
        << recording.lines().join(QLatin1Char('\n')).toStdString();
    guard.waitForDisk();
    test::reportKilledTake("sentinel", guard.sentinelPath());
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("ready", QString::number(takes.size()));
    test::waitUntil([] { return false; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the child was not killed";
}

struct UnfinishedTakesCase {
    const char* name;
    int unfinished;
    // A take into a local folder records at the kill.
    bool recordingAtKill;
    // The kill comes once the last take has stopped, its movie still being
    // finished (before its bound gives it up), nothing recording.
    bool withinBound = false;
};

class AppUnfinishedTakesJack : public ::testing::TestWithParam<UnfinishedTakesCase> {};

INSTANTIATE_TEST_SUITE_P(
    Kill, AppUnfinishedTakesJack,
    ::testing::Values(UnfinishedTakesCase{"twoUnfinished_oneRecording", 2, true},
                      UnfinishedTakesCase{"threeUnfinished_noneRecording", 3, false},
                      UnfinishedTakesCase{"oneStoppedStillFinishing_noneRecording", 1, false, true}),
    [](const ::testing::TestParamInfo<UnfinishedTakesCase>& info) { return std::string(info.param.name); });

TEST_P(AppUnfinishedTakesJack, AKillAfterThemBringsBackEveryTakesCuesAndStartsATakeOnlyIfOneWasRecording)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    const UnfinishedTakesCase& c = GetParam();
    for (const char* tool : {"mkfs.vfat", "fusefat", "fusermount"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                   .isEmpty())
            CORVALLET_MISSING() << tool << " is needed";
    HungDrives drives(c.unfinished);
    if (!drives.failure.isEmpty())
        CORVALLET_MISSING() << drives.failure.toStdString();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    const QString local = c.recordingAtKill ? test::makeTempDir(QStringLiteral("unfinished-local")) : QString();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHungFoldersVariable), drives.folders.join(QLatin1Char(':')));
    environment.insert(QString::fromLatin1(kLocalFolderVariable), local);
    if (c.withinBound)
        environment.insert(QString::fromLatin1(kWithinBoundVariable), QStringLiteral("1"));
    // The child's folders stay for the next launch, which reads them.
    environment.insert(QStringLiteral("CORVALLET_KEEP_TEST_FILES"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AppUnfinishedTakesChild.DISABLED_RecordsTakesUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(30000));
    QString output;
    QHash<QString, QString> said;
    QStringList takes;
    QHash<int, QList<QUuid>> cuesOf;
    QSet<QUuid> recorded;
    const auto read = [&] {
        for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, output)) {
            const QString index = line.value.section(QLatin1Char(' '), 0, 0);
            const QString rest = line.value.section(QLatin1Char(' '), 1);
            if (line.key == QStringLiteral("hang")) {
                drives.stop(index.toInt());
                child.write("hung\n");
            } else if (line.key == QStringLiteral("take")) {
                takes.append(rest);
            } else if (line.key == QStringLiteral("cue")) {
                cuesOf[index.toInt()].append(QUuid::fromString(rest));
            } else if (line.key == QStringLiteral("recorded")) {
                recorded.insert(QUuid::fromString(line.value));
            } else {
                said.insert(line.key, line.value);
            }
        }
    };
    QElapsedTimer waited;
    waited.start();
    // Until the child is ready, or has failed (its application may then
    // wait on the folders it holds until the kill).
    while (child.state() == QProcess::Running && !said.contains(QStringLiteral("ready"))
           && !output.contains(QStringLiteral(": Failure")) && waited.elapsed() < 220000) {
        child.waitForReadyRead(100);
        read();
    }
    if (const qint64 watchdog = said.value(QStringLiteral("watchdog")).toLongLong(); watchdog > 0) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(watchdog));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains("sh"))
            ::kill(pid_t(watchdog), SIGKILL);
    }
    child.kill();  // SIGKILL: nothing of the child runs after this
    // What waits for the folders in the killed process' kernel lets go.
    drives.resumeAll();
    child.waitForFinished(60000);
    read();
    output += QString::fromUtf8(child.readAll());
    ASSERT_TRUE(said.contains(QStringLiteral("ready"))) << output.toStdString();
    const int expectedTakes = c.unfinished + (c.recordingAtKill ? 1 : 0);
    ASSERT_EQ(takes.size(), expectedTakes) << output.toStdString();
    if (c.withinBound)
        ASSERT_EQ(said.value(QStringLiteral("finishing")), QStringLiteral("yes"))
            << "the stopped take's finish had ended before the kill came\n"
            << output.toStdString();

    // The guard the kill left says whether a take was recording.
    QFile sentinelFile(said.value(QStringLiteral("sentinel")));
    ASSERT_TRUE(sentinelFile.open(QIODevice::ReadOnly)) << sentinelFile.fileName().toStdString();
    const std::optional<CrashRecoveryManager::Sentinel> sentinel =
        CrashRecoveryManager::Sentinel::decode(sentinelFile.readAll());
    sentinelFile.close();
    ASSERT_TRUE(sentinel);
    EXPECT_EQ(sentinel->recording, c.recordingAtKill);
    // Every take is still marked, in the order they started.
    UserDefaults left(said.value(QStringLiteral("defaults")));
    EXPECT_EQ(TakeMarks::markedTakes(left), takes);
    const QString marksKey = QString::fromLatin1(RecordingSettingsKeys::takesInProgress);
    const std::optional<QVariantList> marks = left.arrayValue(marksKey);
    ASSERT_TRUE(marks);

    // The next launch, in the child's folders, with the marks it left.
    qputenv("XDG_DATA_HOME", said.value(QStringLiteral("data")).toLocal8Bit());
    qputenv("HOME", said.value(QStringLiteral("home")).toLocal8Bit());
    // The next launch's log, for a failure to say what it did.
    QStringList nextLog;
    QObject nextLogContext;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &nextLogContext,
                     [&](const AppLogEntry& entry) {
                         nextLog.append(entry.category + QLatin1Char(' ') + entry.level + QLatin1Char(' ')
                                        + entry.message);
                     });
    test::WiredApp next([&](UserDefaults& d) { d.set(marksKey, *marks); }, test::WiredApp::Windows::shownMainWindow);
    next.delegate->finishLaunching();
    AppState& state = next.managers->appState();
    ASSERT_TRUE(test::waitUntil([&] { return state.crashRecoveryNotice().has_value(); }, std::chrono::seconds(60)))
        << nextLog.join(QLatin1Char('\n')).toStdString() << "\n"
        << output.toStdString();
    const QString banner = *state.crashRecoveryNotice();
    EXPECT_EQ(state.crashRecoveryAutoArm(), c.recordingAtKill) << banner.toStdString();
    // No take of this test starts: what counts is that one would have.
    state.setCrashRecoveryAutoArm(false);

    // Each take told, with what was lost and where its cues are.
    QHash<QString, QString> told;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const AppNotice& notice : next.alerts.openNotices())
                if (notice.title == QStringLiteral("Take Recovered"))
                    for (const QString& take : std::as_const(takes))
                        if (notice.message.startsWith(QFileInfo(take).fileName() + QLatin1Char(' '))
                            && notice.message.contains(TakeCompanionFiles::sidecarPath(take)))
                            told.insert(take, notice.message);
            return told.size() == takes.size();
        },
        std::chrono::seconds(120)))
        << told.size() << " of " << takes.size() << " takes told\n"
        << nextLog.join(QLatin1Char('\n')).toStdString() << "\n"
        << output.toStdString();
    EXPECT_TRUE(TakeMarks::marks(next.defaults).isEmpty());

    // Every cue each take's child logged as recorded is in that take's
    // record, read from disk.
    QStringList summary;
    for (qsizetype i = 0; i < takes.size(); ++i) {
        const QString& take = takes[i];
        SCOPED_TRACE(take.toStdString());
        const QString record = TakeCompanionFiles::sidecarPath(take);
        const QString& message = told.value(take);
        EXPECT_TRUE(message.contains(record)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral(" lost")) || message.contains(QStringLiteral("missing")))
            << message.toStdString();
        // Read as the application reads a record: on this FAT drive a read
        // beside the application's own of the same file can meet zeros.
        const Expected<QByteArray> read = readRegularFile(record, RegularFileKind::sidecar);
        ASSERT_TRUE(read) << read.error().message.toStdString() << "; " << message.toStdString();
        const QByteArray& bytes = *read;
        const Expected<SidecarData> restored = SidecarData::decode(bytes, QFileInfo(take).fileName());
        // What was read, for a record that is not whole to show what it holds.
        ASSERT_TRUE(restored) << restored.error().message.toStdString() << "; " << bytes.size()
                              << " bytes read, starting " << bytes.left(64).toHex(' ').toStdString() << "\n"
                              << nextLog.join(QLatin1Char('\n')).toStdString();
        QSet<QUuid> kept;
        for (const CueEvent& cue : restored->cues)
            kept.insert(cue.id);
        int logged = 0;
        int back = 0;
        for (const QUuid& id : cuesOf.value(int(i))) {
            if (!recorded.contains(id))
                continue;
            ++logged;
            back += kept.contains(id) ? 1 : 0;
            EXPECT_TRUE(kept.contains(id)) << id.toString().toStdString() << " was logged as recorded and is lost";
        }
        EXPECT_GT(logged, 0);
        // An unfinished take's end, the picture its file lacks, is in its
        // record once: held in memory only at the kill (its folder took no
        // writes), and in the application's cue backup.
        const QList<ShowEvent> events = restored->showEvents.value_or(QList<ShowEvent>{});
        const auto pictureMissing = std::count_if(events.cbegin(), events.cend(), [](const ShowEvent& event) {
            return event.title == kPictureMissingTitle;
        });
        if (i < c.unfinished && !c.withinBound)
            EXPECT_EQ(pictureMissing, 1) << nextLog.join(QLatin1Char('\n')).toStdString();
        summary.append(QStringLiteral("%1: %2 of %3 cues logged as recorded back, %4 in its record")
                           .arg(QFileInfo(take).fileName())
                           .arg(back)
                           .arg(logged)
                           .arg(restored->cues.size()));
    }
    std::printf("%s: the next launch said \"%s\"; %s\n", c.name, qPrintable(banner),
                qPrintable(summary.join(QStringLiteral("; "))));
    std::fflush(stdout);
    QThreadPool::globalInstance()->waitForDone();
}

// Three takes left unfinished, then their folders come back: each late
// finish rewrites its own take's record, cue marks and movie cues to what
// its file holds, and each take's mark goes.
TEST(AppUnfinishedTakesJack, EveryLateFinishRewritesItsOwnTakesRecord)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    HungDrives drives(3);
    if (!drives.failure.isEmpty())
        CORVALLET_MISSING() << drives.failure.toStdString();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    UnfinishedTakesApp app;
    // However the test ends, the folders answer before the application goes.
    const auto foldersBack = qScopeGuard([&] { drives.resumeAll(); });
    QStringList logged;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        if (entry.category == QStringLiteral("recording"))
            logged.append(entry.level + QLatin1Char(' ') + entry.message);
    });
    const auto loggedFor = [&](const QString& take, const QString& words) -> QString {
        const QString name = QFileInfo(take).fileName();
        for (const QString& line : std::as_const(logged))
            if (line.contains(name) && line.contains(words))
                return line;
        return {};
    };
    ASSERT_NO_FATAL_FAILURE(app.start());
    QStringList takes;
    for (int i = 0; i < 3; ++i) {
        takes.append(app.recordAnUnfinishedTake(i, drives.folders[i], [&drives, i] { drives.stop(i); },
                                                [](const char*, const QString&) {}));
        ASSERT_FALSE(HasFailure()) << logged.join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_TRUE(test::waitUntil([&] { return app.allUnfinished(takes); }, std::chrono::seconds(180)))
        << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(TakeMarks::markedTakes(app.m().defaults()), takes);

    drives.resumeAll();
    for (const QString& take : std::as_const(takes))
        EXPECT_TRUE(test::waitUntil(
            [&] { return !loggedFor(take, QStringLiteral("has its record rewritten to what its file holds")).isEmpty(); },
            std::chrono::seconds(120)))
            << take.toStdString() << "\n"
            << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(TakeMarks::marks(app.m().defaults()).isEmpty());

    QStringList summary;
    for (const QString& take : std::as_const(takes)) {
        SCOPED_TRACE(take.toStdString());
        // Its loss as the file holds it: where nothing is missing, the
        // record says so. On this FAT drive a read made a moment after the
        // rewrite was closed can still meet the record as it was before it,
        // so the read is repeated until the rewrite is there.
        const QString whole = loggedFor(take, QStringLiteral(": no picture is missing"));
        // A take finished whole after its stop is not told as one that lost
        // what came after its picture.
        if (!whole.isEmpty()) {
            const QString rewritten = loggedFor(take, QStringLiteral("has its record rewritten to what its file holds"));
            EXPECT_FALSE(rewritten.contains(QStringLiteral("is lost"))) << rewritten.toStdString();
            EXPECT_TRUE(rewritten.contains(QStringLiteral("was finished whole"))) << rewritten.toStdString();
        }
        const auto saysWhole = [](const SidecarData& read) {
            const QList<ShowEvent> events = read.showEvents.value_or(QList<ShowEvent>{});
            return std::all_of(events.begin(), events.end(), [](const ShowEvent& event) {
                return event.title != kPictureMissingTitle
                       || event.detail.startsWith(QStringLiteral("No picture is missing"));
            });
        };
        std::optional<Expected<SidecarData>> read;
        test::waitUntil(
            [&] {
                QFile file(TakeCompanionFiles::sidecarPath(take));
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                read = SidecarData::decode(file.readAll(), QFileInfo(take).fileName());
                return *read && (whole.isEmpty() || saysWhole(**read));
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(read);
        const Expected<SidecarData>& record = *read;
        ASSERT_TRUE(record) << record.error().message.toStdString();
        ASSERT_EQ(record->cues.size(), 2);
        // Both cues came before the stop, within the picture the file now
        // holds.
        for (const CueEvent& cue : record->cues)
            EXPECT_FALSE(cue.pastMovieEnd) << cue.cueNumber << " at " << cue.videoTimestamp;
        // The movie's own cues. On this FAT drive a read made a moment after
        // the save was closed can still meet the file as it was before it,
        // so the read is repeated until the save is there.
        qsizetype inMovie = 0;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const auto latest = AppendedCueMetadata().latestVersion(take);
                inMovie = latest && *latest ? (*latest)->cues.size() : 0;
                return inMovie == 2;
            },
            std::chrono::seconds(60)))
            << inMovie << " cues in the movie";
        const QList<ShowEvent> events = record->showEvents.value_or(QList<ShowEvent>{});
        for (const ShowEvent& event : events) {
            if (event.title == kPictureMissingTitle && !whole.isEmpty()) {
                EXPECT_TRUE(event.detail.startsWith(QStringLiteral("No picture is missing")))
                    << event.detail.toStdString();
            }
        }
        summary.append(QStringLiteral("%1: %2 cues in its record and %3 in its movie%4")
                           .arg(QFileInfo(take).fileName())
                           .arg(record->cues.size())
                           .arg(inMovie)
                           .arg(whole.isEmpty() ? QStringLiteral(", some picture missing")
                                                : QStringLiteral(", no picture missing")));
    }
    std::printf("three takes finished late: %s\n", qPrintable(summary.join(QStringLiteral("; "))));
    std::fflush(stdout);
    app.m().cameraManager().stopSession();
    QThreadPool::globalInstance()->waitForDone();
}


// The take's encoder is held behind its pictures (as a busy computer holds
// it) from a second into the take until after the application is gone: its
// stop's finish gives up at its bound and the teardown leaves the movie to
// its own finishing thread. Let go then, the encoder writes the pictures it
// held; each fragment the movie writes is told to a recorder that no longer
// lives (a report from a writer outliving its recorder reaches nothing), and
// the file ends whole with the picture the take held at the teardown.
TEST(AppUnfinishedTakesJack, AMovieStillFinishingAtTheTeardownEndsItsFileWithoutTheRecorder)
{
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    // Shared with the take's writer, which outlives the application.
    const auto encoder = std::make_shared<test::OpenGate>();
    const auto holding = std::make_shared<std::atomic<bool>>(false);
    const auto encoderGoesOn = qScopeGuard([encoder] { encoder->release(); });
    auto app = std::make_unique<UnfinishedTakesApp>();
    ASSERT_NO_FATAL_FAILURE(app->start());
    RecordingManager& recorder = app->m().recordingManager();
    AppState& state = app->m().appState();
    recorder.setWriterFaultInjector([encoder, holding](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::encode && *holding)
            encoder->waitOpen();
        return std::nullopt;
    });
    const QString take = app->record(test::makeTempDir(QStringLiteral("teardown-finishing")));
    ASSERT_FALSE(HasFailure());
    // Pictures wait for the held encoder.
    *holding = true;
    ASSERT_TRUE(test::waitUntil([&] { return recorder.pictureLoss().take == take && recorder.pictureLoss().pictures > 0; },
                                std::chrono::seconds(120)))
        << take.toStdString();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return app->allUnfinished({take}); }, std::chrono::seconds(180)))
        << take.toStdString();
    // Its end told: the take ended with its movie unfinished.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.pictureLossOf(take).unfinished && !state.isFinalizingRecording(); },
                                std::chrono::seconds(60)))
        << take.toStdString();
    const TakePictureLoss::Summary atTeardown = recorder.pictureLossOf(take);
    ASSERT_GT(atTeardown.heldPictures, 0) << "the take held no picture for its file at the teardown";
    const double fileEndAtTeardown = atTeardown.pictureEnd.value_or(0);
    app->m().cameraManager().stopSession();
    app.reset();
    QThreadPool::globalInstance()->waitForDone();

    *holding = false;
    encoder->release();
    const auto counted = [&] {
        const std::vector<TakeFinishing::Counted> movies = TakeFinishing::counted();
        return std::any_of(movies.cbegin(), movies.cend(), [&](const TakeFinishing::Counted& movie) {
            return QFileInfo(movie.path).absoluteFilePath() == QFileInfo(take).absoluteFilePath();
        });
    };
    ASSERT_TRUE(test::waitUntil([&] { return !counted(); }, std::chrono::seconds(120)))
        << take.toStdString() << " was never finished";
    // What a person gets: the movie, ended, with the picture held past the
    // teardown in it.
    const std::optional<MovieTrack> picture = MovieReader::pictureTrack(take);
    ASSERT_TRUE(picture && picture->duration.isValid()) << take.toStdString();
    EXPECT_GT(picture->duration.seconds(), fileEndAtTeardown)
        << take.toStdString() << " ends where its file ended at the teardown (" << fileEndAtTeardown << " s)";
    std::printf("the movie held %.2f s of picture at the teardown and %.2f s once finished without the recorder\n",
                fileEndAtTeardown, picture->duration.seconds());
    std::fflush(stdout);
}


// The process's footprint (resident anonymous and shared memory, swap) in
// MB, once every release of freed memory asked for so far has run.
double footprintMegabytesAfterReleases()
{
    const int asked = HeapPolicy::releasesRequested();
    test::waitUntil([&] { return HeapPolicy::releasesDone() >= asked; }, std::chrono::seconds(60));
    return double(ProcessMemory::footprintBytes().value_or(0)) / double(1 << 20);
}

// What holds the process's anonymous memory, for a read over its bound: the
// allocator's live blocks mapped on their own (pictures, encoders' frames;
// their size as mapped, of which only the pages touched are resident), its
// arenas (in use and free), at least what lies outside it (thread stacks,
// other mappings), and each movie the finishing takes' budget counts.
QString anonymousMemoryHolders()
{
    QString text;
    QFile status(QStringLiteral("/proc/self/status"));
    std::uint64_t anonymous = 0;
    int threads = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2 && words[0] == "RssAnon:")
                anonymous = words[1].toULongLong() << 10;
            else if (words.size() >= 2 && words[0] == "Threads:")
                threads = words[1].toInt();
        }
    }
    const struct mallinfo2 heap = ::mallinfo2();
    const auto mb = [](std::size_t bytes) { return QString::number(double(bytes) / double(1 << 20), 'f', 0); };
    const std::size_t allocator = heap.hblkhd + heap.uordblks;
    text = QStringLiteral("anonymous %1 MB with %2 threads: %3 MB in %4 blocks mapped on their own, %5 MB in use in the "
                          "arenas (%6 MB free there), at least %7 MB outside the allocator; counted:")
               .arg(mb(anonymous))
               .arg(threads)
               .arg(mb(heap.hblkhd))
               .arg(heap.hblks)
               .arg(mb(heap.uordblks), mb(heap.fordblks), mb(anonymous - std::min(anonymous, std::uint64_t(allocator))));
    for (const TakeFinishing::Counted& movie : TakeFinishing::counted())
        text += QStringLiteral(" %1 %2 MB (%3 MB kept by its take)%4")
                    .arg(QDir::toNativeSeparators(movie.path), mb(movie.bytes), mb(movie.keeps),
                         movie.unfinished ? QStringLiteral(", past its bound") : QString());
    return text;
}

// Who holds the pictures out of the pools: each consumer's share of the
// camera's (what it holds, its cap, what it missed), the recorder's picture
// bound in front of its writer queue, and each finishing movie's pictures.
QString pictureHolders(RecordingManager& recorder)
{
    const auto mb = [](std::int64_t bytes) { return QString::number(double(bytes) / double(1 << 20), 'f', 0); };
    QString text = QStringLiteral("the recorder's bound %1 MB; shares:").arg(mb(recorder.picturesWaitingBytes()));
    for (const VideoFramePool::Share::Counted& share : VideoFramePool::Share::inProcess())
        text += QStringLiteral(" %1 %2 of %3 (%4 MB, %5 missed);")
                    .arg(QString::fromUtf8(share.name))
                    .arg(share.held)
                    .arg(share.maxPictures)
                    .arg(mb(share.bytes))
                    .arg(share.refused);
    return text;
}

// Four takes of full-size pictures, each stopped once its folder has hung
// long enough for its writer to hold all it may (about 190 MB each: its
// queue of raw pictures, its encoder, its encoded media), one after another,
// the next take recording at once after each stop: four of them would hold
// more than the budget. At each take's admission into the budget the
// pictures and sound it keeps are counted there while the recorder's own
// picture bound still holds them (never a moment counted nowhere); once the
// older takes gave up what it asked of them the budget holds no more than
// it allows. Read once the last take is counted, while no take records (the
// read waits for the release the give-back asked for), the footprint above
// idle stays within the budget; once every folder is back and every take
// finished, near idle.
TEST(AppUnfinishedTakesJack, TheTakesBeingFinishedHoldNoMoreThanTheirBudgetAndGiveItBackOnceFinished)
{
    // A hang guard: four takes of full-size pictures on a computer loaded
    // twice over take minutes.
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(900));
    constexpr int kTakes = 4;
    HungDrives drives(kTakes);
    if (!drives.failure.isEmpty())
        CORVALLET_MISSING() << drives.failure.toStdString();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    if (!ProcessMemory::footprintBytes())
        CORVALLET_MISSING() << "the process's footprint cannot be read from /proc/self/status";
    UnfinishedTakesApp app;
    const auto foldersBack = qScopeGuard([&] { drives.resumeAll(); });
    test::LogCapture recording(QStringLiteral("recording"));
    ASSERT_NO_FATAL_FAILURE(app.start());
    RecordingManager& recorder = app.m().recordingManager();
    AppState& state = app.m().appState();
    // Full-size pictures: the queue in front of the encoder holds 12 of
    // 8 MB each.
    recorder.setZoom(1.0, QPointF(0.5, 0.5));
    const auto ended = [&] {
        return !state.isRecording() && !state.isFinalizingRecording() && !recorder.isRecording()
            && !recorder.isFinalizing();
    };
    // Idle: after a take on a local folder has come and gone.
    const QString local = test::makeTempDir(QStringLiteral("budget-local"));
    const QString warmUp = app.record(local);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil(ended, std::chrono::seconds(120)));
    // The take's own work after it done too: the player shows it, its
    // waveform and record read, and lets its decoder go once left alone.
    PlayerManager& player = app.m().player();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return player.loadedURL() && QFileInfo(player.loadedURL()->toLocalFile()) == QFileInfo(warmUp) && !player.isBuildingWaveform()
                && !player.isLoadingMetadata() && !player.player().holdsDecoder();
        },
        std::chrono::seconds(60)))
        << warmUp.toStdString();
    QThreadPool::globalInstance()->waitForDone();
    // Read with what the player let go of handed back (the test's own
    // release: a baseline no higher than the application's own would be).
    HeapPolicy::releaseFreedMemory();
    const double idle = footprintMegabytesAfterReleases();
    const double budget = double(TakeFinishing::kHeldBudgetBytes >> 20);
    // Beside the finishing takes' budget: the overlay's render caches (about
    // 60 MB at this size; they go once the stopped take's last pictures are
    // in, which a read may come before) and the footprint's own movement
    // (the log, the journals, the notices).
    constexpr double kMargin = 128;
    // Once every take is finished: that movement alone.
    constexpr double kIdleMargin = 64;

    // Each take as it joins the budget (on the thread that admits it): what
    // it keeps besides its writer, what the budget counts in all, and what
    // the recorder's picture bound holds at that moment.
    struct Admitted {
        QString path;
        std::size_t keeps = 0;
        std::size_t counted = 0;
        std::int64_t waiting = 0;
        // Of `counted`: what writers given up whole still held then, given
        // back and leaving as their finishing threads get to it.
        std::size_t leaving = 0;
    };
    std::mutex admittedLock;
    std::vector<Admitted> admitted;
    TakeFinishing::setOnAdmitted([&](const std::vector<TakeFinishing::Counted>& movies) {
        std::size_t all = 0;
        std::size_t leaving = 0;
        for (const TakeFinishing::Counted& movie : movies) {
            all += movie.bytes;
            leaving += movie.leaving;
        }
        const std::int64_t waiting = recorder.picturesWaitingBytes();
        std::lock_guard guard(admittedLock);
        admitted.push_back({movies.back().path, movies.back().keeps, all, waiting, leaving});
    });
    const auto unwatched = qScopeGuard([] { TakeFinishing::setOnAdmitted({}); });
    const auto admissionOf = [&](const QString& take) -> std::optional<Admitted> {
        std::lock_guard guard(admittedLock);
        for (const Admitted& each : admitted)
            if (QFileInfo(each.path).absoluteFilePath() == QFileInfo(take).absoluteFilePath())
                return each;
        return std::nullopt;
    };

    QStringList takes;
    QStringList read;
    double highest = 0;
    // One take is stopped while its encoder is behind its pictures (held
    // here, as a busy computer holds it), so that it keeps pictures for its
    // writer at its stop: those the hand-over hands from the recorder's
    // bound to the budget. Its encoder goes on once the take was admitted,
    // into its hung folder as the others'.
    constexpr int kBehind = 2;
    // Shared with the take's writer, which may outlive the case.
    const auto encoder = std::make_shared<test::OpenGate>();
    const auto holdingEncoder = std::make_shared<std::atomic<bool>>(false);
    const auto encoderGoesOn = qScopeGuard([encoder] { encoder->release(); });
    takes.append(app.record(drives.folders[0]));
    ASSERT_FALSE(HasFailure());
    for (int i = 0; i < kTakes; ++i) {
        const QString take = takes[i];
        drives.stop(i);
        QElapsedTimer hung;
        hung.start();
        if (i == kBehind) {
            *holdingEncoder = true;
            // Until it holds pictures for its encoder (the recorder's bound
            // then grows by a picture a frame).
            ASSERT_TRUE(test::waitUntil([&] { return recorder.picturesWaitingBytes() >= (std::int64_t(64) << 20); },
                                        std::chrono::seconds(120)))
                << recorder.picturesWaitingBytes();
        } else {
            // Until its writer holds all it may and refuses pictures.
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    const TakePictureLoss::Summary& loss = recorder.pictureLoss();
                    return loss.take == take && loss.folderStalled && loss.pictures > 0;
                },
                std::chrono::seconds(120)))
                << take.toStdString();
        }
        std::printf("take %d: held up by its folder%s %.1f s after its folder hung\n", i + 1,
                    i == kBehind ? " and its encoder" : "", double(hung.elapsed()) / 1000.0);
        std::fflush(stdout);
        state.setRequestStop(true);
        ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                    std::chrono::seconds(60)));
        // The next take's writer encodes as it comes.
        if (i + 1 == kBehind)
            recorder.setWriterFaultInjector(
                [encoder, holdingEncoder](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
                if (point == MovieWriter::FaultPoint::encode && *holdingEncoder)
                    encoder->waitOpen();
                return std::nullopt;
            });
        else if (i == kBehind)
            recorder.setWriterFaultInjector({});
        // The next take at once, on a drive that still answers: it records
        // while the stopped ones wait on theirs.
        if (i + 1 < kTakes) {
            takes.append(app.record(drives.folders[i + 1]));
            ASSERT_TRUE(state.isRecording() && takes.last().startsWith(drives.folders[i + 1]))
                << "take " << i + 2 << " did not record after the stop of " << take.toStdString();
        }
        // Counted in the budget from its handover on, with what it keeps
        // still held to the recorder's picture bound as it came in.
        ASSERT_TRUE(test::waitUntil([&] { return admissionOf(take).has_value(); }, std::chrono::seconds(120)))
            << take.toStdString();
        if (i == kBehind) {
            *holdingEncoder = false;
            encoder->release();
        }
        const Admitted in = *admissionOf(take);
        // The budget took back what the older takes held up by their
        // folders kept for their writers before it counted this one: never
        // read over at an admission but for what writers given up whole
        // still hold as they free it (the admission allocates nothing: what
        // this take keeps came from the recorder's bound, counted there)...
        EXPECT_LE(in.counted - std::min(in.counted, in.leaving), TakeFinishing::kHeldBudgetBytes)
            << take.toStdString() << " was admitted with " << in.counted << " bytes counted in all, " << in.leaving
            << " of them leaving";
        EXPECT_LE(std::int64_t(in.keeps), in.waiting)
            << take.toStdString() << ": " << in.keeps << " bytes it keeps were counted in no bound before the budget "
            << "took them (" << in.waiting << " bytes left in the recorder's)";
        // ...which goes as its finishing thread gets to it: what the budget
        // counts, that memory with it, comes back within what it allows.
        EXPECT_TRUE(test::waitUntil([] { return TakeFinishing::heldBytes() <= TakeFinishing::kHeldBudgetBytes; },
                                    std::chrono::seconds(60)))
            << TakeFinishing::heldBytes();
        read.append(QStringLiteral("take %1 came in keeping %2 MB beside its writer (%3 MB in the recorder's bound, "
                                   "%4 MB counted in all, %5 MB of it leaving)")
                        .arg(i + 1)
                        .arg(QString::number(double(in.keeps) / double(1 << 20), 'f', 0),
                             QString::number(double(in.waiting) / double(1 << 20), 'f', 0),
                             QString::number(double(in.counted) / double(1 << 20), 'f', 0),
                             QString::number(double(in.leaving) / double(1 << 20), 'f', 1)));
        std::printf("%s\n", qPrintable(read.last()));
        std::fflush(stdout);
    }
    // The take whose encoder was behind held pictures at its stop: the
    // budget took them, or took what it had room for and the rest were
    // said lost (older takes filling it as it came in).
    const std::optional<Admitted> behind = admissionOf(takes[kBehind]);
    ASSERT_TRUE(behind.has_value());
    const QString behindName = QFileInfo(takes[kBehind]).fileName();
    EXPECT_TRUE(behind->keeps > 0 || test::waitUntil([&] {
        return !recording.lines().filter(behindName).filter(QStringLiteral("found no room in the memory")).isEmpty();
    }, std::chrono::seconds(30)))
        << "the take whose encoder was behind kept no picture at its stop, and none was said lost\n"
        << recording.lines().join(QLatin1Char('\n')).toStdString();
    // No take records: once the last hand-over let go of what it did not
    // keep (the recorder counts them until then), what the process holds
    // above idle is the finishing takes'.
    EXPECT_TRUE(test::waitUntil(
        [&] { return recorder.picturesWaitingBytes() == 0 && recorder.picturesLettingGoBytes() == 0; },
        std::chrono::seconds(60)))
        << recorder.picturesWaitingBytes() << " bytes in the recorder's bound, " << recorder.picturesLettingGoBytes()
        << " being let go";
    const double above = footprintMegabytesAfterReleases() - idle;
    highest = std::max(highest, above);
    read.append(QStringLiteral("%1 MB above idle with %2 takes stopped (%3 MB counted)")
                    .arg(QString::number(above, 'f', 0))
                    .arg(kTakes)
                    .arg(QString::number(double(TakeFinishing::heldBytes()) / double(1 << 20), 'f', 0)));
    std::printf("%s\n", qPrintable(read.last()));
    read.append(QStringLiteral("pictures out of the camera's pools: %1 (%2 MB); made outside a pool: %3 (%4 MB)")
                    .arg(VideoFramePool::buffersOutInProcess())
                    .arg(QString::number(double(VideoFramePool::bytesOutInProcess()) / double(1 << 20), 'f', 0))
                    .arg(VideoFrame::ownPicturesInProcess())
                    .arg(QString::number(double(VideoFrame::ownPictureBytesInProcess()) / double(1 << 20), 'f', 0)));
    std::printf("%s\n", qPrintable(read.last()));
    read.append(pictureHolders(recorder));
    std::printf("%s\n", qPrintable(read.last()));
    read.append(anonymousMemoryHolders());
    std::printf("%s\n", qPrintable(read.last()));
    std::fflush(stdout);
    EXPECT_LE(highest, budget + kMargin) << read.join(QStringLiteral("; ")).toStdString();
    recording.settle();
    // The oldest gave up the end of what it held, said with its folder.
    const QStringList givenUp = recording.lines().filter(QStringLiteral("The takes being finished hold more than"));
    EXPECT_FALSE(givenUp.filter(QDir::toNativeSeparators(takes.first())).isEmpty())
        << recording.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(givenUp.filter(QDir::toNativeSeparators(takes.last())).isEmpty())
        << "the newest take keeps what it holds\n"
        << givenUp.join(QLatin1Char('\n')).toStdString();

    drives.resumeAll();
    ASSERT_TRUE(test::waitUntil([&] { return TakeFinishing::counted().empty() && ended(); },
                                std::chrono::seconds(150)))
        << recording.lines().join(QLatin1Char('\n')).toStdString();
    const double after = footprintMegabytesAfterReleases() - idle;
    std::printf("idle %.0f MB; at most %.0f MB above it while the takes were being finished, %.0f MB once finished\n",
                idle, highest, after);
    std::fflush(stdout);
    EXPECT_LE(after, kIdleMargin) << read.join(QStringLiteral("; ")).toStdString();
    app.m().cameraManager().stopSession();
    QThreadPool::globalInstance()->waitForDone();
}
}  // namespace

}  // namespace AppUnfinishedTakesTest_cpp
