#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace corvallet {

class AppState;
class AudioSetupManager;
class CameraManager;
class SystemSleepSignals;

// Keeps capture right across sleep and wake, deciding each time from one
// fact: whether a take is recording. Idle: before sleep the audio monitor and
// the capture session stop (a debounced rebuild still pending does not start
// the session again); two seconds after waking the camera list is refreshed
// and capture starts. During a take capture is left running and only a
// warning is written; the recorder keeps the computer awake. Either way the
// cloud realtime channel is closed before sleep and asked to reconnect after.
// Main thread.
class SleepWakeCapture : public QObject {
    Q_OBJECT

public:
    // What the handlers do to the rest of the application.
    struct Actions {
        std::function<void()> disconnectRealtime;  // cloud live-notes channel: close
        std::function<void()> kickRealtime;        // cloud live-notes channel: reconnect when configured
        std::function<void()> stopMonitor;
        std::function<void()> stopCapture;         // also drops a start waiting for a rebuild
        std::function<void()> refreshCameras;
        std::function<void()> startCapture;        // now, or after a pending rebuild
    };
    // The monitor and capture actions on the real managers (the realtime
    // channel left empty until a cloud client exists).
    static Actions actionsFor(CameraManager& cameras, AudioSetupManager& audio);

    SleepWakeCapture(AppState& appState, Actions actions, Scheduler& scheduler, QObject* parent = nullptr);

    // Connects willSleep/didWake of `source` to the handlers (directly, so
    // the sleep waits for them). `source` must outlive the connections or
    // be destroyed first.
    void registerSleepWakeObservers(SystemSleepSignals& source);

    void handleWillSleep();
    void handleDidWake();

    static constexpr std::chrono::seconds kRestartDelay{2};

private:
    AppState& m_appState;
    Actions m_actions;
    Scheduler& m_scheduler;
    DelayedWork m_restart;
};

}  // namespace corvallet
