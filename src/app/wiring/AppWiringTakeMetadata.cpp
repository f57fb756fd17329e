#include "app/wiring/AppWiringTakeMetadata.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/InterruptedTakeRecovery.h"
#include "log/AppLog.h"
#include "foundation/MainThread.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeRecordWrites.h"

#include <QFileInfo>
#include <QPointer>

namespace corvallet {

namespace {

// A take whose writer lost picture ends where its last written picture
// ends: the cues stamped after it are marked, so the player and the exports
// place them at the end.
void markCuesPastThePicture(const RecordingManager& recorder, CueManager& cues, const QString& path)
{
    const TakePictureLoss::Summary loss = recorder.pictureLossOf(path);
    if (loss.any() && loss.pictureEnd)
        cues.markLiveCuesPastThePicture(path, *loss.pictureEnd, QString::fromLatin1(RecordingManager::kLogCategory));
}

}  // namespace

void wireTakeMetadata(RecordingManager& recorder, CueManager& cues, AppState& state)
{
    QPointer<CueManager> weakCues(&cues);
    QPointer<AppState> weakState(&state);
    QPointer<RecordingManager> weakRecorder(&recorder);
    recorder.setTakeFinisher([weakCues, weakState, weakRecorder](const QString& path,
                                                                 FinishedTakeReports::Proceed proceed) {
        // Another recording's cues never go into this movie; a take without
        // a live record keeps what its movie has, or what its own take saves
        // of the record it kept when another take began (a take its fault
        // ended while the next one records): its mark goes once that save
        // is over, never while it is on its way, and only when it landed.
        if (!weakCues || !weakCues->holdsLiveTakeOf(path)) {
            TakeRecordWrites::whenSettled(path, [proceed = std::move(proceed)](bool written) mutable {
                runOnMain([proceed = std::move(proceed), written] { proceed(written); });
            });
            return;
        }
        if (weakRecorder)
            markCuesPastThePicture(*weakRecorder, *weakCues, path);
        using Kind = RecordingFinalizationTaskKind;
        using Status = RecordingFinalizationTaskStatus;
        std::optional<double> frameRate;
        if (weakState) {
            weakState->updateFinalizationTaskOf(path, Kind::writeMetadata, Status::active);
            frameRate = weakState->lastGoodFps;
        }
        weakCues->finalizeMetadata(
            path, std::nullopt, frameRate,
            [weakState, path, proceed = std::move(proceed)](const CueManager::MetadataSaveResult& result) {
                if (weakState) {
                    switch (result.kind) {
                    case CueManager::MetadataSaveResult::Kind::embedded:
                        weakState->updateFinalizationTaskOf(path, Kind::writeMetadata, Status::complete);
                        break;
                    case CueManager::MetadataSaveResult::Kind::sidecar:
                        weakState->updateFinalizationTaskOf(
                            path, Kind::writeMetadata, Status::warning,
                            QStringLiteral("Cues saved beside the movie as %1").arg(QFileInfo(result.sidecarURL).fileName()));
                        break;
                    case CueManager::MetadataSaveResult::Kind::failed:
                        weakState->updateFinalizationTaskOf(path, Kind::writeMetadata, Status::failed, result.error.message);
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
