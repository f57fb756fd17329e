// The live screen's take controller: its life with the screen, the request
// observers, the start checks and the start of a take.
#include "ui/live/LiveTakeController.h"
#include "ui/kit/HandBackOf.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "appstate/VideoFolder.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Tasks.h"
#include "foundation/Timer.h"
#include "log/AlertCenter.h"
#include "log/AppLog.h"
#include "log/AppNotice.h"
#include "log/ReadingTime.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeCrashGuard.h"
#include "recorder/TakeRecordWrites.h"
#include "ui/live/CrashRestartWait.h"
#include "ui/live/LiveTake.h"
#include "ui/live/LowRecordingStorage.h"
#include "ui/live/RecordingRequestObservers.h"
#include "ui/notes/DepartmentSnapshot.h"
#include "video/CameraManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace corvallet {

namespace {

const QString kLiveTakeCategory = QStringLiteral("recording");

std::chrono::nanoseconds liveTakeSeconds(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Only plain values cross into the coroutine; what follows the check runs
// from the task's end, outside any coroutine frame.
QCoro::Task<void> liveTakeFreshFrames(CameraManager* camera, std::optional<bool>* fresh)
{
    const bool answer = co_await camera->ensureFreshVideo(4.0);
    *fresh = answer;
}

QString liveTakeDeviceName(const std::optional<AudioDevice>& device)
{
    return device ? device->name : QStringLiteral("none");
}

}  // namespace

LiveTakeController::LiveTakeController(Managers managers, QObject* parent)
    : QObject(parent),
      m_managers(managers),
      m_freeSpace(managers.freeSpace ? managers.freeSpace : std::make_shared<VolumeFreeSpaceProbe>()),
      m_disk(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.live-take.disk")))
{
    m_crashWait = std::make_unique<CrashRestartWait>(m_managers.state, m_managers.scheduler, [this] {
        startRecording(m_managers.state.takeSessionFilename(), QStringLiteral("Auto-restarted after crash"), true);
    });
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { prepareForQuit(); });
    // Told inside the recorder's call, before its finishing steps look for
    // the take's record.
    connect(&m_managers.recorder, &RecordingManager::faultedTakeEnded, this, &LiveTakeController::faultedTakeEnded,
            Qt::DirectConnection);
}

std::optional<SidecarData> LiveTakeController::takeRecordEndedByFault(const QString& path)
{
    const auto found = std::find_if(m_endedByFaultRecords.begin(), m_endedByFaultRecords.end(),
                                    [&](const auto& kept) { return kept.first == path; });
    if (found == m_endedByFaultRecords.end())
        return std::nullopt;
    SidecarData record = std::move(found->second);
    m_endedByFaultRecords.erase(found);
    return record;
}

void LiveTakeController::faultedTakeEnded(const QString& path, bool kept, bool unfinished)
{
    const auto found = std::find_if(m_endedByFault.begin(), m_endedByFault.end(),
                                    [&](const std::shared_ptr<LiveTake>& take) { return take->moviePath() == path; });
    std::shared_ptr<LiveTake> take;
    if (found != m_endedByFault.end()) {
        take = *found;
        m_endedByFault.erase(found);
    } else if (!kept && m_take && m_take->moviePath() == path) {
        // Still the screen's take (no Stop, no next take yet): nothing of
        // its movie is kept, so no finishing step saves its record. It goes
        // beside its path now; a Stop or the next take's start later finds
        // it there.
        take = m_take;
        take->setRecordSavedAfterItsFault();
    } else {
        // Still the cue manager's: the finishing steps save its record there.
        return;
    }
    if (!kept) {
        // Nothing of its movie is kept: said, its cues go beside its path
        // and its mark goes once they are there, as for a Stop that met it.
        keepRecordOfUnfinishedTake(take, path);
        return;
    }
    if (std::optional<SidecarData> record = take->record()) {
        if (m_endedByFaultRecords.size() >= kEndedByFaultKept)
            m_endedByFaultRecords.erase(m_endedByFaultRecords.begin());
        m_endedByFaultRecords.emplace_back(path, std::move(*record));
    }
    if (unfinished) {
        // Its movie waits on its folder: said, and its record goes beside
        // it as a stopped take's left unfinished does.
        keepRecordOfUnfinishedTake(take, path);
        return;
    }
    // Counted as a write of its record until its save has answered (or is
    // let go): its mark stays until then, and after it when it failed.
    TakeRecordWrites::begin(path);
    const auto written = std::make_shared<bool>(false);
    const std::shared_ptr<void> writing(nullptr, [path, written](void*) { TakeRecordWrites::end(path, *written); });
    const QPointer<LiveTakeController> self(this);
    take->saveFinalRecord(path, m_managers.state.lastGoodFps,
                          [self, take, writing, written, name = QFileInfo(path).fileName()](
                              const CueManager::MetadataSaveResult& result) {
                              *written = result.kind != CueManager::MetadataSaveResult::Kind::failed;
                              if (!*written && self)
                                  self->raiseError(QStringLiteral("The cues of %1 could not be saved: %2")
                                                       .arg(name, result.error.message));
                          });
}

LiveTakeController::~LiveTakeController()
{
    m_alive.reset();
    // A start this screen was preparing (its folders read, its preflights
    // asked) ends with it: what answers now finds nobody to go on with it,
    // so neither its preparing nor its start stays set for good.
    if (m_isPreparingRecording && !m_managers.state.isRecording()) {
        m_managers.state.recordPreparing = false;
        m_managers.state.endRecordStart();
    }
    QObject::disconnect(m_autoArmConnection);
    if (m_storageTimer)
        m_storageTimer->cancel();
    // A reading under way keeps its queue until it has answered (nobody then).
    m_disk.reset();
}

void LiveTakeController::warn(const QString& message)
{
    applog::warn(kLiveTakeCategory, message, true);
}

void LiveTakeController::error(const QString& message)
{
    applog::error(kLiveTakeCategory, message, true);
}

// ---- Screen life ----

void LiveTakeController::onAppear()
{
    if (m_observers)
        return;
    m_observers = std::make_unique<RecordingRequestObservers>(
        m_managers.state, RecordingRequestObservers::Actions{[this] { handleRecordRequest(); },
                                                             [this] { requestStopFromScreen(); },
                                                             [this] {
                                                                 if (m_flagAction) {
                                                                     m_flagAction();
                                                                 } else {
                                                                     m_managers.state.setRequestFlag(false);
                                                                 }
                                                             }});
    m_storageTimer = std::make_unique<Timer>(m_managers.scheduler);
    m_storageTimer->scheduleRepeating(liveTakeSeconds(storageCheckSeconds), [this] { checkRecordingStorage(); });
    m_autoArmConnection = connect(&m_managers.state, &AppState::crashRecoveryAutoArmChanged, this,
                                  [this] { m_crashWait->rearm(); });
    m_crashWait->rearm();
}

void LiveTakeController::onDisappear()
{
    m_crashWait->end();
}

void LiveTakeController::prepareForQuit()
{
    m_crashWait->end();
}

bool LiveTakeController::isWaitingToRestartAfterCrash() const
{
    return m_crashWait->isWaiting();
}

// ---- Texts ----

QString LiveTakeController::videoFolderUnavailableText(const QString& path)
{
    return QStringLiteral("This show stores its video in a folder that isn't available:\n") + path
        + QStringLiteral("\n\nIf it's on an external drive or network share, reconnect it and start the recording again. "
                         "To record beside the project file instead, choose \"Reset to beside the project\" in Project Settings.");
}

QString LiveTakeController::recordingFolderUnavailableText(const QString& path)
{
    return QStringLiteral("The recording folder isn't available:\n") + path
        + QStringLiteral("\n\nIf it's on a drive or network share, reconnect it \u2014 or choose a new folder in Settings > "
                         "General \u2014 then start the recording again.");
}

QString LiveTakeController::lowStoragePromptText(double seconds)
{
    return QStringLiteral("Only about ") + LowRecordingStorage::formatRecordingTime(seconds)
        + QStringLiteral(" of recording time remains at the current codec and quality. Choose Record Anyway to continue.");
}

QString LiveTakeController::lowStorageWarningText(double seconds)
{
    return QStringLiteral("Recording storage has dropped below 30 minutes. About ")
        + LowRecordingStorage::formatRecordingTime(seconds)
        + QStringLiteral(" remains at the current codec and quality.");
}

QString LiveTakeController::folderWaitText()
{
    return QStringLiteral("Waiting for the recording folder to answer before the take starts\u2026");
}

QString LiveTakeController::folderNotAnsweringText(const QString& path)
{
    return QStringLiteral("The recording folder did not answer within %1 seconds, so the take did not start:\n")
               .arg(QString::number(folderLimitSeconds, 'g', 3))
        + path
        + QStringLiteral("\n\nIf it's on a network share or an external drive, check it \u2014 or choose a new folder in "
                         "Settings > General \u2014 then start the recording again.");
}

QString LiveTakeController::folderStillNotAnsweringText(const QString& path, double seconds)
{
    return QStringLiteral("The recording folder has not answered for %1 seconds, so the take did not start:\n")
               .arg(QString::number(std::floor(seconds), 'f', 0))
        + path
        + QStringLiteral("\n\nIf it's on a network share or an external drive, check it \u2014 or choose a new folder in "
                         "Settings > General \u2014 then start the recording again.");
}

QString LiveTakeController::folderGoneText(const QString& path)
{
    return QStringLiteral("Recording stopped because the folder it was being saved to is no longer there:\n") + path
        + QStringLiteral("\n\nIf that's a drive or network share, it may have disconnected. Anything recorded since it "
                         "disappeared could not be written.");
}

// ---- Notices ----

void LiveTakeController::raiseError(const QString& message)
{
    if (message.isEmpty())
        return;
    AppNotice notice;
    notice.title = QStringLiteral("Recording Error");
    notice.message = message;
    notice.style = AppNotice::Style::banner;
    notice.isWarning = true;
    m_managers.alerts.post(notice);
    emit errorRaised(message);
}

void LiveTakeController::setLowStorageMessage(const QString& message)
{
    presentLowStorageNotice(message);
}

void LiveTakeController::presentLowStorageNotice(const QString& message)
{
    const std::optional<PendingRecordingStart> pending = m_pendingLowStorageStart;
    m_pendingLowStorageStart.reset();
    if (message.isEmpty())
        return;
    AppNotice notice;
    notice.title = QStringLiteral("Low Recording Storage");
    notice.message = message;
    notice.style = AppNotice::Style::banner;
    notice.isWarning = true;
    notice.key = QStringLiteral("low-recording-storage");
    if (pending) {
        AppNotice::Action anyway;
        anyway.title = QStringLiteral("Record Anyway");
        anyway.role = AppNotice::Action::Role::prominent;
        const QPointer<LiveTakeController> self(this);
        anyway.run = [self, pending] {
            if (self)
                self->startRecording(pending->info, pending->note, true);
        };
        AppNotice::Action cancel;
        cancel.title = QStringLiteral("Cancel");
        cancel.run = [] {};
        notice.actions = {anyway, cancel};
    }
    m_managers.alerts.post(notice);
}

void LiveTakeController::showSafetyToastFor(const QString& text, double seconds)
{
    m_managers.state.setSafetyToast(text);
    const QPointer<AppState> state(&m_managers.state);
    // Never shorter than the time it takes to read.
    const std::chrono::nanoseconds lifetime = std::max<std::chrono::nanoseconds>(liveTakeSeconds(seconds), readingTime(text));
    m_managers.scheduler.schedule(lifetime, [state, text] {
        // A newer toast is not cleared by the timer of an older one.
        if (state && state->safetyToast() == text)
            state->setSafetyToast(std::nullopt);
    });
}

// ---- Requests ----

void LiveTakeController::handleRecordRequest()
{
    if (m_managers.state.isRecording()) {
        m_managers.state.endRecordStart();
        return;
    }
    startRecording(m_managers.state.takeSessionFilename(), std::nullopt, false);
}

void LiveTakeController::requestStopFromScreen()
{
    // A Stop after a Record still waiting for the reopened show calls it off.
    if (m_managers.state.recordAwaitsShow() && m_managers.state.cancelRecordRequest())
        applog::info(kLiveTakeCategory,
                     QStringLiteral("Stop: the Record that waited for the show this launch reopens is called off"));
    const QPointer<LiveTakeController> self(this);
    m_managers.scheduler.post([self] {
        if (self)
            self->stopRecording();
    });
}

// ---- Start checks ----

void LiveTakeController::startRecording(const SessionFilename& info, const std::optional<QString>& note,
                                        bool ignoreLowStorage)
{
    AppState& state = m_managers.state;
    const bool restartRequested = state.restartRecordRequested;
    state.restartRecordRequested = false;
    if (!state.isRecording())
        state.beginRecordStart();

    if (state.encoderRestart().kind() == EncoderRestartState::Kind::restarting && !restartRequested) {
        if (!m_isPreparingRecording)
            state.endRecordStart();
        warn(QStringLiteral("Record refused: encoder restart in progress."));
        showSafetyToastFor(QStringLiteral("Restarting, one moment"), 2);
        return;
    }
    if (m_isPreparingRecording) {
        // The take being prepared is this record's take too; one a stop
        // called off goes on after all: the last request wins.
        if (std::exchange(state.recordStartCancelled, false))
            applog::info(kLiveTakeCategory,
                         QStringLiteral("Record after a Stop: the take being prepared starts after all"));
        return;
    }
    // The launch still reads the show this take belongs to: a start asked
    // for here (the session sheet, the re-arm after a crash) waits for it
    // as a raised Record does.
    // Should this screen go away meanwhile (its window closed), the Record
    // is asked of the next one as any raised Record is (the window comes
    // back first), so it neither vanishes nor leaves its start under way.
    const QPointer<LiveTakeController> waiting(this);
    const QPointer<AppState> requests(&state);
    if (state.holdUntilShowOpen([waiting, requests, info, note, ignoreLowStorage] {
            if (waiting) {
                waiting->startRecording(info, note, ignoreLowStorage);
                return;
            }
            if (!requests)
                return;
            applog::info(kLiveTakeCategory, QStringLiteral("The live screen closed while its Record waited for the show "
                                                           "this launch reopens: the Record is asked of the next one"));
            requests->raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
        }))
        return;
    if (state.modeState() != AppMode::live) {
        state.switchMode(AppMode::live);
        if (state.modeState() != AppMode::live) {
            state.endRecordStart();
            return;
        }
        // Again once the mode change has settled; a screen gone by then
        // ends the start it began, so nothing stands under way for good.
        const QPointer<LiveTakeController> self(this);
        m_managers.scheduler.post([self, requests, info, note, ignoreLowStorage] {
            if (self)
                self->startRecording(info, note, ignoreLowStorage);
            else if (requests && !requests->isRecording())
                requests->endRecordStart();
        });
        return;
    }

    state.stopWasManual = false;
    state.setPendingSessionReport({});

    // From here the start is prepared: a second record request starts
    // nothing, and a stop cancels it, while the disk is read.
    m_isPreparingRecording = true;
    state.recordPreparing = true;
    state.recordStartCancelled = false;

    // The folders and the free space are read on the disk queue: a network
    // share may hang, and the main thread never waits on a disk.
    const std::optional<QUrl> external = m_managers.project.externalVideoFolder();
    const QUrl recordingFolder = state.recordingFolder();
    const bool recording = state.isRecording();
    const std::shared_ptr<const RecordingFreeSpaceProbe> probe = m_freeSpace;
    const std::weak_ptr<int> alive = m_alive;
    const QPointer<LiveTakeController> self(this);
    const Request request{info, note, ignoreLowStorage, restartRequested};
    // A screen gone before the reading answers ends the start in its
    // destructor: the answer then finds nobody.
    readTakeFolder(recordingFolder.toLocalFile(), false, [self, alive, probe, external, recordingFolder, recording,
                                                          request]() -> std::function<void()> {
        StartReading reading;
        reading.videoFolder = ProjectManager::checkVideoFolder(external);
        if (reading.videoFolder.kind != VideoFolderDecision::Kind::unavailable) {
            // The folder the state part of the video folder will leave set.
            const QUrl folder = reading.videoFolder.kind == VideoFolderDecision::Kind::external && !recording
                ? reading.videoFolder.folder
                : recordingFolder;
            reading.recordingFolderReady = AppState::ensureRecordingFolder(folder.toLocalFile());
            // A short statvfs of a folder that was just found; unknown free
            // space starts the take (the running watch keeps looking).
            if (reading.recordingFolderReady)
                reading.freeSpace = probe->read(folder.toLocalFile());
        }
        return [self, alive, request, reading] {
            if (self && !alive.expired())
                self->afterStartReading(request, reading);
        };
    });
}

void LiveTakeController::readTakeFolder(const QString& folder, bool announced,
                                        std::function<std::function<void()>()> read)
{
    const QPointer<LiveTakeController> self(this);
    const std::weak_ptr<int> alive = m_alive;
    if (const auto hung = m_foldersNotAnswering.constFind(folder); hung != m_foldersNotAnswering.constEnd()) {
        // Its last reading still hangs: nothing more is sent after it.
        refuseUnansweredFolder(folder, announced, double(hung->elapsed()) / 1000.0);
        return;
    }
    const quint64 number = ++m_folderRead;
    QElapsedTimer waited;
    waited.start();
    std::thread([self, back = handBackOf(*this), alive, number, folder, waited, read = std::move(read)] {
        std::function<void()> then = read();
        back.post([self, alive, number, folder, waited, then = std::move(then)] {
            if (!self || alive.expired())
                return;
            if (self->m_foldersNotAnswering.remove(folder))
                applog::info(kLiveTakeCategory, QStringLiteral("The recording folder %1 answered again after %2 s")
                                                    .arg(folder, QString::number(waited.elapsed() / 1000.0, 'f', 1)));
            if (number != self->m_folderRead)
                return;  // refused at its bound, or replaced
            ++self->m_folderRead;
            const bool noticed = !self->m_folderNotice.isPending();
            self->m_folderNotice.cancel();
            self->m_folderLimit.cancel();
            if (noticed) {
                applog::info(kLiveTakeCategory, QStringLiteral("The recording folder %1 answered after %2 s: the "
                                                               "Record goes on")
                                                    .arg(folder, QString::number(waited.elapsed() / 1000.0, 'f', 1)));
                if (self->m_managers.state.safetyToast() == folderWaitText())
                    self->m_managers.state.setSafetyToast(std::nullopt);
            }
            then();
        });
    }).detach();
    m_folderNotice = m_managers.scheduler.schedule(liveTakeSeconds(folderNoticeSeconds), [self, number, folder] {
        if (!self || number != self->m_folderRead)
            return;
        applog::info(kLiveTakeCategory,
                     QStringLiteral("Record waits for the recording folder %1 to answer (at most %2 s)")
                         .arg(folder, QString::number(folderLimitSeconds, 'g', 3)));
        self->showSafetyToastFor(folderWaitText(), folderLimitSeconds);
    });
    m_folderLimit = m_managers.scheduler.schedule(liveTakeSeconds(folderLimitSeconds), [self, number, folder,
                                                                                        announced, waited] {
        if (!self || number != self->m_folderRead)
            return;
        ++self->m_folderRead;
        self->m_foldersNotAnswering.insert(folder, waited);
        self->refuseUnansweredFolder(folder, announced);
    });
}

void LiveTakeController::refuseUnansweredFolder(const QString& folder, bool announced,
                                                std::optional<double> stillWaiting)
{
    if (m_managers.state.safetyToast() == folderWaitText())
        m_managers.state.setSafetyToast(std::nullopt);
    if (startCancelledByStop())
        return;
    // Refused at its bound, or at once while an earlier reading still waits.
    if (stillWaiting)
        error(QStringLiteral("Record refused at once: the recording folder %1 has not answered a reading for %2 s")
                  .arg(folder, QString::number(*stillWaiting, 'f', 1)));
    else
        error(QStringLiteral("Record refused: the recording folder %1 did not answer within %2 s")
                  .arg(folder, QString::number(folderLimitSeconds, 'g', 3)));
    if (announced)
        endStart(false);
    else
        abandonStart();
    raiseError(stillWaiting ? folderStillNotAnsweringText(folder, *stillWaiting) : folderNotAnsweringText(folder));
}

void LiveTakeController::afterStartReading(const Request& request, const StartReading& reading)
{
    AppState& state = m_managers.state;
    if (startCancelledByStop())
        return;

    if (reading.videoFolder.kind == VideoFolderDecision::Kind::unavailable) {
        const QString path = reading.videoFolder.folder.toLocalFile();
        error(QStringLiteral("Start blocked: this show's video folder is not available: ") + path);
        abandonStart();
        raiseError(videoFolderUnavailableText(path));
        return;
    }
    m_managers.project.applyVideoFolder(state, reading.videoFolder);
    if (const auto& external = m_managers.project.externalVideoFolder())
        applog::info(kLiveTakeCategory, QStringLiteral("Video folder for this take: ") + external->toLocalFile());

    if (!reading.recordingFolderReady) {
        const QString path = state.recordingFolder().toLocalFile();
        error(QStringLiteral("Start blocked: recording folder is not available: ") + path);
        abandonStart();
        raiseError(recordingFolderUnavailableText(path));
        return;
    }

    const std::optional<double> seconds = LowRecordingStorage::secondsLeft(
        reading.freeSpace.freeBytes, state.estimatedRecordingBytesPerSecond(1920, 1080));
    if (!request.ignoreLowStorage && !request.restartRequested && seconds
        && *seconds < LowRecordingStorage::promptSeconds) {
        abandonStart();
        m_pendingLowStorageStart = PendingRecordingStart{request.info, request.note};
        setLowStorageMessage(lowStoragePromptText(*seconds));
        return;
    }

    beginTake(Start{request.info, request.note, seconds.value_or(std::numeric_limits<double>::infinity())});
}

// ---- The start ----

void LiveTakeController::abandonStart()
{
    // A refusal before the preflights: no start was announced, none ends.
    m_isPreparingRecording = false;
    m_managers.state.recordPreparing = false;
    m_managers.state.endRecordStart();
}

void LiveTakeController::endStart(bool started)
{
    m_isPreparingRecording = false;
    m_managers.state.recordPreparing = false;
    if (!started)
        m_managers.state.endRecordStart();
    emit startFinished(started);
}

bool LiveTakeController::startCancelledByStop()
{
    if (!m_managers.state.recordStartCancelled)
        return false;
    m_managers.state.recordStartCancelled = false;
    applog::info(kLiveTakeCategory, QStringLiteral("Start cancelled by a Stop before the writer was created"));
    endStart(false);
    return true;
}

void LiveTakeController::beginTake(const Start& start)
{
    const QPointer<LiveTakeController> self(this);
    if (m_managers.state.videoSourceMode() == VideoSourceMode::ndi) {
        afterEncoderPreflight(start);
        return;
    }
    const auto answer = [self, start](bool fresh) {
        if (self)
            self->afterCameraPreflight(start, fresh);
    };
    if (m_cameraPreflight) {
        m_cameraPreflight(answer);
    } else if (CameraManager* camera = m_managers.camera) {
        auto fresh = std::make_shared<std::optional<bool>>();
        const TaskHandle check = spawnOnMain(std::function<QCoro::Task<void>()>(
            [camera, fresh] { return liveTakeFreshFrames(camera, fresh.get()); }));
        check.onFinished([fresh, answer] { answer(fresh->value_or(false)); });
    } else {
        answer(true);
    }
}

void LiveTakeController::afterCameraPreflight(const Start& start, bool fresh)
{
    if (startCancelledByStop())
        return;
    if (!fresh) {
        error(QStringLiteral("Start blocked: camera source produced no fresh frames during preflight."));
        raiseError(QStringLiteral(
            "The selected camera is not producing video frames. Check the video source and camera, then try again."));
        endStart(false);
        return;
    }
    const QPointer<LiveTakeController> self(this);
    const auto next = [self, start] {
        if (self)
            self->afterEncoderPreflight(start);
    };
    if (m_encoderPreflight)
        m_encoderPreflight(next);
    else
        m_managers.recorder.encoderRecovery().selfTestBeforeRecord(next);
}

void LiveTakeController::afterEncoderPreflight(const Start& start)
{
    if (startCancelledByStop())
        return;
    // The take name: the first one free on disk from the given letters,
    // looked up on the disk queue, and never a take's not yet finished and
    // recovered (its movie may have no byte yet, its cues only a journal).
    const QString folder = m_managers.state.recordingFolder().toLocalFile();
    const bool mp4Container = m_managers.state.videoCodec() != VideoCodec::proResLT;
    const QStringList unrecovered = m_managers.state.takeNamer().unrecoveredTakes();
    const std::weak_ptr<int> alive = m_alive;
    const QPointer<LiveTakeController> self(this);
    readTakeFolder(folder, true, [self, alive, start, folder, mp4Container, unrecovered]() -> std::function<void()> {
        const SessionFilename resolved = SessionFilename::resolveCollision(start.info, folder, mp4Container, unrecovered);
        return [self, alive, start, resolved] {
            if (!self || alive.expired() || self->startCancelledByStop())
                return;
            self->createTake(start, resolved);
        };
    });
}

void LiveTakeController::createTake(const Start& start, const SessionFilename& info)
{
    AppState& state = m_managers.state;
    CueManager& cues = m_managers.cues;
    RecordingManager& recorder = m_managers.recorder;
    AudioSetupManager* audio = m_managers.audio;

    if (info.filename != start.info.filename)
        applog::info(kLiveTakeCategory, QStringLiteral("Take name %1 is already on disk, recording as %2")
                                            .arg(start.info.filename, info.filename));
    if (recorder.isRecording()) {
        // The writer of an earlier take is still armed: nothing new starts,
        // and nothing of the take it would have been is kept.
        raiseError(QStringLiteral("The recorder is still busy with the previous take, so this one could not start."));
        endStart(false);
        return;
    }
    if (info.rolledOver) {
        applog::info(kLiveTakeCategory, QStringLiteral("Take letters ran past ZZZ, session continues as number %1")
                                            .arg(info.baseNumber));
        state.showTopBanner(
            QStringLiteral("Take letters ran out after ZZZ, so this recording starts session %1.").arg(info.baseNumber),
            true, 15);
    }

    m_currentFileInfo = info;
    state.setCurrentRecordingInfo(info);
    const QString takePath = state.recordingURL(info.filename).toLocalFile();
    const auto take = std::make_shared<LiveTake>(cues, info, takePath);

    // The recording tracks: the enabled input tracks in order.
    QList<RecordingTrack> tracks;
    QStringList trackNames;
    QStringList trackTexts;
    const QList<AudioTrack> inputTracks = audio ? audio->tracks() : QList<AudioTrack>{};
    const std::optional<AudioDevice> pgm = audio ? audio->pgmDevice() : std::nullopt;
    const QList<AudioDevice> devices = audio ? audio->inputDevices() : QList<AudioDevice>{};
    for (const AudioTrack& track : inputTracks) {
        if (!track.isEnabled)
            continue;
        tracks.append(RecordingTrack{track.name, track.channelIndex, track.deviceUID, track.gain, track.filters});
        trackNames.append(track.name);
        QString device;
        if (!track.deviceUID) {
            device = liveTakeDeviceName(pgm) + QStringLiteral(" (PGM)");
        } else {
            const auto found = std::find_if(devices.begin(), devices.end(),
                                            [&](const AudioDevice& d) { return d.uid == *track.deviceUID; });
            device = found != devices.end()
                ? found->name
                : liveTakeDeviceName(pgm) + QStringLiteral(" (fallback, its device ") + *track.deviceUID
                    + QStringLiteral(" is not connected)");
        }
        trackTexts.append(QStringLiteral("%1 ch%2 \u2190 %3").arg(track.name).arg(track.channelIndex + 1).arg(device));
    }
    trackNames.append(QStringLiteral("LTC Timecode"));

    // The take's record as it starts.
    SidecarData fresh;
    fresh.showName = state.showName();
    fresh.sessionType = displayName(state.sessionType());
    if (const auto current = state.currentRecordingInfo())
        fresh.sessionNumber = QString::number(current->baseNumber)
            + (current->letterIndex ? SessionFilename::letterSuffix(*current->letterIndex) : QString());
    fresh.frameRate = 25;
    fresh.dropFrame = false;
    fresh.recordingDate = cues.now();
    fresh.recordingDateUnknown = false;
    if (start.note && !start.note->isEmpty())
        fresh.sessionNote = start.note;
    fresh.audioTracks = trackNames;
    fresh.timecodeSegments = QList<TimecodeSegment>{};
    if (m_operatorName)
        fresh.operatorName = m_operatorName();
    fresh.showCode = m_managers.project.liveNotesCloudCode();
    fresh.showStartCue = m_managers.project.showStartCue();
    fresh.showEndCue = m_managers.project.showEndCue();
    if (!m_managers.project.timingIntervals().isEmpty())
        fresh.timingIntervals = m_managers.project.timingIntervals();
    // The departments as named, coloured and iconed now: a take reviewed
    // later shows them so, whatever the project changes afterwards.
    DepartmentSnapshot::inEffect().storeIn(fresh);
    // A take still being finalised keeps what it gathered: the cue state
    // it shared is the new take's from here. So does one its fault ended
    // (the recorder ended it, with no stop here) whose finish is not over.
    for (const std::shared_ptr<LiveTake>& finalising : m_finalising)
        finalising->detach();
    if (m_take) {
        m_take->detach();
        // One whose record its fault already saved beside its path has no
        // end left to wait for.
        if (!m_take->recordSavedAfterItsFault()) {
            if (m_endedByFault.size() >= kEndedByFaultKept) {
                // The oldest makes room: its record goes beside its path now,
                // and its finish, whenever it ends, lets its mark go only
                // once that write landed (else the next launch offers it).
                const std::shared_ptr<LiveTake> oldest = m_endedByFault.front();
                m_endedByFault.erase(m_endedByFault.begin());
                warn(QStringLiteral("%1 takes ended by their fault are still being finished: the record of the "
                                    "oldest, %2 in %3, is saved beside its movie now")
                         .arg(kEndedByFaultKept)
                         .arg(QFileInfo(oldest->moviePath()).fileName(),
                              QDir::toNativeSeparators(QFileInfo(oldest->moviePath()).absolutePath())));
                const QPointer<LiveTakeController> self(this);
                oldest->saveRecordBeside(oldest->moviePath(), [self](const QString& message) {
                    if (self)
                        self->raiseError(message);
                });
            }
            m_endedByFault.push_back(m_take);
        }
        m_take.reset();
    }
    cues.beginTake(fresh, QString(), state.timecodeClock().currentLTC());
    cues.liveTakeURL = takePath;

    // Audio returns to live capture.
    if (audio && audio->isPlaybackMode())
        audio->setIsPlaybackMode(false);

    const std::optional<AudioDevice> ltcDevice = audio ? (audio->ltcDevice() ? audio->ltcDevice() : pgm) : std::nullopt;
    applog::info(kLiveTakeCategory, QStringLiteral("Session: \"%1\" [%2] codec=%3 quality=%4")
                                        .arg(state.showName(), displayName(state.sessionType()),
                                             rawValue(state.videoCodec()), rawValue(state.videoQuality())));
    applog::info(kLiveTakeCategory, QStringLiteral("Video source: ")
                                        + (state.videoSourceMode() == VideoSourceMode::ndi ? QStringLiteral("NDI")
                                                                                            : QStringLiteral("Camera")));
    applog::info(kLiveTakeCategory, QStringLiteral("Audio tracks: ") + trackTexts.join(QStringLiteral(", ")));
    applog::info(kLiveTakeCategory, QStringLiteral("LTC source: %1 ch%2 | PGM device: %3")
                                        .arg(liveTakeDeviceName(ltcDevice))
                                        .arg((audio ? audio->ltcChannelIndex() : 0) + 1)
                                        .arg(liveTakeDeviceName(pgm)));

    recorder.setOverlaySnapshotMinInterval(state.isLowPowerInEffect() ? 1.0 / 12.0 : 0.0);
    if (m_refreshOverlaySnapshot)
        m_refreshOverlaySnapshot();

    RecordingManager::TakeSettings settings;
    settings.outputPath = takePath;
    settings.tracks = tracks;
    settings.primaryDeviceUID = pgm ? pgm->uid : QString();
    settings.ltcDeviceUID = ltcDevice ? ltcDevice->uid : QString();
    settings.ltcChannelIndex = audio ? audio->ltcChannelIndex() : 0;
    settings.codec = state.videoCodec();
    settings.quality = state.videoQuality();
    settings.frameRate = 25;
    settings.customBitrateMbps = state.customBitrateMbps();
    settings.audioDelayMs = audio ? audio->audioDelayMs() : 0;
    recorder.start(settings);
    // The take runs: from now on its recovery file is kept.
    m_take = take;
    take->startRecoveryAutosave();

    state.resetFinishedShow(m_managers.project.showStartCue(), m_managers.project.timingIntervals(),
                            m_managers.project.showEndCue(), m_managers.project.showStateAutoAdvance());
    state.setRecording(true);
    if (CrashRecoveryManager* guard = m_managers.crashGuard)
        TakeCrashGuard::takeStarted(*guard, m_managers.project.projectURL(), state.crashRecoveryAutoArm(), takePath);
    state.setCrashRecoveryAutoArm(false);
    emit takeStarted();

    if (state.sessionType() != SessionType::show && state.outputsArmed() && !state.monitorOnly() && m_outputsEnabled
        && m_outputsEnabled())
        showSafetyToastFor(QStringLiteral("Outputs enabled, cues can fire to the desk this rehearsal."), 6);

    m_didWarnLowStorageDuringRecording = start.secondsLeft < LowRecordingStorage::promptSeconds;

    if (CueSnapshotManager* snapshots = m_managers.cueSnapshots) {
        snapshots->reset();
        snapshots->prepare(QUrl::fromLocalFile(takePath));
    }
    if (NoteSnapshotManager* noteSnapshots = m_managers.noteSnapshots) {
        noteSnapshots->reset();
        noteSnapshots->prepareForTake(QUrl::fromLocalFile(takePath));
    }
    endStart(true);
}

}  // namespace corvallet
