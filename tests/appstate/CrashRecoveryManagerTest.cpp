#include "log/AppLogManager.h"
#include "appstate/CrashRecoveryManager.h"

#include "foundation/Json.h"
#include "foundation/ProcessLook.h"
#include "support/DyingProcess.h"
#include "support/FatDrive.h"
#include "support/PrivatePids.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CrashRecoveryManagerTest_cpp {

using namespace corvallet;

namespace {

const QDateTime kNow(QDate(2026, 6, 1), QTime(20, 0), Qt::UTC);

struct Guard {
    QString folder = test::makeTempDir(QStringLiteral("crash"));
    AppLogManager log{folder + QStringLiteral("/Logs")};
    QStringList telemetry;
    QDateTime now = kNow;
    std::unique_ptr<CrashRecoveryManager> manager;

    Guard()
    {
        CrashRecoveryManager::Environment env;
        env.folder = folder;
        env.log = &log;
        env.telemetry = [this](const QString& kind, const QString& category, const QString& message) {
            telemetry.append(kind + QLatin1Char('|') + category + QLatin1Char('|') + message);
        };
        env.now = [this] { return now; };
        env.relaunchProgram = QStringLiteral("/bin/true");
        manager = std::make_unique<CrashRecoveryManager>(env);
    }

    void writeSentinel(const QByteArray& bytes)
    {
        QFile file(manager->sentinelPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QStringList recoveryLines()
    {
        log.flush();
        test::processEvents();
        QStringList lines;
        for (const AppLogEntry& e : log.entries()) {
            if (e.category == QStringLiteral("recovery"))
                lines.append(e.level + QLatin1Char(' ') + e.message);
        }
        return lines;
    }
};

// A process id that is surely not running: a child that already ended and was reaped.
qint64 deadPid()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

// Gone or a zombie (nothing reaps the detached watchdog's remains here).
bool isGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z';
}

// The processes whose command line holds `text` (a zombie has none).
QStringList processesNaming(const QString& text)
{
    QStringList found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool numeric = false;
        (void)it.fileName().toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(dir + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
        if (line.contains(text))
            found.append(it.fileName() + QLatin1Char(' ') + line);
    }
    return found;
}

}  // namespace

// The end of the process: a closed guard arms no more (a take whose start
// lands after the application has gone has nothing to relaunch).
TEST(CrashRecoveryManager, AClosedGuardArmsNoMore)
{
    Guard g;
    g.manager->close();
    EXPECT_TRUE(g.manager->isClosed());
    g.manager->arm(std::nullopt, false);
    g.manager->waitForDisk();
    EXPECT_FALSE(g.manager->isArmed());
    EXPECT_EQ(g.manager->watchdogPid(), 0);
    EXPECT_FALSE(QFile::exists(g.manager->sentinelPath()));
    EXPECT_EQ(g.recoveryLines(), QStringList{"WARN Crash guard not armed: the application is ending"});
}

// Runs only inside the children started by the test below, which ask for it
// by name: a guard that lives as long as the process (as the shared one
// does) armed and disarmed over and over, the last disarm just before the
// process ends normally.
TEST(CrashGuardChild, DISABLED_ArmAndDisarmUntilTheEnd)
{
    const QString folder = qEnvironmentVariable("CORVALLET_DISARM_CHILD_FOLDER");
    ASSERT_FALSE(folder.isEmpty())
        << "runs only as the child of CrashRecoveryManager.AGuardDisarmedJustBeforeTheEndLeavesNoWatchdog, which "
           "gives it the guard's folder";
    CrashRecoveryManager::Environment env;
    env.folder = folder;
    env.log = new AppLogManager(folder + QStringLiteral("/Logs"));
    env.relaunchProgram = QStringLiteral("/usr/bin/touch");
    env.relaunchArguments = {qEnvironmentVariable("CORVALLET_DISARM_CHILD_MARKER")};
    auto* guard = new CrashRecoveryManager(env);  // never destroyed, as the shared guard
    for (int i = 0; i < 20; ++i) {
        guard->arm(std::nullopt, false);
        guard->disarm();
    }
    EXPECT_FALSE(guard->isArmed());
}

// A guard disarmed just before the process ends leaves no watchdog behind
// to start the program again (a test program relaunched that way holds its
// runner's output open, and the run never ends).
TEST(CrashRecoveryManager, AGuardDisarmedJustBeforeTheEndLeavesNoWatchdog)
{
    const QString folder = test::makeTempDir(QStringLiteral("disarmed-at-end"));
    constexpr int children = 4;
    for (int i = 0; i < children; ++i) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVALLET_DISARM_CHILD_FOLDER"), folder);
        environment.insert(QStringLiteral("CORVALLET_DISARM_CHILD_MARKER"),
                           folder + QStringLiteral("/relaunched-%1").arg(i));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=CrashGuardChild.DISABLED_ArmAndDisarmUntilTheEnd")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
    // A watchdog left running would start the "application" (touch) once
    // its process is gone: wait until none names the folder, then look.
    const QString named = folder + QStringLiteral("/relaunched-");
    EXPECT_TRUE(test::waitUntil([&] { return processesNaming(named).isEmpty(); }, std::chrono::seconds(60)))
        << processesNaming(named).join(QLatin1Char('\n')).toStdString();
    const QStringList relaunched = QDir(folder).entryList({QStringLiteral("relaunched-*")}, QDir::Files);
    EXPECT_TRUE(relaunched.isEmpty()) << relaunched.join(QLatin1Char(' ')).toStdString();
}

TEST(CrashRecoveryManager, SentinelRoundTripAndDecodeRules)
{
    CrashRecoveryManager::Sentinel s;
    s.projectPath = QStringLiteral("/shows/Hamlet.qvshow");
    s.startedAt = kNow;
    s.pid = 4242;
    s.processStart = 123456789;
    s.bootId = QStringLiteral("0e9a3b8c-5f7d-4c2e-9d41-6b2f8a1c7e30");
    s.wasRecoveryTake = true;
    s.lastHeartbeat = kNow.addSecs(10);
    const QByteArray bytes = s.encode();
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("startedAt")).toDouble(), secondsSince2001(kNow));
    const auto back = CrashRecoveryManager::Sentinel::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->projectPath, s.projectPath);
    EXPECT_EQ(back->startedAt, s.startedAt);
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->processStart, 123456789u);
    EXPECT_EQ(back->bootId, s.bootId);
    EXPECT_TRUE(back->wasRecoveryTake);
    EXPECT_EQ(back->lastHeartbeat, s.lastHeartbeat);

    CrashRecoveryManager::Sentinel bare;
    bare.startedAt = kNow;
    const QJsonObject bareObject = QJsonDocument::fromJson(bare.encode()).object();
    EXPECT_FALSE(bareObject.contains(QStringLiteral("projectPath")));
    EXPECT_FALSE(bareObject.contains(QStringLiteral("lastHeartbeat")));
    EXPECT_FALSE(bareObject.contains(QStringLiteral("processStart")));
    EXPECT_FALSE(bareObject.contains(QStringLiteral("bootId")));

    for (const char* bad : {"{}", "not json", R"({"startedAt":1,"pid":"7","wasRecoveryTake":false})",
                            R"({"startedAt":1,"wasRecoveryTake":false})", R"({"startedAt":1,"pid":3000000000,"wasRecoveryTake":false})",
                            R"({"startedAt":1,"pid":7,"processStart":-5,"wasRecoveryTake":false})"})
        EXPECT_FALSE(CrashRecoveryManager::Sentinel::decode(bad)) << bad;
    EXPECT_TRUE(CrashRecoveryManager::Sentinel::decode(R"({"startedAt":1,"pid":7,"wasRecoveryTake":false,"extra":[1]})"));

    // Whether a take was recording: written always, and absent (a sentinel
    // an earlier version wrote, only ever while a take recorded) it was.
    EXPECT_EQ(object.value(QStringLiteral("recording")), QJsonValue(true));
    EXPECT_TRUE(back->recording);
    CrashRecoveryManager::Sentinel idle = s;
    idle.recording = false;
    const auto idleBack = CrashRecoveryManager::Sentinel::decode(idle.encode());
    ASSERT_TRUE(idleBack);
    EXPECT_FALSE(idleBack->recording);
    const auto older = CrashRecoveryManager::Sentinel::decode(R"({"startedAt":1,"pid":7,"wasRecoveryTake":false})");
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->recording);
    // An earlier version wrote no start time: none is known.
    EXPECT_EQ(older->processStart, 0u);
    EXPECT_TRUE(older->bootId.isEmpty());
}

// A guard kept armed only for a movie still unfinished after its take's
// stop says on disk that no take records, so the next launch recovers but
// starts nothing; the next take's arm says a take records again.
TEST(CrashRecoveryManager, AGuardKeptForAnUnfinishedMovieSaysNoTakeRecordsUntilATakeArmsIt)
{
    Guard g;
    const auto onDisk = [&] {
        g.manager->waitForDisk();
        QFile f(g.manager->sentinelPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return CrashRecoveryManager::Sentinel::decode(f.readAll());
    };
    // The take started by the automatic re-arm.
    g.manager->arm(std::nullopt, true, QStringLiteral("/drive A/A.mp4"));
    EXPECT_TRUE(g.manager->isTakeRecording());
    ASSERT_TRUE(onDisk());
    EXPECT_TRUE(onDisk()->recording);
    EXPECT_TRUE(onDisk()->wasRecoveryTake);
    EXPECT_EQ(onDisk()->take, QStringLiteral("/drive A/A.mp4"));

    g.now = kNow.addSecs(30);
    g.manager->keepForUnfinishedMovies(QStringLiteral("A.mp4 not finished yet"));
    EXPECT_TRUE(g.manager->isArmed());
    EXPECT_FALSE(g.manager->isTakeRecording());
    ASSERT_TRUE(onDisk());
    EXPECT_FALSE(onDisk()->recording);
    EXPECT_EQ(onDisk()->lastHeartbeat, kNow.addSecs(30));
    // The heartbeat keeps it so.
    g.now = kNow.addSecs(35);
    g.manager->heartbeat();
    EXPECT_FALSE(onDisk()->recording);

    // The next take, its own: the guard's start and mark are its.
    g.now = kNow.addSecs(40);
    g.manager->arm(QUrl::fromLocalFile(QStringLiteral("/shows/B.qvshow")), false, QStringLiteral("/drive B/B.mp4"));
    EXPECT_TRUE(g.manager->isTakeRecording());
    EXPECT_EQ(onDisk()->take, QStringLiteral("/drive B/B.mp4"));
    EXPECT_TRUE(onDisk()->recording);
    EXPECT_EQ(onDisk()->startedAt, kNow.addSecs(40));
    EXPECT_FALSE(onDisk()->wasRecoveryTake);
    EXPECT_EQ(onDisk()->projectPath, QStringLiteral("/shows/B.qvshow"));
    g.manager->keepForUnfinishedMovies(QStringLiteral("B.mp4 not finished yet"));
    EXPECT_FALSE(onDisk()->recording);
    EXPECT_TRUE(g.recoveryLines().contains(QStringLiteral("INFO Crash guard kept armed: A.mp4 not finished yet")));

    // As the next launch finds it (written as a process that has gone):
    // recovered, nothing started again.
    std::optional<CrashRecoveryManager::Sentinel> left = onDisk();
    ASSERT_TRUE(left);
    left->pid = qint32(deadPid());
    Guard next;
    next.writeSentinel(left->encode());
    const std::optional<CrashRecoveryManager::Recovery> recovery = next.manager->detectPreviousCrash();
    ASSERT_TRUE(recovery);
    EXPECT_FALSE(recovery->wasRecording);
    EXPECT_FALSE(recovery->shouldAutoRearm);
    EXPECT_EQ(recovery->take, QStringLiteral("/drive B/B.mp4"));
    ASSERT_EQ(next.recoveryLines().size(), 1);
    EXPECT_TRUE(next.recoveryLines().first().startsWith(
        QStringLiteral("WARN Previous instance died with no take recording, a movie unfinished (the last take "
                       "recorded: /drive B/B.mp4) (")))
        << next.recoveryLines().first().toStdString();
    EXPECT_TRUE(next.recoveryLines().first().endsWith(QStringLiteral("auto re-arm: false")));

    // Killed while B records again: the relaunch names it as the take that
    // was recording.
    left->recording = true;
    Guard recording;
    recording.writeSentinel(left->encode());
    const std::optional<CrashRecoveryManager::Recovery> again = recording.manager->detectPreviousCrash();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->wasRecording);
    EXPECT_EQ(again->take, QStringLiteral("/drive B/B.mp4"));
    ASSERT_EQ(recording.recoveryLines().size(), 1);
    EXPECT_TRUE(recording.recoveryLines().first().startsWith(
        QStringLiteral("WARN Previous instance died mid-recording /drive B/B.mp4 (")))
        << recording.recoveryLines().first().toStdString();
}

TEST(CrashRecoveryManager, DetectionTable)
{
    struct Case {
        const char* name;
        std::optional<double> heartbeatAge;  // seconds before detection
        double startedAge;
        bool recoveryTake;
        bool withProject;
        bool expectAutoRearm;
        double expectAge;
        // Left by a quit while a take's movie was unfinished.
        bool unfinishedAtQuit = false;
        // Whether a take was recording (false: kept for an unfinished movie).
        bool recording = true;
    };
    const Case cases[] = {
        {"599 s", 599, 700, false, true, true, 599},
        {"600 s", 600, 700, false, true, false, 600},
        {"recovery take", 1, 5, true, true, false, 1},
        {"no heartbeat", std::nullopt, 30.5, false, false, true, 30.5},
        {"quit with the take unfinished", 1, 5, false, true, false, 1, true},
        {"no take recording, a movie unfinished", 1, 5, false, true, false, 1, false, false},
    };
    for (const Case& c : cases) {
        Guard g;
        CrashRecoveryManager::Sentinel s;
        if (c.withProject)
            s.projectPath = QStringLiteral("/shows/My Show.qvshow");
        s.startedAt = kNow.addMSecs(qint64(-c.startedAge * 1000));
        if (c.heartbeatAge)
            s.lastHeartbeat = kNow.addMSecs(qint64(-*c.heartbeatAge * 1000));
        s.pid = qint32(deadPid());
        s.wasRecoveryTake = c.recoveryTake;
        s.unfinishedAtQuit = c.unfinishedAtQuit;
        s.recording = c.recording;
        g.writeSentinel(s.encode());

        const auto recovery = g.manager->detectPreviousCrash();
        ASSERT_TRUE(recovery) << c.name;
        EXPECT_EQ(recovery->shouldAutoRearm, c.expectAutoRearm) << c.name;
        EXPECT_EQ(recovery->unfinishedAtQuit, c.unfinishedAtQuit) << c.name;
        EXPECT_EQ(recovery->wasRecording, c.recording) << c.name;
        EXPECT_DOUBLE_EQ(recovery->ageSeconds, c.expectAge) << c.name;
        EXPECT_EQ(recovery->projectURL.has_value(), c.withProject) << c.name;
        if (c.withProject) {
            EXPECT_EQ(recovery->projectURL->toLocalFile(), QStringLiteral("/shows/My Show.qvshow"));
        }
        EXPECT_FALSE(QFile::exists(g.manager->sentinelPath())) << c.name;
        EXPECT_FALSE(g.manager->detectPreviousCrash()) << c.name;  // reported once
        ASSERT_EQ(g.telemetry.size(), 1);
        EXPECT_TRUE(g.telemetry[0].startsWith(c.recording
                                                  ? QStringLiteral("warning|recovery|Previous instance died mid-recording (")
                                                  : QStringLiteral("warning|recovery|Previous instance died with no take "
                                                                   "recording, a movie unfinished (")))
            << g.telemetry[0].toStdString();
    }

    Guard g;
    CrashRecoveryManager::Sentinel s;
    s.startedAt = kNow.addSecs(-700);
    s.lastHeartbeat = kNow.addMSecs(-12900);
    s.pid = qint32(deadPid());
    s.wasRecoveryTake = false;
    g.writeSentinel(s.encode());
    ASSERT_TRUE(g.manager->detectPreviousCrash());
    EXPECT_EQ(g.recoveryLines(),
              QStringList{QStringLiteral("WARN Previous instance died mid-recording (last heartbeat 12s ago, take started "
                                         "700s ago, recovery take: false), auto re-arm: true")});
}

TEST(CrashRecoveryManager, LiveInstanceOrDamagedFileGivesNoRecovery)
{
    Guard g;
    CrashRecoveryManager::Sentinel s;
    s.startedAt = kNow;
    s.pid = qint32(QCoreApplication::applicationPid());  // this very program is running
    g.writeSentinel(s.encode());
    EXPECT_FALSE(g.manager->detectPreviousCrash());
    EXPECT_FALSE(QFile::exists(g.manager->sentinelPath()));  // consumed anyway

    g.writeSentinel("{\"startedAt\": oops");
    EXPECT_FALSE(g.manager->detectPreviousCrash());
    EXPECT_TRUE(QFile::exists(g.manager->sentinelPath()));  // left where it is
    // and said: whether the last run died mid-recording is not known.
    g.log.flush();
    test::processEvents();
    bool said = false;
    for (const AppLogEntry& e : g.log.entries())
        said = said
               || (e.category == QStringLiteral("recovery") && e.message.contains(QStringLiteral("could not be read"))
                   && e.message.contains(g.manager->sentinelPath()));
    EXPECT_TRUE(said) << "a torn crash record is taken for no crash, unsaid";

    // Written in another boot: whatever has its number now, even this very
    // program started at the same tick, is not its instance.
    s.processStart = processlook::taskStat("/proc/self/stat").startTime;
    s.bootId = QStringLiteral("0e9a3b8c-5f7d-4c2e-9d41-6b2f8a1c7e30");
    g.writeSentinel(s.encode());
    EXPECT_TRUE(g.manager->detectPreviousCrash());
    s.bootId = QString::fromLatin1(processlook::readProc("/proc/sys/kernel/random/boot_id").trimmed());
    g.writeSentinel(s.encode());
    EXPECT_FALSE(g.manager->detectPreviousCrash());
    s.processStart = 0;
    s.bootId.clear();

    // An id reused by another program after a restart does not hide the crash.
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    s.pid = qint32(other.processId());
    g.writeSentinel(s.encode());
    EXPECT_TRUE(g.manager->detectPreviousCrash());
    other.kill();
    other.waitForFinished();
}

// The instance that wrote the sentinel was killed and another process of
// this same program has its number now (a suite of test programs, or a
// restart of the computer): the sentinel's start time tells them apart, so
// the take is recovered. A sentinel without a start time (an earlier version
// wrote none) still counts the number's process as the instance, and the
// instance itself, still running, is no crash. In a PID namespace of its
// own, where nothing else takes the number before it is handed on.
TEST(CrashRecoveryManager, AnotherProcessOfTheProgramGivenTheKilledInstancesNumberHidesNoCrash)
{
    CORVALLET_RUN_IN_PRIVATE_PIDS();
    pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;)
            ::pause();
    }
    const qulonglong killedStart = processlook::taskStat("/proc/" + QByteArray::number(killed) + "/stat").startTime;
    ASSERT_GT(killedStart, 0u);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
    // Started in a later tick, as a process given the number again is.
    ASSERT_TRUE(test::waitForTickAfter(killedStart));
    test::ProcessWithNumber later(killed);
    ASSERT_TRUE(later.error().isEmpty()) << later.error().toStdString();
    const qulonglong laterStart = processlook::taskStat("/proc/" + QByteArray::number(killed) + "/stat").startTime;
    ASSERT_GT(laterStart, killedStart);

    struct Case {
        const char* name;
        qulonglong processStart;
        bool crash;
    };
    const Case cases[] = {
        {"the killed instance's start", killedStart, true},
        {"no start (an earlier version's sentinel)", 0, false},
        {"the running process's own start", laterStart, false},
    };
    for (const Case& c : cases) {
        Guard g;
        CrashRecoveryManager::Sentinel s;
        s.startedAt = kNow.addSecs(-30);
        s.lastHeartbeat = kNow.addSecs(-2);
        s.pid = qint32(killed);
        s.processStart = c.processStart;
        g.writeSentinel(s.encode());
        const std::optional<CrashRecoveryManager::Recovery> recovery = g.manager->detectPreviousCrash();
        EXPECT_EQ(recovery.has_value(), c.crash) << c.name << ": " << g.recoveryLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFile::exists(g.manager->sentinelPath())) << c.name;
    }
}

// A watchdog ended by another hand leaves its number free: a later process
// given that number is never sent the guard's end at its disarm. In a PID
// namespace of its own, where nothing else takes the number before it is
// handed on; every process it starts ends with it.
TEST(CrashRecoveryManager, ADisarmSendsNothingToALaterProcessGivenTheGoneWatchdogsNumber)
{
    CORVALLET_RUN_IN_PRIVATE_PIDS();
    Guard g;
    g.manager->arm(std::nullopt, false);
    g.manager->waitForDisk();
    const qint64 watchdog = g.manager->watchdogPid();
    ASSERT_GT(watchdog, 0);
    const qulonglong watchdogStart =
        processlook::taskStat("/proc/" + QByteArray::number(watchdog) + "/stat").startTime;
    ASSERT_GT(watchdogStart, 0u);
    // Ended with its loop's sleep: the number stays taken while any process
    // of the group it leads is left, a zombie too.
    ASSERT_EQ(::getpgid(pid_t(watchdog)), pid_t(watchdog));
    ASSERT_EQ(::kill(-pid_t(watchdog), SIGKILL), 0);
    // Their remains are this process's to reap (the namespace's first
    // process takes in every orphan), unless the watchdog's own waiter
    // reaped it first.
    ASSERT_TRUE(test::waitUntil([&] {
        while (::waitpid(-pid_t(watchdog), nullptr, WNOHANG) > 0) {
        }
        return isGone(watchdog) && ::waitpid(-pid_t(watchdog), nullptr, WNOHANG) < 0 && errno == ECHILD
            && !QFile::exists(QStringLiteral("/proc/%1").arg(watchdog));
    }));

    // A later process started within the watchdog's own tick would have
    // its start time and be taken for it: one given its number starts in a
    // later tick, as here.
    ASSERT_TRUE(test::waitForTickAfter(watchdogStart));
    test::ProcessWithNumber later{pid_t(watchdog)};
    ASSERT_TRUE(later.error().isEmpty()) << later.error().toStdString();

    g.manager->disarm();
    // The end is sent on the guard's watchdog queue, before this returns.
    g.manager->waitForDisk();
    QFile status(QStringLiteral("/proc/%1/status").arg(later.pid()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    qulonglong pending = 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
    EXPECT_EQ(pending & (1ULL << (SIGTERM - 1)), 0u) << "the later process was sent the watchdog's end";
}

// The instance was killed while one of its threads waited on a folder that
// does not answer (the fusefat daemon stopped): it stays in the kernel, its
// number taken, until the folder answers. It runs none of its code again, so
// the next launch recovers its take at once, not once the folder is back.
TEST(CrashRecoveryManager, AnInstanceKilledWhileItsFolderHangsIsRecoveredWhileItIsStillEnding)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::DyingProcess last(test::fatDriveFolder() + QStringLiteral("/movie.mov"));
    ASSERT_TRUE(last.started());
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    daemon.stop();
    ASSERT_TRUE(last.closeTheDrivesFile());
    ASSERT_TRUE(last.killAndWaitUntilStuck());

    Guard g;
    CrashRecoveryManager::Sentinel s;
    s.startedAt = kNow.addSecs(-30);
    s.lastHeartbeat = kNow.addSecs(-2);
    s.pid = qint32(last.pid());
    g.writeSentinel(s.encode());
    const std::optional<CrashRecoveryManager::Recovery> recovery = g.manager->detectPreviousCrash();
    ASSERT_TRUE(recovery) << g.recoveryLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(recovery->shouldAutoRearm);
    EXPECT_TRUE(recovery->wasRecording);
    // Still ending: the folder has not answered.
    EXPECT_EQ(::waitpid(last.pid(), nullptr, WNOHANG), 0);

    daemon.resume();
    EXPECT_TRUE(last.reap());
}

TEST(CrashRecoveryManager, ArmHeartbeatDisarm)
{
    Guard g;
    g.manager->disarm();  // not armed: logs, deletes nothing, starts nothing
    EXPECT_EQ(g.manager->watchdogPid(), 0);

    g.manager->arm(QUrl::fromLocalFile(QStringLiteral("/shows/A.qvshow")), true);
    // The watchdog starts on the guard's watchdog queue.
    g.manager->waitForDisk();
    const qint64 firstWatchdog = g.manager->watchdogPid();
    ASSERT_GT(firstWatchdog, 0);
    auto onDisk = [&] {
        g.manager->waitForDisk();
        QFile f(g.manager->sentinelPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return CrashRecoveryManager::Sentinel::decode(f.readAll());
    };
    auto s = onDisk();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->projectPath, QStringLiteral("/shows/A.qvshow"));
    EXPECT_EQ(s->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(s->processStart, processlook::taskStat("/proc/self/stat").startTime);
    EXPECT_NE(s->processStart, 0u);
    EXPECT_EQ(s->bootId, QString::fromLatin1(processlook::readProc("/proc/sys/kernel/random/boot_id").trimmed()));
    EXPECT_FALSE(s->bootId.isEmpty());
    EXPECT_TRUE(s->wasRecoveryTake);
    EXPECT_EQ(s->lastHeartbeat, kNow);

    g.now = kNow.addSecs(5);
    g.manager->heartbeat();
    EXPECT_EQ(onDisk()->lastHeartbeat, kNow.addSecs(5));

    // A re-arm without the flag keeps the mark and replaces the watchdog.
    g.manager->arm(std::nullopt, false);
    s = onDisk();
    EXPECT_TRUE(s->wasRecoveryTake);
    EXPECT_FALSE(s->projectPath);
    const qint64 secondWatchdog = g.manager->watchdogPid();
    EXPECT_NE(secondWatchdog, firstWatchdog);
    EXPECT_TRUE(test::waitUntil([&] { return isGone(firstWatchdog); }));
    EXPECT_FALSE(isGone(secondWatchdog));

    g.manager->disarm();
    g.manager->waitForDisk();
    EXPECT_FALSE(QFile::exists(g.manager->sentinelPath()));
    EXPECT_EQ(g.manager->watchdogPid(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return isGone(secondWatchdog); }));
    g.manager->heartbeat();  // disarmed: writes nothing
    g.manager->waitForDisk();
    EXPECT_FALSE(QFile::exists(g.manager->sentinelPath()));

    EXPECT_EQ(g.recoveryLines(),
              (QStringList{"INFO Crash guard disarmed (clean stop)", "INFO Crash guard armed (recovery take: true)",
                           "INFO Crash guard armed (recovery take: false)", "INFO Crash guard disarmed (clean stop)"}));
}

// A quit while a take is unfinished leaves the sentinel, marked so, with
// neither a heartbeat nor a relaunch watchdog.
TEST(CrashRecoveryManager, AGuardLeftForTheNextLaunchKeepsItsSentinelAndEndsItsWatchdog)
{
    Guard g;
    g.manager->arm(std::nullopt, false);
    g.manager->waitForDisk();
    const qint64 watchdog = g.manager->watchdogPid();
    ASSERT_GT(watchdog, 0);
    g.now = kNow.addSecs(40);
    g.manager->leaveForNextLaunch(QStringLiteral("A.mp4 not finished at the quit"));
    g.manager->waitForDisk();
    EXPECT_EQ(g.manager->watchdogPid(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return isGone(watchdog); }));
    QFile f(g.manager->sentinelPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::optional<CrashRecoveryManager::Sentinel> left = CrashRecoveryManager::Sentinel::decode(f.readAll());
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->unfinishedAtQuit);
    EXPECT_EQ(left->lastHeartbeat, kNow.addSecs(40));
    EXPECT_TRUE(g.recoveryLines().contains(
        QStringLiteral("WARN Crash guard left for the next launch: A.mp4 not finished at the quit")));
}

// Runs only inside the child started by the test below: arms the guard in
// the given folder, says so, and waits to be killed.
// In a test program "the application" the guard relaunches is the test
// program itself, started with no arguments once a test's process with a
// take is killed (by its test or a timeout): it runs no test in the
// background, it ends.
TEST(CrashRecoveryManager, ATestProgramTheGuardRelaunchesRunsNoTest)
{
    QProcess relaunched;
    relaunched.setProcessChannelMode(QProcess::MergedChannels);
    relaunched.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(relaunched.waitForStarted());
    const bool ended = relaunched.waitForFinished(60000);
    if (!ended) {
        relaunched.kill();
        relaunched.waitForFinished();
    }
    const QString output = QString::fromUtf8(relaunched.readAll());
    ASSERT_TRUE(ended) << output.left(2000).toStdString();
    EXPECT_EQ(relaunched.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relaunched.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("a crash guard's relaunch): no tests run"))) << output.left(2000).toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[==========]"))) << output.left(2000).toStdString();
}

namespace {

// A child's last step: says it is ready (a file in `folder`) and waits for
// its parent's SIGKILL.
void waitToBeKilled(const QString& folder)
{
    QFile ready(folder + QStringLiteral("/child-ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    test::waitUntil([] { return false; }, std::chrono::seconds(120));
    FAIL() << "was not killed";
}

// Runs the child test `name` of this program with `environment`, and kills
// it with SIGKILL once it is ready in `folder`.
void runAndKillChild(QProcess& child, const QString& name, const QProcessEnvironment& environment, const QString& folder)
{
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(folder + QStringLiteral("/child-ready")); },
                                std::chrono::seconds(60)));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
}

}  // namespace

// Runs only as the child of the test below, which asks for it by name and
// kills it.
TEST(CrashGuardChild, DISABLED_ArmAndWaitForKill)
{
    const QString folder = qEnvironmentVariable("CORVALLET_CRASH_CHILD_FOLDER");
    ASSERT_FALSE(folder.isEmpty())
        << "runs only as the child of CrashRecoveryManager.KilledTakeIsReportedAndRelaunched, which gives it the "
           "guard's folder";
    CrashRecoveryManager::Environment env;
    env.folder = folder;
    env.relaunchProgram = QStringLiteral("/usr/bin/touch");
    env.relaunchArguments = {qEnvironmentVariable("CORVALLET_CRASH_CHILD_MARKER")};
    CrashRecoveryManager guard(env);
    guard.arm(QUrl::fromLocalFile(qEnvironmentVariable("CORVALLET_CRASH_CHILD_PROJECT")), false);
    guard.waitForDisk();
    waitToBeKilled(folder);
}

// A rename's end names the take's new name, or its old one when the move
// failed; once a later take armed the guard, the older take's rename ends
// without naming it.
TEST(CrashRecoveryManager, ARenamesEndNamesTheTakeItMovedAndNoLaterOne)
{
    struct Row {
        const char* name;
        bool landed;
        bool laterTake;
        const char* named;
    };
    for (const Row& row : {Row{"landed", true, false, "/takes/Show 1_Act1.mp4"},
                           Row{"failed", false, false, "/takes/Show 1.mp4"},
                           Row{"a later take armed since", true, true, "/takes/Show 2.mp4"}}) {
        SCOPED_TRACE(row.name);
        Guard g;
        g.manager->arm(std::nullopt, false, QStringLiteral("/takes/Show 1.mp4"));
        g.manager->keepForUnfinishedMovies(QStringLiteral("stopped"));
        (void)g.manager->takeMoving(QStringLiteral("/takes/Show 1.mp4"), QStringLiteral("/takes/Show 1_Act1.mp4"));
        if (row.laterTake)
            g.manager->arm(std::nullopt, false, QStringLiteral("/takes/Show 2.mp4"));
        g.manager->takeMoved(QStringLiteral("/takes/Show 1.mp4"), QStringLiteral("/takes/Show 1_Act1.mp4"), row.landed);
        g.manager->waitForDisk();
        QFile file(g.manager->sentinelPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<CrashRecoveryManager::Sentinel> written = CrashRecoveryManager::Sentinel::decode(file.readAll());
        ASSERT_TRUE(written);
        EXPECT_EQ(written->take, std::make_optional(QString::fromLatin1(row.named)));
        EXPECT_FALSE(written->takeBefore.has_value());
        g.manager->disarm();
        g.manager->waitForDisk();
    }
}

// A take renamed as it ends waits for the guard's record only when the
// guard names it: a take the guard no longer names (a later take armed it,
// or it was let go) has nothing to wait for, and its rename is not told the
// record was late.
TEST(CrashRecoveryManager, ARenameWaitsForTheGuardOnlyWhenTheGuardNamesTheTake)
{
    struct Row {
        const char* name;
        std::optional<QString> armedFor;  // none: the guard is not armed
        bool waits;
    };
    for (const Row& row : {Row{"the guard names the take", QStringLiteral("/takes/Show 1.mp4"), true},
                           Row{"a later take armed it", QStringLiteral("/takes/Show 2.mp4"), false},
                           Row{"the guard was let go", std::nullopt, false}}) {
        SCOPED_TRACE(row.name);
        Guard g;
        if (row.armedFor)
            g.manager->arm(std::nullopt, false, *row.armedFor);
        const std::function<bool(std::chrono::milliseconds)> written =
            g.manager->takeMoving(QStringLiteral("/takes/Show 1.mp4"), QStringLiteral("/takes/Show 1_Act1.mp4"));
        EXPECT_EQ(bool(written), row.waits);
        if (written)
            EXPECT_TRUE(written(std::chrono::seconds(30)));
        g.manager->disarm();
        g.manager->waitForDisk();
    }
}

// Runs only as the child of the test below: arms the guard for a take's
// movie, starts renaming it as a take ending does, and waits to be killed
// before or after the file moved (CORVALLET_CRASH_CHILD_RENAME), before the
// guard is told the move is done.
TEST(CrashGuardChild, DISABLED_RenameTheTakeAndWaitForKill)
{
    const QString folder = qEnvironmentVariable("CORVALLET_CRASH_CHILD_FOLDER");
    ASSERT_FALSE(folder.isEmpty())
        << "runs only as the child of CrashRecoveryManager.AKillAsTheTakeIsRenamedLeavesThePathItHas";
    const QString from = folder + QStringLiteral("/Show 1.mp4");
    const QString to = folder + QStringLiteral("/Show 1_Act1.mp4");
    CrashRecoveryManager::Environment env;
    env.folder = folder;
    env.relaunchProgram = QStringLiteral("/bin/true");
    CrashRecoveryManager guard(env);
    guard.arm(std::nullopt, false, from);
    guard.keepForUnfinishedMovies(QStringLiteral("stopped"));
    const std::function<bool(std::chrono::milliseconds)> written = guard.takeMoving(from, to);
    ASSERT_TRUE(written(std::chrono::seconds(30)));
    if (qEnvironmentVariable("CORVALLET_CRASH_CHILD_RENAME") == QStringLiteral("1"))
        ASSERT_EQ(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    waitToBeKilled(folder);
}

// A take renamed as it ends (its act's name) while the guard names it: a
// SIGKILL between the file's move and the guard's next write, or just
// before the move, leaves a record naming the path the take has, and the
// relaunch says it.
TEST(CrashRecoveryManager, AKillAsTheTakeIsRenamedLeavesThePathItHas)
{
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "killed once the movie moved" : "killed before it moved");
        const QString folder = test::makeTempDir(QStringLiteral("killed-rename"));
        const QString from = folder + QStringLiteral("/Show 1.mp4");
        const QString to = folder + QStringLiteral("/Show 1_Act1.mp4");
        {
            QFile movie(from);
            ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
            movie.write("movie");
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVALLET_CRASH_CHILD_FOLDER"), folder);
        environment.insert(QStringLiteral("CORVALLET_CRASH_CHILD_RENAME"), renamed ? QStringLiteral("1") : QStringLiteral("0"));
        ASSERT_NO_FATAL_FAILURE(runAndKillChild(
            child, QStringLiteral("CrashGuardChild.DISABLED_RenameTheTakeAndWaitForKill"), environment, folder));
        const QString where = renamed ? to : from;
        ASSERT_TRUE(QFile::exists(where));

        AppLogManager log{folder + QStringLiteral("/Logs")};
        CrashRecoveryManager::Environment env;
        env.folder = folder;
        env.log = &log;
        env.telemetry = [](const QString&, const QString&, const QString&) {};
        CrashRecoveryManager next(env);
        const auto recovery = next.detectPreviousCrash();
        ASSERT_TRUE(recovery);
        EXPECT_FALSE(recovery->wasRecording);
        const QStringList named{recovery->take.value_or(QString()), recovery->takeBefore.value_or(QString())};
        EXPECT_TRUE(named.contains(where)) << named.join(QStringLiteral(" | ")).toStdString();
        log.flush();
        test::processEvents();
        bool said = false;
        for (const AppLogEntry& e : log.entries())
            said = said || (e.category == QStringLiteral("recovery") && e.message.contains(where));
        EXPECT_TRUE(said) << "the relaunch does not name " << where.toStdString();
    }
}

TEST(CrashRecoveryManager, KilledTakeIsReportedAndRelaunched)
{
    const QString folder = test::makeTempDir(QStringLiteral("killed"));
    // Shell syntax in the paths must stay plain text.
    const QString marker = folder + QStringLiteral("/relaunched \"$(touch INJECTED)\"; touch INJECTED2 'x`touch INJECTED3`");
    const QString project = folder + QStringLiteral("/Show $(touch INJECTED4).qvshow");

    QProcess child;
    child.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVALLET_CRASH_CHILD_FOLDER"), folder);
    environment.insert(QStringLiteral("CORVALLET_CRASH_CHILD_MARKER"), marker);
    environment.insert(QStringLiteral("CORVALLET_CRASH_CHILD_PROJECT"), project);
    ASSERT_NO_FATAL_FAILURE(
        runAndKillChild(child, QStringLiteral("CrashGuardChild.DISABLED_ArmAndWaitForKill"), environment, folder));

    // The watchdog starts the "application" again once the take's process is gone.
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(20)));

    CrashRecoveryManager::Environment env;
    env.folder = folder;
    QStringList telemetry;
    env.telemetry = [&](const QString& kind, const QString&, const QString&) { telemetry.append(kind); };
    CrashRecoveryManager next(env);
    const auto recovery = next.detectPreviousCrash();
    ASSERT_TRUE(recovery);
    ASSERT_TRUE(recovery->projectURL);
    EXPECT_EQ(recovery->projectURL->toLocalFile(), project);
    EXPECT_TRUE(recovery->shouldAutoRearm);
    EXPECT_LT(recovery->ageSeconds, 600);
    EXPECT_FALSE(next.detectPreviousCrash());
    EXPECT_EQ(telemetry, QStringList{QStringLiteral("warning")});

    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& name : files)
        EXPECT_FALSE(name.startsWith(QStringLiteral("INJECTED"))) << name.toStdString();
}

}  // namespace CrashRecoveryManagerTest_cpp
