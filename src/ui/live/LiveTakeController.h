#pragma once

#include "appstate/VideoFolder.h"
#include "foundation/Clock.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/SessionFilename.h"
#include "model/ShowEvent.h"
#include "model/SidecarData.h"
#include "ui/live/GivenUpTakes.h"
#include "ui/live/PendingRecordingStart.h"
#include "ui/live/RecordingFreeSpaceProbe.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class AlertCenter;
class AppState;
class AudioSetupManager;
class CameraManager;
class CrashRecoveryManager;
class CrashRestartWait;
class CueManager;
class CueSnapshotManager;
class LiveTake;
class NoteSnapshotManager;
class ProjectManager;
class RecordingManager;
class RecordingRequestObservers;
class SerialQueue;
class Timer;

// The take road of the live recording screen: takes the record and stop
// requests of the whole application, runs the checks before a take, starts
// it (names it, resets the cue state, creates the writer, marks the
// application as recording), stops and finalises it (names it after its act
// with every companion file, saves its cues, files it), watches the
// recording time left on the disk while it runs, and restarts a take after a
// crash. Each take is a LiveTake of its own (its cue record, recovery file
// and finalise), so a take started while the previous one is finalised
// leaves that one's cues, notes and files alone. The live screen owns one
// and forwards to it; tests drive it without pixels. Main thread; the disk
// is read and written on its own queue.
//
// What it cannot do itself reaches it through the seams below (the after-take
// chain, the player, the notes' flag marker, the account, the show-control
// links); an unset seam is skipped.
class LiveTakeController : public QObject {
    Q_OBJECT
public:
    struct Managers {
        AppState& state;
        CueManager& cues;
        RecordingManager& recorder;
        ProjectManager& project;
        AlertCenter& alerts;
        // Carries the storage check, the crash-restart wait and the toasts.
        Scheduler& scheduler;
        // None: no camera preflight (as with the NDI source).
        CameraManager* camera = nullptr;
        // None: no audio tracks (the take records the LTC track only).
        AudioSetupManager* audio = nullptr;
        CueSnapshotManager* cueSnapshots = nullptr;
        // None: the guard is left to its owner.
        CrashRecoveryManager* crashGuard = nullptr;
        // None: the real disk (VolumeFreeSpaceProbe).
        std::shared_ptr<const RecordingFreeSpaceProbe> freeSpace;
        // None: the take's notes get no stills.
        NoteSnapshotManager* noteSnapshots = nullptr;
        // A take about to be renamed: the notes deleted from it are kept
        // deleted under its new name; the wait says, within its bound,
        // whether that is on disk (none: nothing to wait for).
        std::function<std::function<bool(std::chrono::milliseconds)>(const QString& from, const QString& to)>
            deletionsMoving;
    };

    // What a finished take hands to the after-take chain.
    struct FinishedTake {
        QString videoPath;
        QList<CueEvent> cues;
        QList<NoteEvent> notes;
        QList<ShowEvent> showEvents;
        QString showNumber;  // "3A"; empty when the take had no name
        QString showName;
        QString sessionLabel;
        QDateTime recordingDate;
        std::optional<QUrl> exportFolder;
        bool exportSummary = false;
        // The take's own record as it was saved (none without one): what
        // follows the take reads it, not the cue manager, which may hold the
        // next take by then.
        std::optional<SidecarData> record;
    };

    static constexpr double storageCheckSeconds = 15;
    // A Record whose folder has not answered its checks after the first
    // says it waits for the folder; after the second it is refused.
    static constexpr double folderNoticeSeconds = 0.5;
    static constexpr double folderLimitSeconds = 10;

    explicit LiveTakeController(Managers managers, QObject* parent = nullptr);
    ~LiveTakeController() override;

    // ---- Seams ----
    // The after-take chain (waveform, interval suggestions, summary, report
    // hand-off); it completes the finalisation tasks it is left. Unset: the
    // finished take clears the task list itself.
    using TakeFinishedHandler = std::function<void(const FinishedTake&)>;
    void setTakeFinishedHandler(TakeFinishedHandler handler) { m_takeFinished = std::move(handler); }
    const TakeFinishedHandler& takeFinishedHandler() const { return m_takeFinished; }
    // The player: whether a recording is loaded, and loading the finished take.
    void setPlayer(std::function<bool()> hasRecording, std::function<void(const QString& path)> load)
    {
        m_playerHasRecording = std::move(hasRecording);
        m_loadIntoPlayer = std::move(load);
    }
    // The flag request's action (the notes and markers of the screen). Unset:
    // the request is cleared and nothing is marked.
    void setFlagAction(std::function<void()> action) { m_flagAction = std::move(action); }
    // The signed-in account's user name, else its e-mail address.
    void setOperatorName(std::function<std::optional<QString>()> provider) { m_operatorName = std::move(provider); }
    std::optional<QString> operatorName() const { return m_operatorName ? m_operatorName() : std::nullopt; }
    // Console output, QLab or Millumin output enabled (the outputs warning).
    void setOutputsEnabled(std::function<bool()> provider) { m_outputsEnabled = std::move(provider); }
    // Whether the recording schedule is on (its folder takes the reports).
    void setScheduleEnabled(std::function<bool()> provider) { m_scheduleEnabled = std::move(provider); }
    // Replaceable waits before a take (tests); unset: the camera's fresh
    // frame check (4 s) and the recorder's encoder self-test.
    void setCameraPreflight(std::function<void(std::function<void(bool fresh)>)> wait)
    {
        m_cameraPreflight = std::move(wait);
    }
    void setEncoderPreflight(std::function<void(std::function<void()>)> wait) { m_encoderPreflight = std::move(wait); }
    // Builds the overlay state from the managers and hands it to the
    // recorder, so the take's first frames carry the overlay.
    void setOverlaySnapshotRefresh(std::function<void()> refresh) { m_refreshOverlaySnapshot = std::move(refresh); }

    // ---- Screen life ----
    // The screen is shown: the request observers, the storage check every
    // 15 s and the crash-restart wait start (once; a second call does nothing).
    void onAppear();
    // The window is left: the crash-restart wait ends without a take.
    void onDisappear();
    // The application quits: as above.
    void prepareForQuit();

    // ---- Operations ----
    // The record request: nothing while recording; otherwise the next take
    // name, no note, the low-storage prompt allowed.
    void handleRecordRequest();
    void startRecording(const SessionFilename& info, const std::optional<QString>& note, bool ignoreLowStorage);
    // The stop request: returns at once; the stop runs on a later turn.
    void requestStopFromScreen();
    void stopRecording();
    void checkRecordingStorage();

    // ---- Screen state ----
    bool isPreparingRecording() const { return m_isPreparingRecording; }
    const std::optional<SessionFilename>& currentFileInfo() const { return m_currentFileInfo; }
    bool didWarnLowStorageDuringRecording() const { return m_didWarnLowStorageDuringRecording; }
    const std::optional<PendingRecordingStart>& pendingLowStorageStart() const { return m_pendingLowStorageStart; }
    bool isWaitingToRestartAfterCrash() const;
    // A take being finalised was writing `path` as its stop found it (it is
    // filed when finalizationFinished is emitted for it, under its final name).
    bool isFinalisingFile(const QString& path) const;
    // While finalizationFinished is emitted: the file the reported take was
    // writing as its stop found it.
    std::optional<QString> finishedOutput() const;
    // While finalizationFinished is emitted: the record of the take it
    // reports, as that take saved it (the cue manager may hold the next take
    // by then). None at any other time, or for a take without a record.
    std::optional<SidecarData> finishedRecord() const;
    // The record a take its fault ended kept apart from the next take and
    // saved (none when the cue manager still held it at its end), taken
    // once: what files that take reads it, not the cue manager.
    std::optional<SidecarData> takeRecordEndedByFault(const QString& path);
    // An event told after the stop of the take recorded into `moviePath`
    // (while it is finalised, before its record is saved) goes into that
    // take's own record: false when no take of this controller writes it.
    bool addShowEventToTake(const QString& moviePath, const ShowEvent& event);
    // A take of this controller that started at `start` (within a second,
    // as its record holds it) was stopped and is still being finished: its
    // record is not on its disk yet (a take given up unfinished until the
    // write of its record beside its movie has ended, TakeRecordWrites).
    bool isFinishingTakeStartedAt(const QDateTime& start) const;
    // A take of this run that started at `start` and was given up
    // unfinished (its movie not completed): that movie as it was named, not
    // looked at (it may have been deleted since; whoever says it is there
    // looks on its folder's queue). The last kMostGivenUpTakes are known.
    std::optional<QString> givenUpTakeStartedAt(const QDateTime& start) const;
    static constexpr std::size_t kMostGivenUpTakes = GivenUpTakes::kMost;
    // The takes a fault ended kept apart while their finish is under way.
    static constexpr std::size_t kEndedByFaultKept = 8;

    // Texts raised as notices (exact, for the screen and the tests).
    static QString videoFolderUnavailableText(const QString& path);
    static QString recordingFolderUnavailableText(const QString& path);
    static QString lowStoragePromptText(double seconds);
    static QString lowStorageWarningText(double seconds);
    static QString folderGoneText(const QString& path);
    static QString folderWaitText();
    static QString folderNotAnsweringText(const QString& path);
    // A Record refused at once: an earlier reading of the folder has waited
    // `seconds` and still has no answer.
    static QString folderStillNotAnsweringText(const QString& path, double seconds);

signals:
    // The start ended (a take runs, or it did not start).
    void startFinished(bool started);
    // The take's finalisation ended (`completed`: its movie was finished).
    void finalizationFinished(bool completed, const QString& path);
    void errorRaised(const QString& message);
    // One storage check of a running take has been judged.
    void storageChecked();
    // A take began: the show-control links re-announce what runs.
    void takeStarted();

private:
    struct Start {
        SessionFilename info;
        std::optional<QString> note;
        double secondsLeft = 0;
    };
    // A record request as the start's disk step carries it.
    struct Request {
        SessionFilename info;
        std::optional<QString> note;
        bool ignoreLowStorage = false;
        bool restartRequested = false;
    };
    // What the disk said before a take, read on the disk queue.
    struct StartReading {
        VideoFolderDecision videoFolder;
        bool recordingFolderReady = false;
        RecordingFolderReading freeSpace;
    };

    void afterStartReading(const Request& request, const StartReading& reading);
    // Runs `read` (blocking work in the take's `folder`) on a thread of its
    // own, so a folder that hangs holds nothing else, and the continuation
    // it returns on the main thread; bounded by folderNoticeSeconds and
    // folderLimitSeconds (a late answer is dropped). `announced`: the start
    // was announced (a refusal ends it with startFinished).
    void readTakeFolder(const QString& folder, bool announced, std::function<std::function<void()>()> read);
    void refuseUnansweredFolder(const QString& folder, bool announced, std::optional<double> stillWaiting = {});
    void abandonStart();
    void beginTake(const Start& start);
    void afterCameraPreflight(const Start& start, bool fresh);
    void afterEncoderPreflight(const Start& start);
    bool startCancelledByStop();
    // `info`: the start's name as found free on disk.
    void createTake(const Start& start, const SessionFilename& info);
    void endStart(bool started);
    // The finalise of one take; `path`: the file the recorder finished.
    void finalizeTake(const std::shared_ptr<LiveTake>& take, std::optional<QString> path);
    // A take that ended with no finished movie (its fault kept none, or its
    // folder held it unfinished): says what it lost, marks its cues past
    // its picture and saves its record beside its movie's path.
    void keepRecordOfUnfinishedTake(const std::shared_ptr<LiveTake>& take, const QString& takePath);
    void finishNamedTake(const std::shared_ptr<LiveTake>& take, const QString& takePath);
    void saveMetadataThenFile(const std::shared_ptr<LiveTake>& take, const QString& takePath);
    void fileTake(const std::shared_ptr<LiveTake>& take, const QString& takePath);
    // The take's finalise ended (`clearTasks`: its task list too).
    void endFinalization(const std::shared_ptr<LiveTake>& take, bool clearTasks);
    // Emits finalizationFinished for `take`, whose record finishedRecord()
    // answers meanwhile.
    void reportFinalization(const std::shared_ptr<LiveTake>& take, bool completed, const QString& path);
    void applyStorageReading(const RecordingFolderReading& reading, std::optional<double> measuredRate,
                             double estimate);
    void judgeStorageReading(const RecordingFolderReading& reading, std::optional<double> measuredRate,
                             double estimate);
    void raiseError(const QString& message);
    void setLowStorageMessage(const QString& message);
    void presentLowStorageNotice(const QString& message);
    void showSafetyToastFor(const QString& text, double seconds);
    void warn(const QString& message);
    void error(const QString& message);

    Managers m_managers;
    TakeFinishedHandler m_takeFinished;
    std::function<bool()> m_playerHasRecording;
    std::function<void(const QString& path)> m_loadIntoPlayer;
    std::function<void()> m_flagAction;
    std::function<std::optional<QString>()> m_operatorName;
    std::function<bool()> m_outputsEnabled;
    std::function<bool()> m_scheduleEnabled;
    std::function<void(std::function<void(bool fresh)>)> m_cameraPreflight;
    std::function<void(std::function<void()>)> m_encoderPreflight;
    std::function<void()> m_refreshOverlaySnapshot;
    std::shared_ptr<const RecordingFreeSpaceProbe> m_freeSpace;
    // The storage check's queue while no take of this controller records;
    // held by its work, so letting it go never waits on a folder.
    std::shared_ptr<SerialQueue> m_disk;
    std::unique_ptr<RecordingRequestObservers> m_observers;
    std::unique_ptr<CrashRestartWait> m_crashWait;
    std::unique_ptr<Timer> m_storageTimer;
    QMetaObject::Connection m_autoArmConnection;

    bool m_isPreparingRecording = false;
    // The folder reading a start waits for (its number; later ones are
    // newer), and the folders whose reading outlived its bound and has not
    // answered yet: a Record there is refused at once.
    quint64 m_folderRead = 0;
    DelayedWork m_folderNotice;
    DelayedWork m_folderLimit;
    // The folders whose last reading has not answered, since that reading began.
    QHash<QString, QElapsedTimer> m_foldersNotAnswering;
    std::optional<SessionFilename> m_currentFileInfo;
    bool m_didWarnLowStorageDuringRecording = false;
    std::optional<PendingRecordingStart> m_pendingLowStorageStart;
    bool m_storageCheckRunning = false;
    // The take the running storage check reads for (none: a check with no
    // take of this controller's), on that take's folder's queue.
    bool m_storageCheckOfTake = false;
    std::weak_ptr<LiveTake> m_storageCheckOf;
    // The take that runs, from its writer's start to its stop.
    std::shared_ptr<LiveTake> m_take;
    // The takes being finalised, oldest first: each from its stop to the
    // end of its own finalise.
    std::vector<std::shared_ptr<LiveTake>> m_finalising;
    // Takes their writer's fault ended (the recorder ended them, no stop
    // here) while their finish was still under way when the next take
    // began: each keeps the record it gathered and saves it into its own
    // movie once the recorder says its finish is over. Oldest first, at most
    // kEndedByFaultKept: the oldest makes room by saving its record beside
    // its path then, so its finish lets its mark go once that record landed.
    std::vector<std::shared_ptr<LiveTake>> m_endedByFault;
    // Their records as saved, until the take is filed (the same bound).
    std::vector<std::pair<QString, SidecarData>> m_endedByFaultRecords;
    void faultedTakeEnded(const QString& path, bool kept, bool unfinished);
    // Takes given up this run, and whether their record's write beside
    // their movie has ended.
    GivenUpTakes m_givenUp;
    // The take finalizationFinished reports, while it is emitted.
    std::shared_ptr<LiveTake> m_reporting;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace corvallet
