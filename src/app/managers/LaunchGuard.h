#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace corvallet {

class Scheduler;
class UserDefaults;

// Launch safety, run before any manager reads its settings.
//
// The bad-launch guard: a launch counts as finished after 20 seconds or an
// orderly quit. When two launches in a row died before that, the third one
// clears the saved window state (window geometry keys and the saved-state
// folder), which is the usual reason a launch dies early again and again.
//
// The preferences reset: holding Shift while the application starts (the
// Linux stand-in for Option at launch), or starting it with
// CORVALLET_RESET_PREFERENCES=1, removes every stored setting first.
class LaunchGuard {
public:
    static constexpr double finishedAfterSeconds = 20.0;

    // The first step of the guard: marks this launch as started and answers
    // whether the saved window state is to be cleared now.
    static bool noteLaunchStarted(UserDefaults& defaults);
    // The folder of the windows' saved state; none when no state folder is known.
    static std::optional<QString> savedApplicationStateFolder();
    // Removes the stored keys of the window geometry (names beginning with
    // "NSWindow Frame", "NSSplitView Subview Frames", "NSToolbar
    // Configuration" or "NSNavPanel") and the saved-state folder; answers how
    // many items went. Never fails towards its caller.
    static int clearSavedWindowState(UserDefaults& defaults, const std::optional<QString>& savedStateFolder);
    static void noteLaunchFinished(UserDefaults& defaults);

    // The driver: noteLaunchStarted, the clearing with its system-log line,
    // and noteLaunchFinished scheduled 20 seconds later on `scheduler`.
    static void guardAgainstBadLaunches(UserDefaults& defaults, Scheduler& scheduler);

    // Removes every stored setting when `requested`; writes the system-log
    // line. Answers whether it did.
    static bool resetPreferencesIfRequested(UserDefaults& defaults, bool requested);
    // Shift held now (only with a real display) or CORVALLET_RESET_PREFERENCES=1.
    // Takes the variable out of this process's environment: the reset
    // happens once, never again in a process started from this one.
    static bool resetRequestedAtLaunch();

    // The general tab's "Reset & Relaunch": starts a new instance that
    // first waits for this process to end (so the single-instance lock is
    // free and every setting this one writes while quitting is on disk) and
    // then clears every setting as the launch reset does. Returns at once;
    // `done` is told on the thread of `context` whether the new process
    // started (the caller then quits).
    static void relaunchWithReset(const QString& program, qint64 pid, QObject* context, std::function<void(bool)> done);
    // "--wait-for-pid=<pid>" among `arguments`: waits, before anything else
    // of the launch, until that process has ended (at most `timeoutMs`).
    // Answers false only when it was still running at the limit.
    static bool waitForEarlierInstance(const QStringList& arguments, int timeoutMs = 30000);

    // Messages written before the application log exists: standard error
    // and the system log, with the prefix "[Corvallet] ".
    static void writeSystemLog(const QString& message);
};

}  // namespace corvallet
