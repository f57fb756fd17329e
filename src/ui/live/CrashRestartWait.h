#pragma once

#include "foundation/Clock.h"

#include <QPointer>

#include <functional>

namespace corvallet {

class AppState;

// The automatic restart after a crash: while AppState.crashRecoveryAutoArm
// is set and no take records, waits 5 s and then, when both still hold,
// starts a take through `start`. Each change of the flag ends the wait under
// way and begins a new one; the operator starting a take within the 5 s, or
// disarming, starts nothing. Leaving the window or quitting ends the wait for
// good and never starts a take. Main thread; the wait runs on `scheduler`.
class CrashRestartWait {
public:
    static constexpr double waitSeconds = 5;

    CrashRestartWait(AppState& state, Scheduler& scheduler, std::function<void()> start);
    ~CrashRestartWait();
    CrashRestartWait(const CrashRestartWait&) = delete;
    CrashRestartWait& operator=(const CrashRestartWait&) = delete;

    // The screen is shown, or the flag changed: a new wait when armed.
    void rearm();
    // The window is left or the application quits: the wait ends and no
    // take starts from it, now or later.
    void end();
    bool isWaiting() const { return m_waiting; }

private:
    QPointer<AppState> m_state;
    Scheduler& m_scheduler;
    std::function<void()> m_start;
    DelayedWork m_wait;
    bool m_waiting = false;
    bool m_ended = false;
};

}  // namespace corvallet
