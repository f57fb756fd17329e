#include "appstate/CrashRecoveryManager.h"

#include "foundation/LeftBehindWork.h"

#include "log/AppLogManager.h"
#include "shared-client/TelemetrySink.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/ChildProcess.h"
#include "foundation/Json.h"
#include "foundation/MainThread.h"
#include "foundation/ProcessLook.h"
#include "foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QJsonObject>
#include <QSemaphore>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <set>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace corvallet {

namespace {
const QString kSentinelName = QStringLiteral("recording-in-progress.json");

// The relaunch loop. The process id and the command come in as positional
// parameters and are never parsed as shell text, so no path can run commands.
const QString kWatchdogScript = QStringLiteral(
    "pid=$1; shift; "
    "while /bin/kill -0 \"$pid\" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' \"/proc/$pid/status\" 2>/dev/null; "
    "do /bin/sleep 2; done; "
    "exec \"$@\"");

void recordCrashTelemetry(const QString& kind, const QString& category, const QString& message)
{
    CorvalletKit::TelemetrySink::shared().record(kind, category, message);
}

QString trueFalseText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The guards alive now (main thread only), closed when the application object goes.
std::set<CrashRecoveryManager*>& liveGuards()
{
    static std::set<CrashRecoveryManager*> guards;
    return guards;
}

// This process's start, read once (it never changes).
qulonglong ownProcessStart()
{
    static const qulonglong start = processlook::taskStat(QByteArrayLiteral("/proc/self/stat")).startTime;
    return start;
}

// This boot's id, read once.
QString thisBootId()
{
    static const QString id =
        QString::fromLatin1(processlook::readProc(QByteArrayLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
    return id;
}

void closeLiveGuards()
{
    for (CrashRecoveryManager* guard : std::set<CrashRecoveryManager*>(liveGuards()))
        guard->close();
}

}  // namespace

QByteArray CrashRecoveryManager::Sentinel::encode() const
{
    QJsonObject object;
    if (projectPath)
        object.insert(QStringLiteral("projectPath"), *projectPath);
    object.insert(QStringLiteral("startedAt"), secondsSince2001(startedAt));
    object.insert(QStringLiteral("pid"), pid);
    if (processStart != 0)
        object.insert(QStringLiteral("processStart"), qint64(processStart));
    if (!bootId.isEmpty())
        object.insert(QStringLiteral("bootId"), bootId);
    object.insert(QStringLiteral("wasRecoveryTake"), wasRecoveryTake);
    if (lastHeartbeat)
        object.insert(QStringLiteral("lastHeartbeat"), secondsSince2001(*lastHeartbeat));
    if (unfinishedAtQuit)
        object.insert(QStringLiteral("unfinishedAtQuit"), true);
    object.insert(QStringLiteral("recording"), recording);
    if (take)
        object.insert(QStringLiteral("take"), *take);
    if (takeBefore)
        object.insert(QStringLiteral("takeBefore"), *takeBefore);
    return jsonCompact(object);
}

std::optional<CrashRecoveryManager::Sentinel> CrashRecoveryManager::Sentinel::decode(const QByteArray& bytes)
{
    const Expected<QJsonObject> object = parseJsonObject(bytes);
    if (!object)
        return std::nullopt;
    JsonReader reader(*object);
    for (const char16_t* required : {u"startedAt", u"pid", u"wasRecoveryTake"}) {
        if (!reader.contains(QStringView(required)))
            return std::nullopt;
    }
    Sentinel sentinel;
    sentinel.projectPath = reader.optionalString(u"projectPath");
    sentinel.startedAt = reader.date2001(u"startedAt");
    const std::optional<qint64> pid = reader.optionalInt64(u"pid");
    sentinel.wasRecoveryTake = reader.boolean(u"wasRecoveryTake");
    sentinel.lastHeartbeat = reader.optionalDate2001(u"lastHeartbeat");
    sentinel.unfinishedAtQuit = reader.optionalBool(u"unfinishedAtQuit").value_or(false);
    sentinel.recording = reader.optionalBool(u"recording").value_or(true);
    const std::optional<qint64> processStart = reader.optionalInt64(u"processStart");
    sentinel.bootId = reader.optionalString(u"bootId").value_or(QString());
    sentinel.take = reader.optionalString(u"take");
    sentinel.takeBefore = reader.optionalString(u"takeBefore");
    if (!reader.ok() || !pid || *pid < std::numeric_limits<qint32>::min() || *pid > std::numeric_limits<qint32>::max()
        || !sentinel.startedAt.isValid() || processStart.value_or(0) < 0)
        return std::nullopt;
    sentinel.pid = qint32(*pid);
    sentinel.processStart = qulonglong(processStart.value_or(0));
    return sentinel;
}

CrashRecoveryManager& CrashRecoveryManager::shared()
{
    static CrashRecoveryManager* instance = new CrashRecoveryManager();
    return *instance;
}

CrashRecoveryManager::CrashRecoveryManager() : CrashRecoveryManager(Environment{}) {}

CrashRecoveryManager::CrashRecoveryManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)),
      m_disk(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.crash-guard"))),
      m_watchdog(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.appstate.crash-watchdog")))
{
    if (m_env.folder.isEmpty())
        m_env.folder = AppPaths::applicationSupport() + QStringLiteral("/Corvallet");
    if (!m_env.telemetry)
        m_env.telemetry = recordCrashTelemetry;
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (m_env.relaunchProgram.isEmpty())
        m_env.relaunchProgram = QCoreApplication::applicationFilePath();
    static const bool closedAtExit = [] {
        qAddPostRoutine(closeLiveGuards);
        // A process that ends without its exit handlers (work left behind
        // in a library) ends its watchdog and lands its record all the same:
        // otherwise a clean quit would be relaunched, or read as a crash.
        LeftBehindWork::beforeEndingWithoutExitHandlers(closeLiveGuards);
        return true;
    }();
    (void)closedAtExit;
    liveGuards().insert(this);
}

CrashRecoveryManager::~CrashRecoveryManager()
{
    liveGuards().erase(this);
    stopWatchdog();
    // Drained: the watchdog's end lands before the guard goes.
    m_watchdog.reset();
}

AppLogManager& CrashRecoveryManager::log() const
{
    return m_env.log ? *m_env.log : AppLogManager::shared();
}

QString CrashRecoveryManager::sentinelPath() const
{
    QDir().mkpath(m_env.folder);
    return m_env.folder + QLatin1Char('/') + kSentinelName;
}

void CrashRecoveryManager::arm(const std::optional<QUrl>& projectURL, bool isRecoveryTake,
                               const std::optional<QString>& take)
{
    if (m_closed) {
        log().warn(QStringLiteral("recovery"), QStringLiteral("Crash guard not armed: the application is ending"));
        return;
    }
    Sentinel sentinel;
    if (projectURL)
        sentinel.projectPath = projectURL->isLocalFile() ? projectURL->toLocalFile() : projectURL->path();
    sentinel.startedAt = m_env.now();
    sentinel.lastHeartbeat = sentinel.startedAt;
    sentinel.pid = qint32(QCoreApplication::applicationPid());
    sentinel.processStart = ownProcessStart();
    sentinel.bootId = thisBootId();
    sentinel.take = take;
    // A re-arm during a recovery take keeps the mark; a take started once
    // none records (the guard kept for a movie still being finished) is a
    // take of its own.
    sentinel.wasRecoveryTake = isRecoveryTake || (m_sentinel && m_sentinel->recording && m_sentinel->wasRecoveryTake);
    m_sentinel = sentinel;
    writeSentinel();

    delete m_heartbeat;
    m_heartbeat = new QTimer(this);
    m_heartbeat->setTimerType(Qt::CoarseTimer);
    m_heartbeat->setInterval(int(m_env.heartbeatInterval.count()));
    connect(m_heartbeat, &QTimer::timeout, this, &CrashRecoveryManager::heartbeat);
    m_heartbeat->start();

    startWatchdog();
    log().info(QStringLiteral("recovery"),
               QStringLiteral("Crash guard armed (recovery take: ") + trueFalseText(isRecoveryTake) + QLatin1Char(')'));
}

void CrashRecoveryManager::heartbeat()
{
    if (!m_sentinel)
        return;
    m_sentinel->lastHeartbeat = m_env.now();
    writeSentinel();
}

void CrashRecoveryManager::writeSentinel()
{
    if (!m_sentinel)
        return;
    const QString folder = m_env.folder;
    const QString path = folder + QLatin1Char('/') + kSentinelName;
    m_disk->async([folder, path, bytes = m_sentinel->encode()] {
        QDir().mkpath(folder);
        (void)writeFileAtomically(path, bytes);
    });
}

std::function<bool(std::chrono::milliseconds)> CrashRecoveryManager::takeMoving(const QString& from, const QString& to)
{
    if (!m_sentinel || m_sentinel->take != from || from == to)
        return {};  // the guard names another take, or none: nothing to wait for
    m_sentinel->take = to;
    m_sentinel->takeBefore = from;
    writeSentinel();
    auto written = std::make_shared<QSemaphore>();
    m_disk->async([written] { written->release(); });
    log().info(QStringLiteral("recovery"),
               QStringLiteral("Crash guard names %1 as it is renamed %2").arg(from, QFileInfo(to).fileName()));
    return [written](std::chrono::milliseconds bound) { return written->tryAcquire(1, int(bound.count())); };
}

void CrashRecoveryManager::takeMoved(const QString& from, const QString& to, bool landed)
{
    if (!m_sentinel || m_sentinel->take != to || m_sentinel->takeBefore != from)
        return;
    m_sentinel->take = landed ? to : from;
    m_sentinel->takeBefore.reset();
    writeSentinel();
}

void CrashRecoveryManager::nameTake(const QString& movie)
{
    if (!m_sentinel || (m_sentinel->take == movie && !m_sentinel->takeBefore))
        return;
    m_sentinel->take = movie;
    m_sentinel->takeBefore.reset();
    writeSentinel();
}

void CrashRecoveryManager::waitForDisk()
{
    m_disk->sync([] {});
    m_watchdog->sync([] {});
}

// The watchdog's start and end run in order on the watchdog queue: a fork
// and exec is no work for the main thread, and an end asked for after a start
// always finds the process that start made.
void CrashRecoveryManager::startWatchdog()
{
    stopWatchdog();
    QStringList arguments{QStringLiteral("-c"), kWatchdogScript, QStringLiteral("sh"),
                          QString::number(QCoreApplication::applicationPid()), m_env.relaunchProgram};
    arguments += m_env.relaunchArguments;
    QPointer<CrashRecoveryManager> self(this);
    m_watchdog->async([self, arguments, pid = m_watchdogPid, start = m_watchdogStart] {
        ChildProcessRequest request;
        request.program = QStringLiteral("/bin/sh");
        request.arguments = arguments;
        const ChildProcessResult started = ChildProcess::startDetached(request);
        if (started.started) {
            start->store(processlook::taskStat(QByteArrayLiteral("/proc/") + QByteArray::number(started.processId)
                                               + QByteArrayLiteral("/stat"))
                             .startTime);
            pid->store(started.processId);
            return;
        }
        const QString message = QStringLiteral("Watchdog failed to start: ")
            + (started.startError.isEmpty() ? QStringLiteral("unknown error") : started.startError);
        runOnMain([self, message] {
            if (!self)
                return;
            self->log().error(QStringLiteral("recovery"), message);
            self->m_env.telemetry(QStringLiteral("error"), QStringLiteral("recovery"), message);
        });
    });
}

void CrashRecoveryManager::stopWatchdog()
{
    m_watchdog->async([pid = m_watchdogPid, start = m_watchdogStart] {
        const qint64 running = pid->exchange(0);
        if (running <= 0)
            return;
        // A watchdog already gone (ended by another hand) leaves its number
        // free for any process of the machine: that one is never sent it.
        // (One started within the watchdog's own tick has its start time and
        // would be: the number would have to come round within that tick.)
        if (const qulonglong started = start->exchange(0);
            started != 0 && !processlook::lookAt(running, started).alive)
            return;
        // The loop's sleep is its child; ending the group ends both when the
        // loop leads its own group.
        const pid_t id = pid_t(running);
        if (::getpgid(id) == id)
            ::kill(-id, SIGTERM);
        else
            ::kill(id, SIGTERM);
    });
}

void CrashRecoveryManager::disarm()
{
    delete m_heartbeat;
    m_heartbeat = nullptr;
    m_sentinel.reset();
    m_disk->async([path = m_env.folder + QLatin1Char('/') + kSentinelName] { QFile::remove(path); });
    stopWatchdog();
    log().info(QStringLiteral("recovery"), QStringLiteral("Crash guard disarmed (clean stop)"));
}

void CrashRecoveryManager::keepForUnfinishedMovies(const QString& reason)
{
    if (!m_sentinel)
        return;
    log().info(QStringLiteral("recovery"), QStringLiteral("Crash guard kept armed: ") + reason);
    if (!m_sentinel->recording)
        return;
    m_sentinel->recording = false;
    m_sentinel->lastHeartbeat = m_env.now();
    writeSentinel();
}

void CrashRecoveryManager::leaveForNextLaunch(const QString& reason)
{
    if (!m_sentinel)
        return;
    delete m_heartbeat;
    m_heartbeat = nullptr;
    m_sentinel->unfinishedAtQuit = true;
    m_sentinel->lastHeartbeat = m_env.now();
    writeSentinel();
    stopWatchdog();
    log().warn(QStringLiteral("recovery"), QStringLiteral("Crash guard left for the next launch: ") + reason);
}

void CrashRecoveryManager::close(std::chrono::milliseconds bound)
{
    if (m_closed)
        return;
    m_closed = true;
    // The queue's thread would end with the process, between a start and
    // the end asked for after it: a watchdog left running relaunches the
    // program that ended normally. Waiting here, once the application is
    // ending, holds up no event.
    // So would the record's last write (its removal at a clean stop, the
    // mark a take left unfinished at the quit leaves): waited for too, within
    // the same bound.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto drained = std::make_shared<QSemaphore>();
    m_watchdog->async([drained] { drained->release(); });
    if (!drained->tryAcquire(1, int(bound.count())))
        qWarning() << "Crash guard: the watchdog's start or end did not finish within" << bound.count() << "ms";
    auto written = std::make_shared<QSemaphore>();
    m_disk->async([written] { written->release(); });
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!written->tryAcquire(1, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0))))
        qWarning() << "Crash guard: its record was not written within" << bound.count() << "ms";
}

bool CrashRecoveryManager::isLiveInstance(qint64 pid, qulonglong startTime)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A killed instance can stay in the kernel long after the kill while one
    // of its threads waits on a folder that does not answer (a hung share):
    // it runs none of its code again, so its take is this launch's to recover.
    // A process that started at another time holds the number now: the one
    // that wrote the sentinel is gone (a restart, numbers come round again).
    const processlook::ProcessLook look = processlook::lookAt(pid, startTime);
    if (!look.alive || look.ending)
        return false;
    // After a restart the id may belong to another program; only a process
    // of this same executable is the instance that wrote the sentinel.
    const QString ours = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString theirs = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (ours.isEmpty() || theirs.isEmpty())
        return true;  // unreadable: believe the signal check
    return ours == theirs;
}

std::optional<CrashRecoveryManager::Recovery> CrashRecoveryManager::detectPreviousCrash()
{
    // On the guard's queue, behind any write still on its way.
    const QString path = m_env.folder + QLatin1Char('/') + kSentinelName;
    std::optional<qint64> unreadable;  // the bytes of a record that could not be read
    const std::optional<Sentinel> sentinel = m_disk->sync([&path, &unreadable]() -> std::optional<Sentinel> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        const std::optional<Sentinel> read = Sentinel::decode(bytes);
        file.close();
        // A record that cannot be read is left where it is, and said.
        if (read)
            QFile::remove(path);
        else
            unreadable = bytes.size();
        return read;
    });
    if (unreadable)
        log().warn(QStringLiteral("recovery"),
                   QStringLiteral("The crash guard's record %1 could not be read (%2 bytes, torn or damaged): whether "
                                  "the last run ended mid-recording is not known, and no take is started for it; its "
                                  "takes are recovered by their own marks")
                       .arg(path)
                       .arg(*unreadable));
    if (!sentinel)
        return std::nullopt;
    // Written before the computer last started: its instance is gone,
    // whatever process has its number now.
    const bool thisBoot = sentinel->bootId.isEmpty() || sentinel->bootId == thisBootId();
    if (thisBoot && isLiveInstance(sentinel->pid, sentinel->processStart)) {
        log().info(QStringLiteral("recovery"),
                   QStringLiteral("The crash guard found at launch is that of the running instance %1: no crash")
                       .arg(sentinel->pid));
        return std::nullopt;
    }

    const QDateTime now = m_env.now();
    const QDateTime last = sentinel->lastHeartbeat.value_or(sentinel->startedAt);
    const double age = double(last.msecsTo(now)) / 1000.0;
    const double sinceStart = double(sentinel->startedAt.msecsTo(now)) / 1000.0;
    Recovery recovery;
    recovery.ageSeconds = age;
    recovery.unfinishedAtQuit = sentinel->unfinishedAtQuit;
    recovery.wasRecording = sentinel->recording;
    recovery.take = sentinel->take;
    recovery.takeBefore = sentinel->takeBefore;
    recovery.shouldAutoRearm =
        age < autoRearmWindow && !sentinel->wasRecoveryTake && !sentinel->unfinishedAtQuit && sentinel->recording;
    if (sentinel->projectPath)
        recovery.projectURL = QUrl::fromLocalFile(*sentinel->projectPath);

    // Which take was recording, if any: the guard kept for a movie still
    // being finished was armed by a take that had already stopped.
    QString take = sentinel->take ? QStringLiteral(" ") + *sentinel->take : QString();
    if (sentinel->take && sentinel->takeBefore)
        take += QStringLiteral(" (or %1: it was being renamed)").arg(*sentinel->takeBefore);
    const QString what = sentinel->recording
        ? QStringLiteral("Previous instance died mid-recording") + take
        : QStringLiteral("Previous instance died with no take recording, a movie unfinished")
              + (take.isEmpty() ? QString() : QStringLiteral(" (the last take recorded:%1)").arg(take));
    const QString message = what + QStringLiteral(" (last heartbeat ")
        + QString::number(qint64(age)) + QStringLiteral("s ago, take started ") + QString::number(qint64(sinceStart))
        + QStringLiteral("s ago, recovery take: ") + trueFalseText(sentinel->wasRecoveryTake)
        + QStringLiteral("), auto re-arm: ") + trueFalseText(recovery.shouldAutoRearm)
        + (sentinel->unfinishedAtQuit ? QStringLiteral("; it quit with the take unfinished") : QString());
    log().warn(QStringLiteral("recovery"), message);
    m_env.telemetry(QStringLiteral("warning"), QStringLiteral("recovery"), message);
    return recovery;
}

}  // namespace corvallet
