#pragma once

#include <functional>

namespace corvallet {

class AppLogManager;
class CaptureStallWatch;

// The last step of quitting. A capture call that hangs on a device would make
// the capture teardown (the session queue's join) hang the quit with it, so
// when one has been waiting for a second or more the application saves what
// it must and ends its own process instead.
class StuckCaptureQuit {
public:
    struct Actions {
        std::function<void()> disarmCrashGuard;
        // What the application does when it is about to end: settings and
        // log written, windows closed.
        std::function<void()> willTerminate;
        // Default: ends the process at once, without running destructors.
        std::function<void(int status)> exitProcess;
    };

    static constexpr double stuckSeconds = 1.0;

    // Main thread, after the event loop returned, before quitIfStuck: runs
    // the loop's events until no capture call is pending, or until the
    // oldest pending has run CaptureStallWatch::lateSeconds from its start
    // (at once when it has already): a call that is only slow (a sound
    // server's listing) ends and the teardown runs as usual, one that hangs
    // holds the quit no longer than that.
    static void waitOutLateCalls(const CaptureStallWatch& watch);

    // Main thread, after the event loop returned. False (and nothing done)
    // when no capture call is stuck; otherwise logs the warning, runs the
    // actions and ends the process with status 0.
    static bool quitIfStuck(const CaptureStallWatch& watch, AppLogManager& log, const Actions& actions);
};

}  // namespace corvallet
