/*
 * Turns the system's sleep and wake signals into calls on a replaceable set of actions, so the
 * handlers touch no manager directly. Both handlers deal with the realtime channel first, then ask
 * AppState whether a take is recording and leave capture alone if so. They share one pending
 * restart, m_restart: waking schedules it and the next sleep cancels it.
 */
#include "app/live/SleepWakeCapture.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "log/AppLog.h"
#include "recording/SystemSleepSignals.h"
#include "video/CameraManager.h"

namespace corvallet {

namespace {

const QString kSleepWakeCategory = QStringLiteral("lifecycle");

// Calling an empty std::function throws, and actionsFor() leaves both realtime actions empty, so
// the handlers make their calls through this check.
void runSleepWakeAction(const std::function<void()>& action)
{
    if (action)
        action();
}

}  // namespace

SleepWakeCapture::Actions SleepWakeCapture::actionsFor(CameraManager& cameras, AudioSetupManager& audio)
{
    Actions actions;
    // The lambdas may outlive the managers; a QPointer turns null when its object is destroyed,
    // and the action then does nothing.
    QPointer<CameraManager> camera(&cameras);
    QPointer<AudioSetupManager> setup(&audio);
    actions.stopMonitor = [setup] {
        if (setup)
            setup->stopMonitoring();
    };
    // stopSession() also forgets a start that waits for a pending rebuild.
    actions.stopCapture = [camera] {
        if (camera)
            camera->stopSession();
    };
    actions.refreshCameras = [camera] {
        if (camera)
            camera->refreshCameras();
    };
    actions.startCapture = [camera] {
        if (camera)
            camera->startSession();
    };
    return actions;
}

SleepWakeCapture::SleepWakeCapture(AppState& appState, Actions actions, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_appState(appState), m_actions(std::move(actions)), m_scheduler(scheduler)
{
}

void SleepWakeCapture::registerSleepWakeObservers(SystemSleepSignals& source)
{
    connect(&source, &SystemSleepSignals::willSleep, this, &SleepWakeCapture::handleWillSleep, Qt::DirectConnection);
    connect(&source, &SystemSleepSignals::didWake, this, &SleepWakeCapture::handleDidWake, Qt::DirectConnection);
}

void SleepWakeCapture::handleWillSleep()
{
    runSleepWakeAction(m_actions.disconnectRealtime);
    // A restart still waiting from the last wake would start capture while
    // this computer sleeps.
    m_restart.cancel();
    if (m_appState.isRecording()) {
        applog::warn(kSleepWakeCategory, QStringLiteral("Sleeping mid-recording, capture left running"), true);
        return;
    }
    applog::info(kSleepWakeCategory, QStringLiteral("Sleeping, stopping capture and monitor"));
    runSleepWakeAction(m_actions.stopMonitor);
    runSleepWakeAction(m_actions.stopCapture);
}

void SleepWakeCapture::handleDidWake()
{
    runSleepWakeAction(m_actions.kickRealtime);
    if (m_appState.isRecording())
        return;
    applog::info(kSleepWakeCategory, QStringLiteral("Woke, restarting capture"));
    // A second wake with no sleep between replaces the waiting restart: wakes at 0 s and 1 s give
    // one restart, at 3 s.
    m_restart.cancel();
    QPointer<SleepWakeCapture> self(this);
    m_restart = m_scheduler.schedule(kRestartDelay, [self] {
        if (!self)
            return;
        runSleepWakeAction(self->m_actions.refreshCameras);
        runSleepWakeAction(self->m_actions.startCapture);
    });
}

}  // namespace corvallet
