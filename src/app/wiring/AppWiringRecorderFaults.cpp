// Encoder faults: the self-test in live mode, the take writer's restarts and
// the recorder stopping on its own, as the application state and the crash
// guard see them.

#include "app/wiring/AppWiringRecorderFaults.h"

#include "recorder/TakeCrashGuard.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "foundation/Pipelines.h"
#include "foundation/Subscriptions.h"
#include "log/AppLog.h"
#include "recorder/RecordingManager.h"

#include <QFileInfo>
#include <QPointer>

namespace corvallet {

void wireRecorderFaults(AppState& state, RecordingManager& recorder, CueManager* cues,
                        CrashRecoveryManager& crashGuard, Subscriptions& subscriptions, QObject* context)
{
    QPointer<AppState> weakState(&state);
    QPointer<RecordingManager> weakRecorder(&recorder);
    QPointer<CueManager> weakCues(cues);
    QPointer<CrashRecoveryManager> weakGuard(&crashGuard);
    EncoderRecovery& recovery = recorder.encoderRecovery();
    // The self-test also tries the codec the project records with.
    recovery.setTakeCodec([weakState] { return weakState ? weakState->videoCodec() : VideoCodec::h264; });

    recovery.setOnEncoderRetry([weakState, weakRecorder, weakCues] {
        if (!weakState || !weakRecorder || weakRecorder->isRecording())
            return;
        if (weakState->modeState() != AppMode::live) {
            weakRecorder->encoderRecovery().cancelEncoderRestart();
            return;
        }
        weakState->setRecording(false);
        if (weakCues)
            weakCues->pendingStartEvent = std::make_pair(
                QStringLiteral("Recording restarted by the watchdog"),
                QStringLiteral("Encoder fault. A new recording was started automatically."));
        weakState->restartRecordRequested = true;
        weakState->raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
    });
    recovery.setOnEncoderRestartState([weakState](const EncoderRestartState& restart) {
        if (weakState)
            weakState->setEncoderRestart(restart);
    });
    recovery.setCrashGuardDisarm([weakGuard] {
        if (weakGuard)
            weakGuard->disarm();
    });

    // Delivered on a later turn, so a seal's restart is already scheduled
    // when the recorder's flag drops.
    subscriptions += pipeline::observe(
        &recorder, &RecordingManager::isRecordingChanged, &RecordingManager::isRecording, context,
        pipeline::removeDuplicates<bool>(pipeline::deliverOnMain<bool>(
            [weakState, weakRecorder, weakGuard, weakCues](const bool& recording) {
                if (recording || !weakState || !weakRecorder || !weakState->isRecording())
                    return;
                weakState->setRecording(false);
                if (weakRecorder->encoderRecovery().encoderRetryPending()) {
                    applog::info(QStringLiteral("recording"),
                                 QStringLiteral("Recorder stopped for an encoder restart; clearing REC."));
                    applog::info(QStringLiteral("recovery"),
                                 QStringLiteral("Crash guard kept armed: encoder restart pending."));
                } else {
                    applog::error(QStringLiteral("recording"),
                                  QStringLiteral("Recorder stopped on its own; clearing REC."), true);
                    // A take its fault ended is still being finished: the
                    // guard stays, with no take recording, until it is.
                    if (weakGuard && weakRecorder->isFinalizing())
                        TakeCrashGuard::takeStopped(*weakGuard,
                                                    QFileInfo(weakRecorder->outputURL()).fileName());
                    else if (weakGuard)
                        TakeCrashGuard::takeEnded(*weakGuard);
                }
                // A recording opened from the library during the take gives
                // way to the live take again.
                if (weakCues)
                    weakCues->restoreStashedLiveTake();
            },
            context)),
        pipeline::Initial::ChangesOnly);

    // The takes being finished (a fault's included) are done, none records,
    // the live take finalises none and no restart is due: the guard may go,
    // unless a movie still waits on its folder.
    subscriptions += QObject::connect(
        &recorder, &RecordingManager::isFinalizingChanged, context, [weakState, weakRecorder, weakGuard](bool finalizing) {
            if (finalizing || !weakState || !weakRecorder || !weakGuard || weakRecorder->isRecording()
                || weakState->isRecording() || weakState->isFinalizingRecording()
                || weakRecorder->encoderRecovery().encoderRetryPending())
                return;
            TakeCrashGuard::takeEnded(*weakGuard);
        });

    // The encoder self-test at once and on every return to live mode, so a
    // failing encoder is known before the operator starts a take that would
    // fail; never while a take records.
    subscriptions += pipeline::observe(
        &state, &AppState::modeStateChanged, &AppState::modeState, context,
        pipeline::removeDuplicates<AppMode>(pipeline::deliverOnMain<AppMode>(
            [weakState, weakRecorder](const AppMode& mode) {
                if (mode != AppMode::live || !weakState || weakState->isRecording() || !weakRecorder)
                    return;
                weakRecorder->encoderRecovery().runLaunchSelfTest();
            },
            context)));
}

}  // namespace corvallet
