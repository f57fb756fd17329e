// Power: the sleep blocker held while a take records or finalises or while
// playback runs, and the processor-load sampling started.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "recording/SleepBlocker.h"
#include "recording/SystemMonitor.h"

#include <QPointer>

namespace corvallet {

void AppDelegate::wirePower()
{
    AppState& state = m_managers.appState();
    const auto apply = [state = QPointer<AppState>(&state), blocker = QPointer<SleepBlocker>(&m_managers.sleepBlocker())] {
        if (!state || !blocker)
            return;
        // The take writer's finalising state reaches the state through the
        // recorder wiring (AppWiringRecorder.cpp).
        blocker->setActive(state->isRecording() || state->modeState() == AppMode::playback ||
                           state->isFinalizingRecording());
    };
    m_subscriptions.add(QObject::connect(&state, &AppState::isRecordingChanged, &m_managers.sleepBlocker(), apply));
    m_subscriptions.add(QObject::connect(&state, &AppState::modeStateChanged, &m_managers.sleepBlocker(), apply));
    m_subscriptions.add(
        QObject::connect(&state, &AppState::isFinalizingRecordingChanged, &m_managers.sleepBlocker(), apply));
    apply();
    m_managers.systemMonitor().start();
}

}  // namespace corvallet
