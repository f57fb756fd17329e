// The live screen's take controller: stopping and finalising a take.
#include "ui/live/LiveTakeController.h"
#include "ui/kit/HandBackOf.h"

#include "ui/live/LiveTake.h"

#include "model/CueKinds.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeCrashGuard.h"
#include "recorder/TakeRecordWrites.h"
#include "model/TakeCompanionFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvallet {

namespace {

const QString kLiveStopCategory = QStringLiteral("recording");

// Renames what of a take lies outside its folder after the take was, each
// on its own folder's queue; what cannot be is said there.
void renameElsewhere(const QStringList& paths, const QString& oldStem, const QString& newStem)
{
    for (const QString& path : paths)
        FolderQueues::run(FolderQueues::folderOf(path), [path, oldStem, newStem] {
            const Expected<QString> renamed = TakeCompanionFiles::renameCopy(path, oldStem, newStem);
            if (renamed)
                applog::info(kLiveStopCategory, QStringLiteral("Amended companion name \u2192 ") + *renamed);
            else if (renamed.error().code != 1)
                applog::warn(kLiveStopCategory,
                             QStringLiteral("Act rename left a companion file behind: ") + renamed.error().message,
                             true);
        });
}

}  // namespace

void LiveTakeController::stopRecording()
{
    AppState& state = m_managers.state;
    CueManager& cues = m_managers.cues;
    RecordingManager& recorder = m_managers.recorder;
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
        if (m_take) {
            m_take->endRecoveryAutosave();
            // A take its fault ended keeping nothing (a restart would have
            // recorded into its path again): what it lost is said and its
            // record kept beside it, as at a Stop that met its fault.
            if (m_managers.recorder.pictureLossOf(m_take->moviePath()).notKept && !m_take->recordSavedAfterItsFault())
                keepRecordOfUnfinishedTake(m_take, m_take->moviePath());
        } else {
            if (const auto recovery = cues.recoveryURL())
                (void)cues.writeRecoveryFile(*recovery);
            cues.stopRecoveryAutosave();
        }
        m_take.reset();
        return;
    }
    if (!state.isRecording() && !recorder.isRecording()) {
        // Nothing records: a stop has nothing to finish, and no failure to report.
        return;
    }

    LiveTake::Stop facts;
    facts.includeSummary = state.autoExportReports();
    facts.output = recorder.outputURL();
    if (!recorder.mirrorActivePath().isEmpty())
        facts.mirrorCopy = recorder.mirrorActivePath();
    if (CueSnapshotManager* snapshots = m_managers.cueSnapshots; snapshots && snapshots->currentSnapshotDir())
        facts.snapshotFolder = snapshots->currentSnapshotDir()->toLocalFile();
    if (NoteSnapshotManager* notes = m_managers.noteSnapshots; notes && notes->currentSnapshotDir())
        facts.noteSnapshotFolder = notes->currentSnapshotDir()->toLocalFile();
    if (const auto current = state.currentRecordingInfo())
        facts.showNumber = QString::number(current->baseNumber)
            + (current->letterIndex ? SessionFilename::letterSuffix(*current->letterIndex) : QString());
    // A take the recorder runs without this controller having started it is
    // finalised as the file the recorder writes.
    std::shared_ptr<LiveTake> take = std::move(m_take);
    if (!take)
        take = std::make_shared<LiveTake>(cues, m_currentFileInfo.value_or(SessionFilename{}), facts.output);
    if (facts.output.isEmpty())
        facts.output = take->moviePath();
    const bool includeSummary = facts.includeSummary;
    take->setStop(std::move(facts));
    // Each stopped take is finalised on its own (its record, its name, its
    // tasks, its filing): a take before it still being finished holds up
    // nothing of this one.
    m_finalising.push_back(take);

    state.setIsFinalizingRecording(true);
    state.setRecording(false);
    // The crash guard stays armed until the file is finished: a death while
    // the movie is closed is still recovered at the next launch. No take
    // records from now on, so that death restarts none.
    if (CrashRecoveryManager* guard = m_managers.crashGuard)
        TakeCrashGuard::takeStopped(*guard, QFileInfo(take->moviePath()).fileName());
    cues.restoreStashedLiveTake();
    state.beginFinalizationTasks(includeSummary, take->moviePath());
    // A session note written during the take replaces the one the take
    // started with; with none, the start's note (the New Recording sheet's,
    // the crash restart's) stays in the take's record.
    if (const QString note = state.sessionNote(); cues.sidecarMeta && !note.isEmpty())
        cues.setSessionNote(note);
    state.setSessionNote(QString());
    cues.closeTimecodeSegment(state.recordingTimestamp, 30);
    state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::closeFile,
                                   RecordingFinalizationTaskStatus::active);

    const QPointer<LiveTakeController> self(this);
    recorder.stop([self, take](std::optional<QString> path) {
        if (self)
            self->finalizeTake(take, std::move(path));
    });
}

void LiveTakeController::keepRecordOfUnfinishedTake(const std::shared_ptr<LiveTake>& take, const QString& takePath)
{
    // The take's own loss, whatever take records by now.
    const TakePictureLoss::Summary loss = m_managers.recorder.pictureLossOf(takePath);
    if (loss.notKept)
        raiseError(QStringLiteral("Recording not kept: %1.").arg(*loss.notKept));
    else if (loss.unfinished)
        raiseError(QStringLiteral("Recording not finished: %1: %2 (%3).")
                       .arg(QFileInfo(takePath).fileName(), loss.statusText(), loss.holesText()));
    else
        raiseError(QStringLiteral("Recording failed to finalise, the output file may be incomplete or missing. "
                                  "Check Settings \u2192 Diagnostics for details."));
    // A movie left unfinished (its folder took no writes) ends where its
    // file holds picture: the cues after that are marked in its record.
    if (loss.unfinished && loss.pictureEnd)
        take->markCuesPastThePicture(*loss.pictureEnd, kLiveStopCategory);
    if (!takePath.isEmpty()) {
        const QPointer<LiveTakeController> self(this);
        // A take kept nothing of holds its mark until its cues are beside
        // its path; an unfinished one keeps it for the next launch.
        std::function<void()> saved;
        if (loss.notKept)
            saved = [self, takePath] {
                if (self)
                    self->m_managers.recorder.notKeptTakesRecordSaved(takePath);
            };
        take->saveRecordBeside(
            takePath,
            [self](const QString& message) {
                if (self)
                    self->raiseError(message);
            },
            std::move(saved));
        // Still being finished for a note sent to it until that write
        // has ended: a note filed in its record meanwhile would be
        // written over by it.
        if (const std::optional<QDateTime> began = take->recordingDate(); began && began->isValid()) {
            if (!m_givenUp.add(*began, takePath))
                applog::warn(kLiveStopCategory,
                             QStringLiteral("The take %1 was given up while the records of %2 earlier takes given "
                                            "up are still being written: crew notes of takes from it on are held "
                                            "until its record is written")
                                 .arg(QFileInfo(takePath).fileName())
                                 .arg(qulonglong(m_givenUp.size())));
            TakeRecordWrites::whenWritten(takePath, [self, back = handBackOf(*this), takePath, began = *began] {
                back.post([self, takePath, began] {
                    if (self)
                        self->m_givenUp.written(began, takePath);
                });
            });
        }
    }
}

bool LiveTakeController::isFinalisingFile(const QString& path) const
{
    return std::any_of(m_finalising.begin(), m_finalising.end(), [&](const std::shared_ptr<LiveTake>& take) {
        return take->stop() && (take->stop()->output.isEmpty() || take->stop()->output == path);
    });
}

std::optional<QString> LiveTakeController::finishedOutput() const
{
    if (!m_reporting || !m_reporting->stop())
        return std::nullopt;
    return m_reporting->stop()->output;
}

void LiveTakeController::finalizeTake(const std::shared_ptr<LiveTake>& take, std::optional<QString> path)
{
    AppState& state = m_managers.state;
    // The last changes of the take reach its recovery file (nothing to write
    // once the final save took the file away, nor once another take holds
    // the cue state).
    take->endRecoveryAutosave();

    if (!path) {
        state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::failed,
                                     QStringLiteral("Output file was not completed"));
        // The file the recorder was writing, wherever the recording folder points now.
        const QString takePath = take->moviePath();
        // One its fault's word already said and saved beside its path is
        // not said or written twice, whatever started since.
        if (!take->recordSavedAfterItsFault())
            keepRecordOfUnfinishedTake(take, takePath);
        endFinalization(take, true);
        reportFinalization(take, false, takePath);
        return;
    }
    // The file the recorder wrote: a save of the show or a change of the
    // recording folder since the take started does not move it.
    const QString takePath = *path;
    // A movie its folder kept picture from is finished, and says what it
    // lost; its cues past its picture are marked in its record (the cue
    // manager's live take's were, before its save into the movie).
    if (const TakePictureLoss::Summary loss = m_managers.recorder.pictureLossOf(takePath); loss.any()) {
        state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::warning,
                                     loss.statusText() + QStringLiteral(", ") + loss.holesText());
        if (loss.pictureEnd && !take->isHeldByCueManager())
            take->markCuesPastThePicture(*loss.pictureEnd, kLiveStopCategory);
    } else {
        state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::complete);
    }
    if (take->info().filename.isEmpty()) {
        state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::writeMetadata,
                                     RecordingFinalizationTaskStatus::failed,
                                     QStringLiteral("Recording path was not available"));
        endFinalization(take, true);
        reportFinalization(take, false, takePath);
        return;
    }

    // The act the take covers, from its first and last lighting cue.
    QList<CueEvent> lighting;
    for (const CueEvent& cue : take->cues())
        if (isLightingSource(cue.source))
            lighting.append(cue);
    std::stable_sort(lighting.begin(), lighting.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    std::optional<QString> act;
    if (!lighting.isEmpty())
        act = m_managers.project.actLabel(lighting.first().cueNumber, lighting.last().cueNumber);
    if (!act) {
        finishNamedTake(take, takePath);
        return;
    }

    QString label = *act;
    label.remove(QLatin1Char(' '));
    const QString newStem = QFileInfo(takePath).completeBaseName() + QLatin1Char('_') + label;
    const LiveTake::Stop facts = take->stop().value_or(LiveTake::Stop{});
    // What of the take lies in another folder (the mirror's copy on its
    // second disk, still folders in the show's folder) is renamed on that
    // folder's own queue once the movie was: a folder that hangs there never
    // holds up this take's name, record and filing.
    const QString takeFolder = FolderQueues::folderOf(takePath);
    const auto beside = [&takeFolder](const std::optional<QString>& path) -> std::optional<QString> {
        if (path && FolderQueues::folderOf(*path) == takeFolder)
            return path;
        return std::nullopt;
    };
    QStringList elsewhere;
    for (const std::optional<QString>& path : {facts.snapshotFolder, facts.noteSnapshotFolder, facts.mirrorCopy})
        if (path && !beside(path))
            elsewhere.append(*path);
    const std::optional<QString> snapshots = beside(facts.snapshotFolder);
    const std::optional<QString> noteSnapshots = beside(facts.noteSnapshotFolder);
    std::weak_ptr<int> alive = m_alive;
    const QPointer<LiveTakeController> self(this);
    // The crash guard still naming the take names both names before the
    // movie moves, and the one it has once it moved: a death in between
    // leaves the take's path.
    const QString newMovie = QFileInfo(takePath).dir().filePath(newStem + QLatin1Char('.')
                                                                 + QFileInfo(takePath).suffix());
    std::function<bool(std::chrono::milliseconds)> guardWritten;
    if (CrashRecoveryManager* guard = m_managers.crashGuard)
        guardWritten = guard->takeMoving(takePath, newMovie);
    // The notes deleted from the take name its new name too before it moves:
    // a kill once it moved never brings one back in its recovered record.
    std::function<bool(std::chrono::milliseconds)> deletionsWritten;
    if (m_managers.deletionsMoving)
        deletionsWritten = m_managers.deletionsMoving(takePath, newMovie);
    // On the take's folder's queue: a folder that hangs holds its own takes only.
    take->onDisk([self, back = handBackOf(*this), alive, take, takePath, newStem, newMovie, snapshots, noteSnapshots,
                  elsewhere, guardWritten, deletionsWritten] {
        if (guardWritten && !guardWritten(std::chrono::seconds(2)))
            applog::warn(kLiveStopCategory, QStringLiteral("The crash guard's record naming the take's new name was "
                                                           "not written within 2 s; %1 is renamed all the same")
                                                .arg(QFileInfo(takePath).fileName()));
        if (deletionsWritten && !deletionsWritten(std::chrono::seconds(2)))
            applog::warn(kLiveStopCategory, QStringLiteral("The notes deleted from %1 were not kept under its new "
                                                           "name within 2 s; it is renamed all the same")
                                                .arg(QFileInfo(takePath).fileName()));
        Expected<TakeCompanionFiles::Renamed> renamed =
            TakeCompanionFiles::rename(takePath, newStem, snapshots, noteSnapshots);
        if (renamed)
            renameElsewhere(elsewhere, QFileInfo(takePath).completeBaseName(), newStem);
        back.post([self, alive, take, takePath, newMovie, renamed = std::move(renamed)] {
            if (!self || alive.expired())
                return;
            if (CrashRecoveryManager* guard = self->m_managers.crashGuard)
                guard->takeMoved(takePath, renamed ? renamed->movie : newMovie, bool(renamed));
            if (!renamed) {
                // A missing file or a name already taken leaves the take as it is, quietly.
                if (renamed.error().code != 1 && renamed.error().code != 2)
                    self->warn(QStringLiteral("Act rename failed: ") + renamed.error().message);
                self->finishNamedTake(take, takePath);
                return;
            }
            self->m_managers.state.amendedRecordingURL = QUrl::fromLocalFile(renamed->movie);
            self->m_managers.state.moveFinalizationTasks(take->moviePath(), renamed->movie);
            take->renamed(renamed->movie);
            for (const QString& left : renamed->left)
                self->warn(QStringLiteral("Act rename left a companion file behind: ") + left);
            applog::info(kLiveStopCategory,
                         QStringLiteral("Amended recording name \u2192 ") + QFileInfo(renamed->movie).fileName());
            self->finishNamedTake(take, renamed->movie);
        });
    });
}

void LiveTakeController::finishNamedTake(const std::shared_ptr<LiveTake>& take, const QString& takePath)
{
    AppState& state = m_managers.state;
    const auto tasks = state.finalizationTasksOf(take->moviePath()).value_or(QList<RecordingFinalizationTask>{});
    const auto metadata = std::find_if(tasks.begin(), tasks.end(), [](const RecordingFinalizationTask& task) {
        return task.kind == RecordingFinalizationTaskKind::writeMetadata;
    });
    // The recorder's finishing step normally saves the cues into the movie
    // before it reports the file; a take it left alone (another take held
    // the cue state by then) is saved here, with its own record.
    if (metadata != tasks.end() && metadata->status == RecordingFinalizationTaskStatus::pending)
        saveMetadataThenFile(take, takePath);
    else
        fileTake(take, takePath);
}

void LiveTakeController::saveMetadataThenFile(const std::shared_ptr<LiveTake>& take, const QString& takePath)
{
    AppState& state = m_managers.state;
    state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::writeMetadata, RecordingFinalizationTaskStatus::active);
    const QPointer<LiveTakeController> self(this);
    take->saveFinalRecord(takePath, state.lastGoodFps,
                          [self, take, takePath](const CueManager::MetadataSaveResult& result) {
                              if (!self)
                                  return;
                              AppState& state = self->m_managers.state;
                              if (result.kind == CueManager::MetadataSaveResult::Kind::failed) {
                                  state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::writeMetadata,
                                                               RecordingFinalizationTaskStatus::failed,
                                                               QStringLiteral("Cue metadata was not saved"));
                                  self->raiseError(QStringLiteral("Cue metadata could not be saved: ")
                                                   + result.error.message);
                              } else {
                                  state.updateFinalizationTaskOf(take->moviePath(), RecordingFinalizationTaskKind::writeMetadata,
                                                               RecordingFinalizationTaskStatus::complete);
                              }
                              self->fileTake(take, takePath);
                          });
}

void LiveTakeController::fileTake(const std::shared_ptr<LiveTake>& take, const QString& takePath)
{
    AppState& state = m_managers.state;
    const SessionFilename info = take->info();
    const LiveTake::Stop facts = take->stop().value_or(LiveTake::Stop{});

    FinishedTake finished;
    finished.videoPath = takePath;
    finished.cues = take->cues();
    finished.notes = take->notes();
    finished.showEvents = take->showEvents();
    finished.showNumber = facts.showNumber;
    finished.showName = state.showName();
    finished.sessionLabel = displayName(state.sessionType());
    finished.recordingDate = take->recordingDate().value_or(QDateTime::currentDateTime());
    if (m_scheduleEnabled && m_scheduleEnabled())
        finished.exportFolder = state.scheduledAutoExportFolder();
    else
        finished.exportFolder = m_managers.project.reportsFolder().value_or(state.autoExportFolder());
    finished.exportSummary = facts.includeSummary;
    finished.record = take->record();

    state.addRecentRecording(QUrl::fromLocalFile(takePath), state.showName(), finished.recordingDate);
    // The next take's name follows the one this take ended with.
    SessionFilename recorded = info;
    recorded.filename = QFileInfo(takePath).completeBaseName();
    state.commitSessionRecord(recorded);

    // Without an after-take chain nobody completes the remaining tasks.
    endFinalization(take, !m_takeFinished);
    if (m_loadIntoPlayer && !(m_playerHasRecording && m_playerHasRecording()))
        m_loadIntoPlayer(takePath);
    reportFinalization(take, true, takePath);
    if (m_takeFinished)
        m_takeFinished(finished);
}

void LiveTakeController::reportFinalization(const std::shared_ptr<LiveTake>& take, bool completed,
                                            const QString& path)
{
    const std::shared_ptr<LiveTake> before = std::exchange(m_reporting, take);
    const QPointer<LiveTakeController> self(this);
    emit finalizationFinished(completed, path);
    if (self)
        m_reporting = before;
}

bool LiveTakeController::addShowEventToTake(const QString& moviePath, const ShowEvent& event)
{
    // A take its fault ended is still here until its end is told, which
    // comes after its sound's and picture's last words.
    std::vector<std::shared_ptr<LiveTake>> takes = m_finalising;
    takes.insert(takes.end(), m_endedByFault.begin(), m_endedByFault.end());
    takes.push_back(m_take);
    for (const std::shared_ptr<LiveTake>& take : takes) {
        if (take && (take->moviePath() == moviePath || (take->stop() && take->stop()->output == moviePath))) {
            take->addShowEvent(event);
            return true;
        }
    }
    return false;
}

bool LiveTakeController::isFinishingTakeStartedAt(const QDateTime& start) const
{
    return std::any_of(m_finalising.begin(), m_finalising.end(),
                       [&](const std::shared_ptr<LiveTake>& take) {
                           const std::optional<QDateTime> began = take->recordingDate();
                           return began && GivenUpTakes::sameStart(*began, start);
                       })
        || m_givenUp.writingStartedAt(start);
}

std::optional<QString> LiveTakeController::givenUpTakeStartedAt(const QDateTime& start) const
{
    return m_givenUp.movieStartedAt(start);
}

std::optional<SidecarData> LiveTakeController::finishedRecord() const
{
    return m_reporting ? m_reporting->record() : std::nullopt;
}

void LiveTakeController::endFinalization(const std::shared_ptr<LiveTake>& take, bool clearTasks)
{
    AppState& state = m_managers.state;
    std::erase(m_finalising, take);
    // A take started while this one was being finalised keeps its own name,
    // overlay and stills.
    if (!state.isRecording()) {
        m_currentFileInfo.reset();
        state.setCurrentRecordingInfo(std::nullopt);
        m_managers.recorder.refreshOverlaySnapshot(nullptr);
        if (CueSnapshotManager* snapshots = m_managers.cueSnapshots)
            snapshots->reset();
    }
    if (m_finalising.empty())
        state.setIsFinalizingRecording(false);
    if (clearTasks)
        state.endFinalizationTasks(take->moviePath());
    // The files are finished (or given up): only now may the crash guard go,
    // unless a movie still waits on its folder or another take still records
    // or is being finished.
    if (CrashRecoveryManager* guard = m_managers.crashGuard; guard && !state.isRecording() && m_finalising.empty())
        TakeCrashGuard::takeEnded(*guard);
}

}  // namespace corvallet
