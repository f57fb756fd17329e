// Position tracking: every PosiStageNet frame feeds the take's tracking file
// and, while a take records, the movement cues; a finished take's movie gets
// its tracking file beside it; the enabled receivers start once every handler
// is in place. RTTrP frames keep to the receiver's status and the tracking
// link indicator: they are not recorded (their ids are handed out afresh at
// every launch, so a take's file could not name them again).

#include "app/wiring/AppWiringTracking.h"

#include "app/managers/AppManagers.h"
#include "app/links/TrackingCueLinks.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "recorder/RecordingManager.h"
#include "tracking/PSNCueDetector.h"
#include "tracking/PSNManager.h"
#include "tracking/PSNRecorder.h"
#include "tracking/RTTrPManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace corvallet {

namespace {

// The take's final movie: the amended recording when it lies in the same
// folder, begins with the reported take's name and exists; else the reported
// file.
QString trackingFinalMovie(const AppState& state, const QString& reported)
{
    if (!state.amendedRecordingURL)
        return reported;
    const QFileInfo amended(state.amendedRecordingURL->toLocalFile());
    const QFileInfo take(reported);
    if (amended.exists() && amended.absolutePath() == take.absolutePath() &&
        amended.fileName().startsWith(take.completeBaseName()))
        return amended.absoluteFilePath();
    return reported;
}

}  // namespace

void wireTracking(AppManagers& managers)
{
    PSNManager& psn = managers.psnManager();
    PSNCueDetector& detector = managers.psnCueDetector();
    QPointer<AppState> state(&managers.appState());
    QPointer<PSNRecorder> recorder(&managers.psnRecorder());
    QPointer<PSNCueDetector> cues(&detector);
    QPointer<CueManager> cueManager(&managers.cueManager());

    // A second wiring replaces the first.
    QObject::disconnect(&psn, &PSNManager::frameApplied, &psn, nullptr);
    QObject::disconnect(&detector, &PSNCueDetector::cueDetected, &detector, nullptr);
    QObject::connect(&psn, &PSNManager::frameApplied, &psn, [state, recorder, cues](const PSNFrame& frame) {
        if (!state)
            return;
        const bool recording = state->isRecording();
        if (recorder)
            recorder->ingest(frame.trackers, recording, state->recordingTimestamp, frame.timestamp);
        if (!cues)
            return;
        if (recording)
            cues->ingest(frame.trackers, state->recordingTimestamp);
        else
            cues->reset();
    });
    QObject::connect(&detector, &PSNCueDetector::cueDetected, &detector,
                     [state, cueManager](double number, const QString& label, double start, double duration) {
                         if (state && cueManager)
                             TrackingCueLinks::applyMovementCue(*state, *cueManager, number, label, start, duration);
                     });

    // The take's tracking file follows its movie: after the take's own
    // filing, which may still rename it.
    RecordingManager& writer = managers.recordingManager();
    writer.setOnFinished([previous = writer.finishedHandler(), state, recorder](const QString& path) {
        if (previous)
            previous(path);
        if (state && recorder)
            recorder->finish(trackingFinalMovie(*state, path));
    });

    if (psn.enabled())
        psn.start();
    if (managers.rttrpManager().enabled())
        managers.rttrpManager().start();
}

}  // namespace corvallet
