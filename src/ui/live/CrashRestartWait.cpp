/*
 * Runs a single cancellable delay whose callback checks the arming conditions a second time before
 * it starts a take. rearm() may be called repeatedly, each call replacing the pending delay. end()
 * sets a flag that no method clears, so a later rearm() schedules nothing.
 */
#include "ui/live/CrashRestartWait.h"

#include "appstate/AppState.h"
#include "log/AppLog.h"

#include <chrono>

namespace corvallet {

CrashRestartWait::CrashRestartWait(AppState& state, Scheduler& scheduler, std::function<void()> start)
    : m_state(&state), m_scheduler(scheduler), m_start(std::move(start))
{
}

CrashRestartWait::~CrashRestartWait()
{
    // The callback captures this, so the wait must not outlast the object.
    m_wait.cancel();
}

void CrashRestartWait::rearm()
{
    m_wait.cancel();
    m_waiting = false;
    if (m_ended || !m_state || !m_state->crashRecoveryAutoArm() || m_state->isRecording())
        return;
    m_waiting = true;
    m_wait = m_scheduler.schedule(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::duration<double>(waitSeconds)),
                                  [this] {
                                      m_waiting = false;
                                      // The state may have changed during the delay: a take begun
                                      // by hand at 3 s and still recording at 5 s ends the
                                      // callback here.
                                      if (m_ended || !m_state || !m_state->crashRecoveryAutoArm()
                                          || m_state->isRecording())
                                          return;
                                      if (m_start)
                                          m_start();
                                  });
}

void CrashRestartWait::end()
{
    // Tested before the flag is cleared below, so a second end() logs nothing.
    if (m_waiting)
        applog::info(QStringLiteral("recording"),
                     QStringLiteral("Automatic restart after a crash called off: the window closed or the application is quitting."));
    m_ended = true;
    m_waiting = false;
    m_wait.cancel();
}

}  // namespace corvallet
