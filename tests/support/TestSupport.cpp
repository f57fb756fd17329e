#include "TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdlib>
#include <optional>

namespace corvallet::test {

namespace {
QString& rootPath()
{
    static QString path;
    return path;
}

// The first test program's folder lists the folders of the programs it
// starts (and they of theirs): a child a test kills, or one that ends
// without its exit handlers, cannot remove its own, so the first program
// removes them as it ends.
constexpr char kFirstRootVariable[] = "CORVALLET_TEST_FIRST_ROOT";
const QString kChildRootsFile = QStringLiteral("/child-roots");

void listWithFirstRoot(const QString& root)
{
    const QByteArray first = qgetenv(kFirstRootVariable);
    if (first.isEmpty()) {
        qputenv(kFirstRootVariable, root.toLocal8Bit());
        return;
    }
    QFile list(QString::fromLocal8Bit(first) + kChildRootsFile);
    if (list.open(QIODevice::WriteOnly | QIODevice::Append))
        list.write((root + QLatin1Char('\n')).toLocal8Bit());
}

void removeChildRoots(const QString& root)
{
    QFile list(root + kChildRootsFile);
    if (!list.open(QIODevice::ReadOnly))
        return;
    const QString base = QFileInfo(root).absolutePath() + QStringLiteral("/corvallet-test-");
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QString child = QString::fromLocal8Bit(line);
        // Only a folder beside this one of the name this code gives.
        if (child.startsWith(base) && !child.contains(QStringLiteral("/..")))
            QDir(child).removeRecursively();
    }
}
}  // namespace

QString isolatedRoot()
{
    return rootPath();
}

void isolateEnvironment()
{
    // A test program started by another one (a re-run in a namespace) makes
    // its folder beside the first one's, not inside it: socket paths under
    // it (a browser's, a bus's) stay short.
    QByteArray base = qgetenv("CORVALLET_TEST_BASE_TMPDIR");
    if (base.isEmpty())
        base = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    qputenv("CORVALLET_TEST_BASE_TMPDIR", base);
    const QString root = QString::fromLocal8Bit(base) + QStringLiteral("/corvallet-test-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
    QDir().mkpath(root);
    rootPath() = root;
    listWithFirstRoot(root);
    const auto set = [&](const char* name, const QString& sub) {
        const QString path = root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    };
    set("HOME", QStringLiteral("home"));
    set("XDG_CONFIG_HOME", QStringLiteral("config"));
    set("XDG_DATA_HOME", QStringLiteral("data"));
    set("XDG_CACHE_HOME", QStringLiteral("cache"));
    set("XDG_STATE_HOME", QStringLiteral("state"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    set("TMPDIR", QStringLiteral("tmp"));
    // Desktop and documents exist only where a test makes them.
    qputenv("XDG_DESKTOP_DIR", (root + QStringLiteral("/home/Desktop")).toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (root + QStringLiteral("/home/Documents")).toLocal8Bit());
    // No session bus of the user's: the address names a socket that is never
    // made, so nothing reaches a real keyring or desktop service (and no bus
    // is started on demand). A test that needs a bus starts its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + QStringLiteral("/runtime/no-session-bus")).toLocal8Bit());
    qputenv("CORVALLET_TESTING", "1");
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool isFirstTestProgram()
{
    return !rootPath().isEmpty() && qgetenv(kFirstRootVariable) == rootPath().toLocal8Bit();
}

void removeIsolatedRoot()
{
    if (rootPath().isEmpty() || qEnvironmentVariableIsSet("CORVALLET_KEEP_TEST_FILES"))
        return;
    if (isFirstTestProgram())
        removeChildRoots(rootPath());
    QDir(rootPath()).removeRecursively();
}

QString makeTempDir(const QString& prefix)
{
    const QString path = rootPath() + QStringLiteral("/work/") + prefix + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QDir().mkpath(path);
    return path;
}

std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;
    for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(pid_t(name.toInt()));
    return ids;
}

std::set<pid_t> threadIdsNamed(const QString& name)
{
    std::set<pid_t> named;
    for (const pid_t id : threadIds()) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll().trimmed()) == name)
            named.insert(id);
    }
    return named;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    // Between two asks a thread with an event loop sleeps in its wait, woken
    // by an event or the timer, as the application's main thread does; one
    // that spun here would hold a processor, at real-time priority on the
    // main thread of a take.
    std::optional<QTimer> wake;
    if (QAbstractEventDispatcher::instance()) {
        wake.emplace();
        wake->start(2);
    }
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return done();
        if (wake) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::usleep(500);
        }
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

bool stopProcess(pid_t pid, std::chrono::milliseconds limit)
{
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const auto stopped = [&tasks] {
        for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;  // ended meanwhile
            // "tid (name) T ...": the state follows the name's closing parenthesis.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close < 0 || close + 2 >= line.size() || (line.at(close + 2) != 'T' && line.at(close + 2) != 't'))
                return false;
        }
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    while (!stopped()) {
        if (timer.elapsed() > limit.count())
            return stopped();
        QThread::usleep(500);
    }
    return true;
}

void runEventsFor(std::chrono::milliseconds length)
{
    QElapsedTimer timer;
    timer.start();
    (void)waitUntil([&] { return timer.elapsed() >= length.count(); }, length);
}

void processEvents(int turns)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace corvallet::test
