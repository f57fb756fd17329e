/*
 * Counts launches that ended before being marked as finished, and clears the saved window state
 * when two in a row did so. A pending flag and a tally in the user defaults carry this from one
 * process to the next; a scheduled call resets both once the launch has lasted long enough. The
 * rest resets every setting on request, and relaunches the program for that, with the new process
 * waiting until the old one's pid is gone.
 */
#include "app/managers/LaunchGuard.h"

#include <QElapsedTimer>
#include <QThread>

#include <signal.h>

#include "app/managers/AppSettingsKeys.h"
#include "foundation/ChildProcess.h"
#include "foundation/AppPaths.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <syslog.h>

namespace corvallet {

bool LaunchGuard::noteLaunchStarted(UserDefaults& defaults)
{
    const QString pending = QString::fromLatin1(AppSettingsKeys::launchPending);
    const QString bad = QString::fromLatin1(AppSettingsKeys::launchBadLaunches);
    const bool wasPending = defaults.boolValue(pending).value_or(false);
    qint64 count = defaults.integerValue(bad).value_or(0);
    // A flag still set from last time means that launch never reached noteLaunchFinished. Starting
    // clean, launch one stores 0; if it fails, launch two stores 1 and returns false; if that
    // fails too, launch three reaches 2, returns true and stores 0. The count thus starts over
    // after each clearing, and a further clearing needs two more failures.
    count = wasPending ? count + 1 : 0;
    defaults.set(pending, true);
    defaults.set(bad, count < 2 ? count : 0);
    return count > 1;
}

std::optional<QString> LaunchGuard::savedApplicationStateFolder()
{
    const QString folder = AppPaths::savedState();
    // An empty path becomes none, so that clearing touches the settings keys alone.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

int LaunchGuard::clearSavedWindowState(UserDefaults& defaults, const std::optional<QString>& savedStateFolder)
{
    static const QStringList prefixes{QStringLiteral("NSWindow Frame"), QStringLiteral("NSSplitView Subview Frames"),
                                      QStringLiteral("NSToolbar Configuration"), QStringLiteral("NSNavPanel")};
    int removed = 0;
    const QVariantMap domain = defaults.persistentDomain();
    // The loop walks its own copy of the domain, so removing keys from the defaults does not
    // disturb the iterators.
    for (auto it = domain.cbegin(); it != domain.cend(); ++it) {
        for (const QString& prefix : prefixes) {
            if (it.key().startsWith(prefix, Qt::CaseSensitive)) {
                defaults.removeObject(it.key());
                ++removed;
                break;
            }
        }
    }
    if (savedStateFolder && !savedStateFolder->isEmpty()) {
        const QFileInfo info(*savedStateFolder);
        // exists() follows links and is false for a dangling one, hence the separate link test.
        if (info.exists() || info.isSymLink()) {
            // isDir() also follows links, so a link to a folder is removed as a link and its
            // target keeps its contents. A whole folder adds one to the count, however much it
            // held.
            const bool gone = info.isDir() && !info.isSymLink() ? QDir(*savedStateFolder).removeRecursively()
                                                                : QFile::remove(*savedStateFolder);
            if (gone)
                ++removed;
        }
    }
    return removed;
}

void LaunchGuard::noteLaunchFinished(UserDefaults& defaults)
{
    defaults.set(QString::fromLatin1(AppSettingsKeys::launchPending), false);
    defaults.set(QString::fromLatin1(AppSettingsKeys::launchBadLaunches), 0);
}

void LaunchGuard::guardAgainstBadLaunches(UserDefaults& defaults, Scheduler& scheduler)
{
    // The launch is marked pending before the finishing call is scheduled. A process that ends
    // before that call runs leaves the flag set, and the next launch counts it as bad.
    if (noteLaunchStarted(defaults)) {
        const int removed = clearSavedWindowState(defaults, savedApplicationStateFolder());
        writeSystemLog(QStringLiteral("Two launches in a row did not finish starting; cleared saved window state (%1 item(s)).")
                           .arg(removed));
    }
    // The defaults outlive the scheduler's work: both are process-wide in
    // the application, and tests keep theirs for the test's length.
    scheduler.schedule(std::chrono::milliseconds(qint64(finishedAfterSeconds * 1000)),
                       [&defaults] { noteLaunchFinished(defaults); });
}

bool LaunchGuard::resetPreferencesIfRequested(UserDefaults& defaults, bool requested)
{
    if (!requested)
        return false;
    defaults.removePersistentDomain();
    defaults.synchronize();
    writeSystemLog(QStringLiteral("Settings reset on launch (Shift held)."));
    return true;
}

bool LaunchGuard::resetRequestedAtLaunch()
{
    // The request is for this launch alone: taken out of the environment so
    // nothing this process starts later (the crash-restart watchdog, a
    // relaunch after a crash) inherits it and resets every setting again.
    const bool fromEnvironment = qEnvironmentVariable("CORVALLET_RESET_PREFERENCES") == QLatin1String("1");
    qunsetenv("CORVALLET_RESET_PREFERENCES");
    if (fromEnvironment)
        return true;
    // Without a display there is no keyboard to hold.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    // Asks the window system for the keys held right now; keyboardModifiers() would only reflect
    // events already received, and at launch there may be none.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void LaunchGuard::relaunchWithReset(const QString& program, qint64 pid, QObject* context, std::function<void(bool)> done)
{
    ChildProcessRequest request;
    request.program = program;
    // The new process passes this pid to waitForEarlierInstance, so it holds back until this one
    // has ended. Nothing here ends this process; done receives whether the child started, and may
    // be empty.
    request.arguments = {QStringLiteral("--wait-for-pid=") + QString::number(pid)};
    request.environment.insert(QStringLiteral("CORVALLET_RESET_PREFERENCES"), QStringLiteral("1"));
    ChildProcess::startDetachedAsync(std::move(request), context, [done = std::move(done)](const ChildProcessResult& result) {
        writeSystemLog(result.started ? QStringLiteral("Relaunching to reset every setting")
                                      : QStringLiteral("Could not relaunch to reset the settings"));
        if (done)
            done(result.started);
    });
}

bool LaunchGuard::waitForEarlierInstance(const QStringList& arguments, int timeoutMs)
{
    const QString option = QStringLiteral("--wait-for-pid=");
    for (const QString& argument : arguments) {
        if (!argument.startsWith(option))
            continue;
        bool ok = false;
        const qint64 pid = argument.mid(option.size()).toLongLong(&ok);
        // Zero and negative pids address process groups in kill(), so they are refused along with
        // unreadable numbers. There is then nothing to wait for, and the launch goes on.
        if (!ok || pid <= 0)
            return true;
        // Nothing is on screen yet, so the launch may wait here.
        QElapsedTimer waited;
        waited.start();
        // Signal 0 delivers nothing and only tests whether the process can be signalled. The time
        // is checked between sleeps, so the wait can overrun a little: with a timeout of 250 ms
        // the tests fall near 0, 100, 200 and 300 ms, and false comes at the last.
        while (::kill(pid_t(pid), 0) == 0) {
            if (waited.elapsed() >= timeoutMs)
                return false;
            QThread::msleep(100);
        }
        return true;
    }
    return true;
}

void LaunchGuard::writeSystemLog(const QString& message)
{
    const QByteArray line = (QStringLiteral("[Corvallet] ") + message).toUtf8();
    // The message goes in as an argument to "%s", here and for syslog, so a percent sign in it is
    // printed and not read as a format.
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    ::syslog(LOG_USER | LOG_NOTICE, "%s", line.constData());
}

}  // namespace corvallet
