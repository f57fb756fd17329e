// The live screen's take controller: stopping and finalising a take.
#include "ui/live/LiveTakeController.h"

#include "model/CueKinds.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "model/TakeCompanionFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvallet {

namespace {

const QString kLiveStopCategory = QStringLiteral("recording");

}  // namespace

void LiveTakeController::stopRecording()
{
    AppState& state = m_managers.state;
    CueManager& cues = m_managers.cues;
    RecordingManager& recorder = m_managers.recorder;
    if (state.isFinalizingRecording() || m_finalising)
        return;
    // A take still being prepared ends itself before its writer exists.
    if (state.recordPreparing) {
        state.recordStartCancelled = true;
        return;
    }
    applog::info(kLiveStopCategory, QStringLiteral("Stop performed: ")
                                        + (state.lastStopRequest.isEmpty() ? QStringLiteral("no reason recorded")
                                                                           : state.lastStopRequest));
    const bool retryPending = recorder.encoderRecovery().cancelEncoderRestart();
    if (retryPending && !recorder.isRecording()) {
        // Stopped at an encoder fault, waiting for its restart: no file to finish.
        state.setRecording(false);
        if (CrashRecoveryManager* guard = m_managers.crashGuard; guard && guard->isArmed())
            guard->disarm();
        // What the take gathered reaches its recovery file before the autosave ends.
        if (const auto recovery = cues.recoveryURL())
            (void)cues.writeRecoveryFile(*recovery);
        cues.stopRecoveryAutosave();
        return;
    }
    if (!state.isRecording() && !recorder.isRecording()) {
        // Nothing records: a stop has nothing to finish, and no failure to report.
        return;
    }

    Finalising finalising;
    finalising.includeSummary = state.autoExportReports();
    finalising.output = recorder.outputURL();
    if (!recorder.mirrorActivePath().isEmpty())
        finalising.mirrorCopy = recorder.mirrorActivePath();
    if (CueSnapshotManager* snapshots = m_managers.cueSnapshots; snapshots && snapshots->currentSnapshotDir())
        finalising.snapshotFolder = snapshots->currentSnapshotDir()->toLocalFile();
    if (NoteSnapshotManager* notes = m_managers.noteSnapshots; notes && notes->currentSnapshotDir())
        finalising.noteSnapshotFolder = notes->currentSnapshotDir()->toLocalFile();
    if (const auto current = state.currentRecordingInfo())
        finalising.showNumber = QString::number(current->baseNumber)
            + (current->letterIndex ? SessionFilename::letterSuffix(*current->letterIndex) : QString());
    finalising.info = m_currentFileInfo;
    m_finalising = finalising;

    state.setIsFinalizingRecording(true);
    state.setRecording(false);
    // The crash guard stays armed until the file is finished: a death while
    // the movie is closed is still recovered at the next launch.
    cues.restoreStashedLiveTake();
    state.beginFinalizationTasks(finalising.includeSummary);
    // A session note written during the take replaces the one the take
    // started with; with none, the start's note (the New Recording sheet's,
    // the crash restart's) stays in the take's record.
    if (const QString note = state.sessionNote(); cues.sidecarMeta && !note.isEmpty())
        cues.setSessionNote(note);
    state.setSessionNote(QString());
    cues.closeTimecodeSegment(state.recordingTimestamp, 30);
    state.updateFinalizationTask(RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::active);

    const QPointer<LiveTakeController> self(this);
    recorder.stop([self](std::optional<QString> path) {
        if (self)
            self->finalizeTake(std::move(path));
    });
}

void LiveTakeController::finalizeTake(std::optional<QString> path)
{
    AppState& state = m_managers.state;
    CueManager& cues = m_managers.cues;
    // The last changes of the take reach its recovery file (nothing to write
    // once the final save took the file away).
    if (const auto recovery = cues.recoveryURL())
        (void)cues.writeRecoveryFile(*recovery);
    cues.stopRecoveryAutosave();

    if (!path) {
        state.updateFinalizationTask(RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::failed,
                                     QStringLiteral("Output file was not completed"));
        raiseError(QStringLiteral("Recording failed to finalise, the output file may be incomplete or missing. Check "
                                  "Preferences \u2192 Diagnostics for details."));
        const QString takePath = finalisingInfo() ? state.recordingURL(finalisingInfo()->filename).toLocalFile()
                                                  : (m_finalising ? m_finalising->output : QString());
        if (!takePath.isEmpty())
            saveCuesOfFailedTake(takePath);
        endFinalization(true);
        emit finalizationFinished(false, takePath);
        return;
    }
    state.updateFinalizationTask(RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::complete);
    if (!finalisingInfo()) {
        state.updateFinalizationTask(RecordingFinalizationTaskKind::writeMetadata,
                                     RecordingFinalizationTaskStatus::failed,
                                     QStringLiteral("Recording path was not available"));
        endFinalization(true);
        emit finalizationFinished(false, *path);
        return;
    }

    // The act the take covers, from its first and last lighting cue.
    QList<CueEvent> lighting;
    for (const CueEvent& cue : cues.cues())
        if (isLightingSource(cue.source))
            lighting.append(cue);
    std::stable_sort(lighting.begin(), lighting.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    std::optional<QString> act;
    if (!lighting.isEmpty())
        act = m_managers.project.actLabel(lighting.first().cueNumber, lighting.last().cueNumber);
    const QString takePath = state.recordingURL(finalisingInfo()->filename).toLocalFile();
    if (!act) {
        finishNamedTake(takePath);
        return;
    }

    QString label = *act;
    label.remove(QLatin1Char(' '));
    const QString newStem = finalisingInfo()->filename + QLatin1Char('_') + label;
    const std::optional<QString> snapshots = m_finalising ? m_finalising->snapshotFolder : std::nullopt;
    const std::optional<QString> mirror = m_finalising ? m_finalising->mirrorCopy : std::nullopt;
    const std::optional<QString> noteSnapshots = m_finalising ? m_finalising->noteSnapshotFolder : std::nullopt;
    std::weak_ptr<int> alive = m_alive;
    const QPointer<LiveTakeController> self(this);
    m_disk->async([self, alive, takePath, newStem, snapshots, mirror, noteSnapshots] {
        Expected<TakeCompanionFiles::Renamed> renamed =
            TakeCompanionFiles::rename(takePath, newStem, snapshots, mirror, noteSnapshots);
        runOnMain([self, alive, takePath, renamed = std::move(renamed)] {
            if (!self || alive.expired())
                return;
            if (!renamed) {
                // A missing file or a name already taken leaves the take as it is, quietly.
                if (renamed.error().code != 1 && renamed.error().code != 2)
                    self->warn(QStringLiteral("Act rename failed: ") + renamed.error().message);
                self->finishNamedTake(takePath);
                return;
            }
            AppState& state = self->m_managers.state;
            CueManager& cues = self->m_managers.cues;
            state.amendedRecordingURL = QUrl::fromLocalFile(renamed->movie);
            cues.liveTakeURL = renamed->movie;
            const std::optional<QString> metadata = cues.metadataURL();
            if (metadata == takePath)
                cues.setMetadataURL(renamed->movie);
            else if (metadata == TakeCompanionFiles::sidecarPath(takePath))
                cues.setMetadataURL(TakeCompanionFiles::sidecarPath(renamed->movie));
            for (const QString& left : renamed->left)
                self->warn(QStringLiteral("Act rename left a companion file behind: ") + left);
            applog::info(kLiveStopCategory,
                         QStringLiteral("Amended recording name \u2192 ") + QFileInfo(renamed->movie).fileName());
            self->finishNamedTake(renamed->movie);
        });
    });
}

void LiveTakeController::finishNamedTake(const QString& takePath)
{
    AppState& state = m_managers.state;
    const auto tasks = state.recordingFinalizationTasks();
    const auto metadata = std::find_if(tasks.begin(), tasks.end(), [](const RecordingFinalizationTask& task) {
        return task.kind == RecordingFinalizationTaskKind::writeMetadata;
    });
    // The recorder's finishing step normally saves the cues into the movie
    // before it reports the file; a take it left alone is saved here.
    if (metadata != tasks.end() && metadata->status == RecordingFinalizationTaskStatus::pending)
        saveMetadataThenFile(takePath);
    else
        fileTake(takePath);
}

void LiveTakeController::saveMetadataThenFile(const QString& takePath)
{
    AppState& state = m_managers.state;
    state.updateFinalizationTask(RecordingFinalizationTaskKind::writeMetadata, RecordingFinalizationTaskStatus::active);
    const QPointer<LiveTakeController> self(this);
    m_managers.cues.finalizeMetadata(
        takePath, TakeCompanionFiles::sidecarPath(takePath), state.lastGoodFps,
        [self, takePath](const CueManager::MetadataSaveResult& result) {
            if (!self)
                return;
            AppState& state = self->m_managers.state;
            if (result.kind == CueManager::MetadataSaveResult::Kind::failed) {
                state.updateFinalizationTask(RecordingFinalizationTaskKind::writeMetadata,
                                             RecordingFinalizationTaskStatus::failed,
                                             QStringLiteral("Cue metadata was not saved"));
                self->raiseError(QStringLiteral("Cue metadata could not be saved: ") + result.error.message);
            } else {
                state.updateFinalizationTask(RecordingFinalizationTaskKind::writeMetadata,
                                             RecordingFinalizationTaskStatus::complete);
            }
            self->fileTake(takePath);
        });
}

void LiveTakeController::fileTake(const QString& takePath)
{
    AppState& state = m_managers.state;
    CueManager& cues = m_managers.cues;
    const SessionFilename info = finalisingInfo().value_or(SessionFilename{});

    FinishedTake finished;
    finished.videoPath = takePath;
    finished.cues = cues.cues();
    finished.notes = cues.notes();
    finished.showEvents = cues.showEvents();
    finished.showNumber = m_finalising ? m_finalising->showNumber : QString();
    finished.showName = state.showName();
    finished.sessionLabel = displayName(state.sessionType());
    finished.recordingDate = cues.recordingDate().value_or(QDateTime::currentDateTime());
    if (scheduleEnabled && scheduleEnabled())
        finished.exportFolder = state.scheduledAutoExportFolder();
    else
        finished.exportFolder = m_managers.project.reportsFolder().value_or(state.autoExportFolder());
    finished.exportSummary = m_finalising && m_finalising->includeSummary;

    state.addRecentRecording(QUrl::fromLocalFile(takePath), state.showName(), finished.recordingDate);
    // The next take's name follows the one this take ended with.
    SessionFilename recorded = info;
    recorded.filename = QFileInfo(takePath).completeBaseName();
    state.commitSessionRecord(recorded);

    // Without an after-take chain nobody completes the remaining tasks.
    endFinalization(!onTakeFinished);
    if (loadIntoPlayer && !(playerHasRecording && playerHasRecording()))
        loadIntoPlayer(takePath);
    emit finalizationFinished(true, takePath);
    if (onTakeFinished)
        onTakeFinished(finished);
}

void LiveTakeController::saveCuesOfFailedTake(const QString& takePath)
{
    CueManager& cues = m_managers.cues;
    if (!cues.sidecarMeta)
        return;
    // The movie may be a torn file: the record goes beside it, never into it.
    SidecarData record = *cues.sidecarMeta;
    record.cues = cues.cues();
    record.notes = cues.notes().isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(cues.notes());
    record.showEvents =
        cues.showEvents().isEmpty() ? std::nullopt : std::optional<QList<ShowEvent>>(cues.showEvents());
    const QList<TimecodeSegment> segments = cues.timecodeSegmentsIncludingOpen();
    record.timecodeSegments = segments.isEmpty() ? std::nullopt : std::optional<QList<TimecodeSegment>>(segments);
    const QString sidecar = TakeCompanionFiles::sidecarPath(takePath);
    m_disk->async([record = std::move(record), sidecar] {
        const Expected<void> written = writeSidecarFile(record, sidecar);
        if (!written)
            applog::error(kLiveStopCategory,
                          QStringLiteral("The cues of the failed take could not be saved to %1: %2")
                              .arg(QFileInfo(sidecar).fileName(), written.error().message),
                          true);
        else
            applog::info(kLiveStopCategory,
                         QStringLiteral("Cues of the failed take saved to ") + QFileInfo(sidecar).fileName());
    });
}

std::optional<SessionFilename> LiveTakeController::finalisingInfo() const
{
    return m_finalising ? m_finalising->info : std::nullopt;
}

void LiveTakeController::endFinalization(bool clearTasks)
{
    AppState& state = m_managers.state;
    // A take started while this one was being named keeps its own name.
    if (!state.isRecording()) {
        m_currentFileInfo.reset();
        state.setCurrentRecordingInfo(std::nullopt);
    }
    m_managers.recorder.refreshOverlaySnapshot(nullptr);
    state.setIsFinalizingRecording(false);
    if (CueSnapshotManager* snapshots = m_managers.cueSnapshots)
        snapshots->reset();
    if (clearTasks) {
        state.setRecordingFinalizationTasks({});
        state.setShowRecordingFinalizationDetails(false);
    }
    // The file is finished (or given up): only now may the crash guard go.
    if (CrashRecoveryManager* guard = m_managers.crashGuard; guard && guard->isArmed() && !state.isRecording())
        guard->disarm();
    m_finalising.reset();
}

}  // namespace corvallet
