// Power: the sleep blocker held while a take records or finalises or while
// playback runs, and the processor-load sampling started.

#include "app/wiring/AppWiringPower.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "appstate/AppState.h"
#include "recording/SleepBlocker.h"
#include "recording/SystemMonitor.h"

#include <QPointer>

namespace corvallet {

void wirePower(AppManagers& managers, Subscriptions& subscriptions)
{
    AppState& state = managers.appState();
    const auto apply = [state = QPointer<AppState>(&state), blocker = QPointer<SleepBlocker>(&managers.sleepBlocker())] {
        if (!state || !blocker)
            return;
        // The take writer's finalising state reaches the state through the
        // recorder wiring (AppWiringRecorder.cpp).
        blocker->setActive(state->isRecording() || state->modeState() == AppMode::playback ||
                           state->isFinalizingRecording());
    };
    subscriptions.add(QObject::connect(&state, &AppState::isRecordingChanged, &managers.sleepBlocker(), apply));
    subscriptions.add(QObject::connect(&state, &AppState::modeStateChanged, &managers.sleepBlocker(), apply));
    subscriptions.add(
        QObject::connect(&state, &AppState::isFinalizingRecordingChanged, &managers.sleepBlocker(), apply));
    apply();
    managers.systemMonitor().start();
}

}  // namespace corvallet
