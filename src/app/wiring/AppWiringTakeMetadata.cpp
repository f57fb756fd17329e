#include "app/wiring/AppWiringTakeMetadata.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "recorder/RecordingManager.h"

#include <QFileInfo>
#include <QPointer>

namespace corvallet {

void wireTakeMetadata(RecordingManager& recorder, CueManager& cues, AppState& state)
{
    QPointer<CueManager> weakCues(&cues);
    QPointer<AppState> weakState(&state);
    recorder.setTakeFinisher([weakCues, weakState](const QString& path, FinishedTakeReports::Proceed proceed) {
        // Another recording's cues never go into this movie; a take without
        // a live record keeps what its movie has.
        if (!weakCues || !weakCues->holdsLiveTakeOf(path)) {
            proceed(true);
            return;
        }
        using Kind = RecordingFinalizationTaskKind;
        using Status = RecordingFinalizationTaskStatus;
        std::optional<double> frameRate;
        if (weakState) {
            weakState->updateFinalizationTask(Kind::writeMetadata, Status::active);
            frameRate = weakState->lastGoodFps;
        }
        weakCues->finalizeMetadata(
            path, std::nullopt, frameRate,
            [weakState, proceed = std::move(proceed)](const CueManager::MetadataSaveResult& result) {
                if (weakState) {
                    switch (result.kind) {
                    case CueManager::MetadataSaveResult::Kind::embedded:
                        weakState->updateFinalizationTask(Kind::writeMetadata, Status::complete);
                        break;
                    case CueManager::MetadataSaveResult::Kind::sidecar:
                        weakState->updateFinalizationTask(
                            Kind::writeMetadata, Status::warning,
                            QStringLiteral("Cues saved beside the movie as %1").arg(QFileInfo(result.sidecarURL).fileName()));
                        break;
                    case CueManager::MetadataSaveResult::Kind::failed:
                        weakState->updateFinalizationTask(Kind::writeMetadata, Status::failed, result.error.message);
                        break;
                    }
                }
                // A failed save keeps the take's marker, so the recovery file
                // it left is used at the next launch.
                proceed(result.kind != CueManager::MetadataSaveResult::Kind::failed);
            });
    });
}

}  // namespace corvallet
