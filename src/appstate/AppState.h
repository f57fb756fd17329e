#pragma once

#include "model/AppStateTypes.h"
#include "appstate/JoinRequest.h"
#include "appstate/LaunchPortToast.h"
#include "appstate/OverlayLayoutEditor.h"
#include "appstate/RecentRecordingsStore.h"
#include "appstate/RecordingFinalizationTask.h"
#include "appstate/RequestRaiser.h"
#include "appstate/TakeNamer.h"
#include "appstate/TakeTimestamp.h"
#include "appstate/TimecodeClock.h"
#include "appstate/TopBanner.h"
#include "model/LXCue.h"
#include "model/NoteCategory.h"
#include "model/SessionFilename.h"
#include "model/SessionType.h"
#include "model/ShowIntervalTiming.h"
#include "model/ShowPhase.h"
#include "appstate/EncoderRestartState.h"
#include "foundation/HeldAnnouncements.h"
#include "appstate/ProgramSourceGate.h"
#include "recording/RecordingRateMeter.h"
#include "appstate/StopDecision.h"
#include "appstate/StopReason.h"
#include "platform/diagnostics/MachineCapability.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvallet {

class Scheduler;
class SerialQueue;
class UserDefaults;
struct ExportRequest;
struct PendingReportEmail;

// One lighting cue fire of the session.
struct LightingCueFire {
    double cueNumber = 0;
    QDateTime firedAt;
    bool operator==(const LightingCueFire&) const = default;
};

// Prompt to follow a cloud show live.
struct MonitorLivePrompt {
    QString name;
    QString code;
    bool operator==(const MonitorLivePrompt&) const = default;
};

// State of the recording folder as the pre-flight panel shows it.
enum class RecordingFolderStatus { writable, readOnly, missing };

// The single observable application state. Lives on the main thread and is
// read and written there only, without locks; the one exception is
// videoSourceGate, the locked copy of the video source for capture threads.
// Delayed steps run on the main thread through the injected scheduler and
// hold the state weakly.
//
// Every published property notifies on every assignment, equal values
// included, unless its setter says otherwise. Persisted choices are written to
// the user defaults on every assignment and read once at construction.
//
// The overlay layout library (OverlayLayoutEditor), the recent recordings
// (RecentRecordingsStore), take naming (TakeNamer) and the raising of the
// record and stop flags (RequestRaiser) are kept by collaborators; their
// operations here forward to them, and their changes are published here.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvallet::AppMode modeState READ modeState NOTIFY modeStateChanged)
    Q_PROPERTY(bool isFullscreenOverlay READ isFullscreenOverlay WRITE setIsFullscreenOverlay NOTIFY isFullscreenOverlayChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(corvallet::EncoderRestartState encoderRestart READ encoderRestart WRITE setEncoderRestart NOTIFY encoderRestartChanged)
    Q_PROPERTY(QList<corvallet::RecentRecording> recentRecordings READ recentRecordings NOTIFY recentRecordingsChanged)
    Q_PROPERTY(corvallet::OverlayLayoutLibrary overlayLayoutLibrary READ overlayLayoutLibrary WRITE setOverlayLayoutLibrary NOTIFY overlayLayoutLibraryChanged)
    Q_PROPERTY(QUrl recordingFolder READ recordingFolder WRITE setRecordingFolder NOTIFY recordingFolderChanged)
    Q_PROPERTY(QUrl autoExportFolder READ autoExportFolder WRITE setAutoExportFolder NOTIFY autoExportFolderChanged)
    Q_PROPERTY(QUrl scheduledAutoExportFolder READ scheduledAutoExportFolder WRITE setScheduledAutoExportFolder NOTIFY scheduledAutoExportFolderChanged)
    Q_PROPERTY(std::optional<QString> modeChangeRefused READ modeChangeRefused WRITE setModeChangeRefused NOTIFY modeChangeRefusedChanged)
    Q_PROPERTY(QString preferencesTab READ preferencesTab WRITE setPreferencesTab NOTIFY preferencesTabChanged)
    Q_PROPERTY(std::optional<QString> pendingLightingTab READ pendingLightingTab WRITE setPendingLightingTab NOTIFY pendingLightingTabChanged)
    Q_PROPERTY(SessionType sessionType READ sessionType WRITE setSessionType NOTIFY sessionTypeChanged)
    Q_PROPERTY(QString sessionNote READ sessionNote WRITE setSessionNote NOTIFY sessionNoteChanged)
    Q_PROPERTY(std::optional<SessionFilename> currentRecordingInfo READ currentRecordingInfo WRITE setCurrentRecordingInfo NOTIFY currentRecordingInfoChanged)
    Q_PROPERTY(LTCStatus ltcStatus READ ltcStatus WRITE setLtcStatus NOTIFY ltcStatusChanged)
    Q_PROPERTY(float ltcSignalLevel READ ltcSignalLevel WRITE setLtcSignalLevel NOTIFY ltcSignalLevelChanged)
    Q_PROPERTY(std::optional<double> detectedFps READ detectedFps WRITE setDetectedFps NOTIFY detectedFpsChanged)
    Q_PROPERTY(std::optional<double> ltcSpeed READ ltcSpeed WRITE setLtcSpeed NOTIFY ltcSpeedChanged)
    Q_PROPERTY(TimecodeSource timecodeSource READ timecodeSource WRITE setTimecodeSource NOTIFY timecodeSourceChanged)
    Q_PROPERTY(std::optional<LXCue> lightingCue READ lightingCue WRITE setLightingCue NOTIFY lightingCueChanged)
    Q_PROPERTY(QHash<QString, LXCue> lightingCueByTrack READ lightingCueByTrack WRITE setLightingCueByTrack NOTIFY lightingCueByTrackChanged)
    Q_PROPERTY(QHash<QString, QString> lxTrackDisplayNames READ lxTrackDisplayNames WRITE setLxTrackDisplayNames NOTIFY lxTrackDisplayNamesChanged)
    Q_PROPERTY(std::optional<QDateTime> lightingCueUpdatedAt READ lightingCueUpdatedAt WRITE setLightingCueUpdatedAt NOTIFY lightingCueUpdatedAtChanged)
    Q_PROPERTY(std::optional<LXCue> mediaCue READ mediaCue WRITE setMediaCue NOTIFY mediaCueChanged)
    Q_PROPERTY(QString currentAudioScene READ currentAudioScene WRITE setCurrentAudioScene NOTIFY currentAudioSceneChanged)
    Q_PROPERTY(QList<LightingCueFire> sessionLightingCueFires READ sessionLightingCueFires WRITE setSessionLightingCueFires NOTIFY sessionLightingCueFiresChanged)
    Q_PROPERTY(std::optional<ShowPhase> oscManualShowPhase READ oscManualShowPhase WRITE setOscManualShowPhase NOTIFY oscManualShowPhaseChanged)
    Q_PROPERTY(QString currentWallClock READ currentWallClock WRITE setCurrentWallClock NOTIFY currentWallClockChanged)
    Q_PROPERTY(QDateTime currentWallClockDate READ currentWallClockDate WRITE setCurrentWallClockDate NOTIFY currentWallClockDateChanged)
    Q_PROPERTY(std::optional<TopBanner> topBanner READ topBanner WRITE setTopBanner NOTIFY topBannerChanged)
    Q_PROPERTY(std::optional<QString> safetyToast READ safetyToast WRITE setSafetyToast NOTIFY safetyToastChanged)
    Q_PROPERTY(std::optional<LaunchPortToast> launchPortToast READ launchPortToast WRITE setLaunchPortToast NOTIFY launchPortToastChanged)
    Q_PROPERTY(QList<JoinRequest> pendingJoinRequests READ pendingJoinRequests WRITE setPendingJoinRequests NOTIFY pendingJoinRequestsChanged)
    Q_PROPERTY(std::optional<JoinRequest> joinRequestToast READ joinRequestToast WRITE setJoinRequestToast NOTIFY joinRequestToastChanged)
    Q_PROPERTY(std::shared_ptr<const PendingReportEmail> pendingSessionReport READ pendingSessionReport WRITE setPendingSessionReport NOTIFY pendingSessionReportChanged)
    Q_PROPERTY(bool showBiblePresented READ showBiblePresented WRITE setShowBiblePresented NOTIFY showBiblePresentedChanged)
    Q_PROPERTY(std::optional<QString> crashRecoveryNotice READ crashRecoveryNotice WRITE setCrashRecoveryNotice NOTIFY crashRecoveryNoticeChanged)
    Q_PROPERTY(bool crashRecoveryAutoArm READ crashRecoveryAutoArm WRITE setCrashRecoveryAutoArm NOTIFY crashRecoveryAutoArmChanged)
    Q_PROPERTY(std::optional<MonitorLivePrompt> monitorLivePrompt READ monitorLivePrompt WRITE setMonitorLivePrompt NOTIFY monitorLivePromptChanged)
    Q_PROPERTY(std::optional<QString> scrubEntryError READ scrubEntryError WRITE setScrubEntryError NOTIFY scrubEntryErrorChanged)
    Q_PROPERTY(bool outputsArmed READ outputsArmed WRITE setOutputsArmed NOTIFY outputsArmedChanged)
    Q_PROPERTY(bool timeshiftScrubbing READ timeshiftScrubbing WRITE setTimeshiftScrubbing NOTIFY timeshiftScrubbingChanged)
    Q_PROPERTY(bool timeWarpArmed READ timeWarpArmed WRITE setTimeWarpArmed NOTIFY timeWarpArmedChanged)
    Q_PROPERTY(bool requestTimeWarpEntry READ requestTimeWarpEntry WRITE setRequestTimeWarpEntry NOTIFY requestTimeWarpEntryChanged)
    Q_PROPERTY(double liveCueDockInset READ liveCueDockInset WRITE setLiveCueDockInset NOTIFY liveCueDockInsetChanged)
    Q_PROPERTY(double timeWarpSideInset READ timeWarpSideInset WRITE setTimeWarpSideInset NOTIFY timeWarpSideInsetChanged)
    Q_PROPERTY(std::optional<QDateTime> recordingStartedAt READ recordingStartedAt WRITE setRecordingStartedAt NOTIFY recordingStartedAtChanged)
    Q_PROPERTY(bool isFinalizingRecording READ isFinalizingRecording WRITE setIsFinalizingRecording NOTIFY isFinalizingRecordingChanged)
    Q_PROPERTY(QList<RecordingFinalizationTask> recordingFinalizationTasks READ recordingFinalizationTasks WRITE setRecordingFinalizationTasks NOTIFY recordingFinalizationTasksChanged)
    Q_PROPERTY(bool showRecordingFinalizationDetails READ showRecordingFinalizationDetails WRITE setShowRecordingFinalizationDetails NOTIFY showRecordingFinalizationDetailsChanged)
    Q_PROPERTY(int encoderRecoveryTick READ encoderRecoveryTick WRITE setEncoderRecoveryTick NOTIFY encoderRecoveryTickChanged)
    Q_PROPERTY(bool requestRecord READ requestRecord WRITE setRequestRecord NOTIFY requestRecordChanged)
    Q_PROPERTY(bool requestStop READ requestStop WRITE setRequestStop NOTIFY requestStopChanged)
    Q_PROPERTY(bool requestFlag READ requestFlag WRITE setRequestFlag NOTIFY requestFlagChanged)
    Q_PROPERTY(bool requestSaveProject READ requestSaveProject WRITE setRequestSaveProject NOTIFY requestSaveProjectChanged)
    Q_PROPERTY(bool requestOpenRecordingPanel READ requestOpenRecordingPanel WRITE setRequestOpenRecordingPanel NOTIFY requestOpenRecordingPanelChanged)
    Q_PROPERTY(std::optional<QUrl> requestPlaybackFileURL READ requestPlaybackFileURL WRITE setRequestPlaybackFileURL NOTIFY requestPlaybackFileURLChanged)
    Q_PROPERTY(std::optional<QUrl> playbackLoadingURL READ playbackLoadingURL WRITE setPlaybackLoadingURL NOTIFY playbackLoadingURLChanged)
    Q_PROPERTY(bool requestExportSummary READ requestExportSummary WRITE setRequestExportSummary NOTIFY requestExportSummaryChanged)
    Q_PROPERTY(bool requestGenerateReports READ requestGenerateReports WRITE setRequestGenerateReports NOTIFY requestGenerateReportsChanged)
    Q_PROPERTY(bool requestNotesReel READ requestNotesReel WRITE setRequestNotesReel NOTIFY requestNotesReelChanged)
    Q_PROPERTY(bool requestExportStill READ requestExportStill WRITE setRequestExportStill NOTIFY requestExportStillChanged)
    Q_PROPERTY(std::optional<QUrl> requestOnlineExport READ requestOnlineExport WRITE setRequestOnlineExport NOTIFY requestOnlineExportChanged)
    Q_PROPERTY(std::shared_ptr<const ExportRequest> requestExport READ requestExport WRITE setRequestExport NOTIFY requestExportChanged)
    Q_PROPERTY(bool requestEnableTrainer READ requestEnableTrainer WRITE setRequestEnableTrainer NOTIFY requestEnableTrainerChanged)
    Q_PROPERTY(bool requestRecoverTimecode READ requestRecoverTimecode WRITE setRequestRecoverTimecode NOTIFY requestRecoverTimecodeChanged)
    Q_PROPERTY(bool showNoteCapture READ showNoteCapture WRITE setShowNoteCapture NOTIFY showNoteCaptureChanged)
    Q_PROPERTY(std::optional<NoteCategory> pendingNoteCategory READ pendingNoteCategory WRITE setPendingNoteCategory NOTIFY pendingNoteCategoryChanged)
    Q_PROPERTY(bool showSessionSetup READ showSessionSetup WRITE setShowSessionSetup NOTIFY showSessionSetupChanged)
    Q_PROPERTY(bool showPreflight READ showPreflight WRITE setShowPreflight NOTIFY showPreflightChanged)
    Q_PROPERTY(bool showCompare READ showCompare WRITE setShowCompare NOTIFY showCompareChanged)
    Q_PROPERTY(QString sessionReportCompanyName READ sessionReportCompanyName WRITE setSessionReportCompanyName NOTIFY sessionReportCompanyNameChanged)
    Q_PROPERTY(std::optional<QByteArray> sessionReportLogoData READ sessionReportLogoData WRITE setSessionReportLogoData NOTIFY sessionReportLogoDataChanged)
    Q_PROPERTY(QString showName READ showName WRITE setShowName NOTIFY showNameChanged)
    Q_PROPERTY(VideoSourceMode videoSourceMode READ videoSourceMode WRITE setVideoSourceMode NOTIFY videoSourceModeChanged)
    Q_PROPERTY(VideoQuality videoQuality READ videoQuality WRITE setVideoQuality NOTIFY videoQualityChanged)
    Q_PROPERTY(int customBitrateMbps READ customBitrateMbps WRITE setCustomBitrateMbps NOTIFY customBitrateMbpsChanged)
    Q_PROPERTY(VideoCodec videoCodec READ videoCodec WRITE setVideoCodec NOTIFY videoCodecChanged)
    Q_PROPERTY(double videoZoom READ videoZoom WRITE setVideoZoom NOTIFY videoZoomChanged)
    Q_PROPERTY(double videoZoomCenterX READ videoZoomCenterX WRITE setVideoZoomCenterX NOTIFY videoZoomCenterXChanged)
    Q_PROPERTY(double videoZoomCenterY READ videoZoomCenterY WRITE setVideoZoomCenterY NOTIFY videoZoomCenterYChanged)
    Q_PROPERTY(double imageBrightness READ imageBrightness WRITE setImageBrightness NOTIFY imageBrightnessChanged)
    Q_PROPERTY(double imageContrast READ imageContrast WRITE setImageContrast NOTIFY imageContrastChanged)
    Q_PROPERTY(double imageSaturation READ imageSaturation WRITE setImageSaturation NOTIFY imageSaturationChanged)
    Q_PROPERTY(bool timeWarpEnabled READ timeWarpEnabled WRITE setTimeWarpEnabled NOTIFY timeWarpEnabledChanged)
    Q_PROPERTY(int timeWarpRingMinutes READ timeWarpRingMinutes WRITE setTimeWarpRingMinutes NOTIFY timeWarpRingMinutesChanged)
    Q_PROPERTY(TimeWarpLayout timeWarpLayout READ timeWarpLayout WRITE setTimeWarpLayout NOTIFY timeWarpLayoutChanged)
    Q_PROPERTY(double timeWarpSideFraction READ timeWarpSideFraction WRITE setTimeWarpSideFraction NOTIFY timeWarpSideFractionChanged)
    Q_PROPERTY(double timeWarpCornerFraction READ timeWarpCornerFraction WRITE setTimeWarpCornerFraction NOTIFY timeWarpCornerFractionChanged)
    Q_PROPERTY(LowPowerSetting lowPowerSetting READ lowPowerSetting WRITE setLowPowerSetting NOTIFY lowPowerSettingChanged)
    Q_PROPERTY(bool monitorOnly READ monitorOnly WRITE setMonitorOnly NOTIFY monitorOnlyChanged)
    Q_PROPERTY(bool cueSnapshotsEnabled READ cueSnapshotsEnabled WRITE setCueSnapshotsEnabled NOTIFY cueSnapshotsEnabledChanged)
    Q_PROPERTY(double cueSnapshotDelay READ cueSnapshotDelay WRITE setCueSnapshotDelay NOTIFY cueSnapshotDelayChanged)
    Q_PROPERTY(bool eosCueSnapshotAfterTransition READ eosCueSnapshotAfterTransition WRITE setEosCueSnapshotAfterTransition NOTIFY eosCueSnapshotAfterTransitionChanged)
    Q_PROPERTY(bool noteSnapshotsEnabled READ noteSnapshotsEnabled WRITE setNoteSnapshotsEnabled NOTIFY noteSnapshotsEnabledChanged)
    Q_PROPERTY(bool autoExportReports READ autoExportReports WRITE setAutoExportReports NOTIFY autoExportReportsChanged)
    Q_PROPERTY(bool autoEmailSessionReport READ autoEmailSessionReport WRITE setAutoEmailSessionReport NOTIFY autoEmailSessionReportChanged)
    Q_PROPERTY(bool sessionReportIncludeEveryLXCue READ sessionReportIncludeEveryLXCue WRITE setSessionReportIncludeEveryLXCue NOTIFY sessionReportIncludeEveryLXCueChanged)
    Q_PROPERTY(bool sessionReportIncludeSnapshots READ sessionReportIncludeSnapshots WRITE setSessionReportIncludeSnapshots NOTIFY sessionReportIncludeSnapshotsChanged)
    Q_PROPERTY(bool sessionReportIncludeNotes READ sessionReportIncludeNotes WRITE setSessionReportIncludeNotes NOTIFY sessionReportIncludeNotesChanged)
    Q_PROPERTY(bool sessionReportIncludeCueList READ sessionReportIncludeCueList WRITE setSessionReportIncludeCueList NOTIFY sessionReportIncludeCueListChanged)
    Q_PROPERTY(bool sessionReportIncludeEvents READ sessionReportIncludeEvents WRITE setSessionReportIncludeEvents NOTIFY sessionReportIncludeEventsChanged)
    Q_PROPERTY(bool sessionReportIncludePositionEvents READ sessionReportIncludePositionEvents WRITE setSessionReportIncludePositionEvents NOTIFY sessionReportIncludePositionEventsChanged)

public:
    // Whether a value set here becomes this computer's stored choice.
    enum class SettingMemory { stored, thisSessionOnly };
    using TopBanner = corvallet::TopBanner;
    using LowPowerSetting = corvallet::LowPowerSetting;
    using RaisedRequest = corvallet::RaisedRequest;

    // Reads the persisted settings from `defaults`, resolves the folders,
    // starts the wall clock and loads the recent recordings. Delayed steps
    // run on `scheduler`, which must run its work on this (main) thread.
    AppState(UserDefaults& defaults, Scheduler& scheduler, QObject* parent = nullptr);
    ~AppState() override;

    // Whether the main window's views exist and observe this state. Installed
    // by the start-up wiring (the main-window keeper); absent means no views.
    void setViewsPresent(std::function<bool()> present) { m_viewsPresent = std::move(present); }
    bool hasViewsPresent() const { return bool(m_viewsPresent); }
    bool viewsPresent() const { return m_viewsPresent && m_viewsPresent(); }
    // Whether something takes record and stop requests up (the live screen's
    // request observers, which outlive a closed main window): counted by the
    // takers as they come and go. A request is then raised at once, and a
    // closed window is shown only after it.
    void addRequestTaker() { ++m_requestTakers; }
    void removeRequestTaker() { --m_requestTakers; }
    bool requestTakersPresent() const { return m_requestTakers > 0; }

    UserDefaults& defaults() const { return m_defaults; }
    Scheduler& scheduler() const { return m_scheduler; }

    // ---- Mode ----
    AppMode modeState() const { return m_modeState; }
    // The one entry point for changing the mode; refused away from live while
    // a take records.
    void switchMode(AppMode target);
    bool isFullscreenOverlay() const { return m_isFullscreenOverlay; }
    void setIsFullscreenOverlay(bool value);

    // ---- Timecode ----
    TimecodeClock& timecodeClock() { return m_timecodeClock; }
    std::optional<QDateTime> lastTimecodeAt;
    QString lastGoodTimecode = QStringLiteral("--:--:--:--");
    std::optional<double> lastGoodFps;

    // ---- Show and session (plain fields) ----
    std::optional<QUrl> amendedRecordingURL;
    // The set-up's choices for the next take, used up when it starts.
    std::optional<QString> pendingCustomTypeLabel;
    std::optional<int> pendingSessionNumber;

    // ---- Outputs ----
    // Why outputs are held back now (none: they may fire, or no gate is
    // installed); installed by the wiring, one reason for every sender.
    void setOutputBlockReason(std::function<std::optional<QString>()> reason)
    {
        m_outputBlockReason = std::move(reason);
    }
    std::optional<QString> outputBlockReason() const
    {
        return m_outputBlockReason ? m_outputBlockReason() : std::nullopt;
    }

    // ---- Video source ----
    ProgramSourceGate& videoSourceGate() { return m_videoSourceGate; }

    // ---- Recording ----
    bool isRecording() const { return m_isRecording; }
    // The only writer of isRecording.
    void setRecording(bool recording);
    EncoderRestartState encoderRestart() const { return m_encoderRestart; }
    void setEncoderRestart(const EncoderRestartState& state);
    RecordingRateMeter& recordingRateMeter() { return m_recordingRateMeter; }
    // The movie time of the take being recorded, read from the take's clock
    // when read (see TakeTimestamp; the wiring hands it the recorder's clock).
    TakeTimestamp recordingTimestamp;
    bool restartRecordRequested = false;
    QString lastStopRequest;
    bool recordPreparing = false;
    bool recordStartCancelled = false;
    // A Record's start is under way: from the moment it is asked for (raised,
    // held for the show the launch reopens, or started directly) until the
    // take records or the start ends without one (dropped, withdrawn,
    // refused, or its preparation given up). Set and cleared only where the
    // start begins and ends.
    bool recordStarting() const { return m_recordStarting; }
    void beginRecordStart() { setRecordStarting(true); }
    void endRecordStart() { setRecordStarting(false); }
    bool stopWasManual = false;

    // ---- Requests ----
    // Raises requestRecord or requestStop so that it fires now or never: with
    // the main window closed it is reopened first and the flag set 0.9 s
    // later; a flag no view took up within 4 s is dropped.
    void raiseRequest(RaisedRequest which, const char* file, int line);
    const RequestRaiser& requestRaiser() const { return m_requestRaiser; }
    // Withdraws a record request not yet taken up (one waiting for the
    // reopened show too); whether one was on its way.
    bool cancelRecordRequest();
    // The launch still reads the show it reopens (its project manager says
    // so as it starts and ends). Meanwhile every Record waits for that show
    // rather than start a take outside it: a raised one, and a start asked
    // for directly (holdUntilShowOpen). The last one asked for runs once the
    // reading ends, a Stop calls it off, and at kReopenWait it is dropped and
    // said; a reading that ends without the show (a torn or unreadable
    // file) drops it too, and says so, never starting a take outside it.
    static constexpr double kReopenWaitSeconds = 15;
    bool showReopening() const { return m_showReopening; }
    void beginShowReopening();
    // `opened`: the show the launch reopened is open now.
    void endShowReopening(bool opened);
    // While the show is being reopened, keeps `start` to run once it is
    // open (in place of any start kept before) and returns true; false,
    // with nothing kept, otherwise.
    bool holdUntilShowOpen(std::function<void()> start);
    bool recordAwaitsShow() const { return m_heldRecord != nullptr; }
    // The one entry point for stopping a take.
    StopDecision submitStopRequest(const StopReason& reason, const QString& origin, const char* file, int line);
    std::optional<double> requestPlaybackSeek;
    bool requestPlayAfterOpen = false;
    std::optional<std::pair<QUrl, QUrl>> compareRequest;

    // ---- Banners and toasts ----
    QList<WaitingTopBanner> waitingTopBanners;
    void showTopBanner(const QString& message, bool warning, double seconds);
    // The toast over the bottom of the main window, gone after its reading
    // time: a warning, or a confirmation ("Note saved") drawn as plain
    // information, not as a warning.
    void showSafetyToast(const QString& text);
    void showConfirmationToast(const QString& text);
    // The launch port toast's expiry step (scheduled by the port check).
    void expireLaunchPortToast(const QUuid& toastId);
    // Publishes a port toast and schedules its expiry 6 s later.
    void presentLaunchPortToast(const LaunchPortToast& toast);
    // The start-up port check: with at least one taken port, shows the toast
    // naming them; otherwise does nothing.
    void checkLaunchPorts(const QList<PortConflict>& conflicts);

    // ---- Finalisation ----
    // Each stopped take has its own task list, by its movie, from its stop
    // until its finalise and what follows it are done; takes finalised side
    // by side never mark each other's tasks. The list shown
    // (recordingFinalizationTasks) is the newest take's. An empty `take`
    // means the take whose list is shown.
    void beginFinalizationTasks(bool includeSummary, const QString& take = {});
    void updateFinalizationTaskOf(const QString& take, RecordingFinalizationTaskKind kind,
                                  RecordingFinalizationTaskStatus status,
                                  const std::optional<QString>& detail = std::nullopt);
    // The take's list (none once it ended, or for a take that has none).
    std::optional<QList<RecordingFinalizationTask>> finalizationTasksOf(const QString& take) const;
    // The take's movie was renamed: its list goes with it.
    void moveFinalizationTasks(const QString& from, const QString& to);
    // The take's list is done; the list shown is the newest left's, else none.
    void endFinalizationTasks(const QString& take);
    // Any take's list has a task pending or under way.
    bool hasUnfinishedFinalizationTasks() const;

    // ---- Recent recordings ----
    QList<RecentRecording> recentRecordings() const { return m_recentRecordings.list(); }
    void loadRecentRecordings();
    void saveRecentRecordings();
    void addRecentRecording(const QUrl& url, const std::optional<QString>& showName,
                            const std::optional<QDateTime>& recordingDate);

    // ---- Wall clock ----
    void startWallClock();
    // One firing of the wall clock: publishes the date, then its text.
    void refreshWallClock();
    bool isWallClockRunning() const { return m_clockTimer && m_clockTimer->isActive(); }

    // ---- Persisted settings ----
    static constexpr double proResLTBytesPerSecond = 9'759'000;
    // Expected write rate of a take in bytes per second for that frame size.
    double estimatedRecordingBytesPerSecond(int width, int height) const;
    // What this computer can afford. Starts with its cores and memory; the
    // start-up wiring hands in the full probe (hardware encoder included)
    // once it has run off the main thread.
    const MachineCapability& machineCapability() const { return m_machineCapability; }
    void setMachineCapability(const MachineCapability& capability);
    // lowPowerSetting resolved; automatic follows the machine
    // (MachineCapability::prefersLowPower).
    bool isLowPowerInEffect() const;

    // ---- Folders ----
    QUrl recordingFolder() const { return m_recordingFolder; }
    // A folder chosen for this session only (a project opened read-only)
    // is used and made, never stored as this computer's choice.
    void setRecordingFolder(const QUrl& folder, SettingMemory memory = SettingMemory::stored);
    QUrl autoExportFolder() const { return m_autoExportFolder; }
    void setAutoExportFolder(const QUrl& folder);
    QUrl scheduledAutoExportFolder() const { return m_scheduledAutoExportFolder; }
    void setScheduledAutoExportFolder(const QUrl& folder);
    RecordingFolderStatus recordingFolderStatus() const;
    // Documents/"Corvallet", created (with parents) when computed.
    static QUrl defaultRecordingFolder();

    // ---- Take naming, recording folder, show phase ----
    QString sessionTypeLabel() const;
    // The next take's name from the show, the session type, the folder and
    // the pending choices (see TakeNamer::preview): never waits for the
    // folder, whose answer comes later (nextTakeNameAnswered).
    SessionFilename previewSessionFilename();
    // The starting take's name; uses up the pending choices.
    SessionFilename takeSessionFilename();
    void commitSessionRecord(const SessionFilename& info);
    const TakeNamer& takeNamer() const { return m_takeNamer; }
    QUrl recordingURL(const QString& name) const;
    QString recordingFileExtension() const;
    bool ensureRecordingFolder();
    // The same for `path`, from any thread (a take's own disk step): creates
    // the folder (not its parents) when missing; true when a folder is there.
    // A folder just chosen is made on a queue, so a take's start calls this.
    static bool ensureRecordingFolder(const QString& path);
    qint64 recordingFolderFreeBytes() const;
    void recordLightingCueFire(double cueNumber, const QDateTime& firedAt);

    // While one is held, the lighting cue properties (the current cue and
    // when it changed, the cue of each track, the tracks' names, the
    // session's fires) announce their changes once, when the last hold
    // ends, in the order they first changed: the console cues taken in one
    // turn redraw what shows them once. Main thread.
    class ChangeBatch {
    public:
        explicit ChangeBatch(AppState& state);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        QPointer<AppState> m_state;
    };
    // Run when a take starts: a finished show's phase and cue fires are
    // cleared, so the next performance starts in pre-show.
    void resetFinishedShow(std::optional<double> showStartCue, const QList<ShowIntervalTiming>& intervals,
                                  std::optional<double> showEndCue, bool autoAdvance);
    QUrl effectiveRecordingURL(const QUrl& url) const;
    // The same with the amended name given: it checks the disk, so it can run
    // off the main thread on a copy of amendedRecordingURL.
    static QUrl effectiveRecordingURL(const QUrl& url, const std::optional<QUrl>& amended);
    struct ImageAdjustments {
        double brightness = 0;
        double contrast = 1;
        double saturation = 1;
    };
    ImageAdjustments imageAdjustments() const { return {m_imageBrightness, m_imageContrast, m_imageSaturation}; }
    QString timeWarpRingLabel() const;
    static QString timeWarpRingLabel(int minutes);
    static constexpr int maxSessionLightingCueFires = 2000;

    // ---- Overlay layout library ----
    OverlayLayoutLibrary overlayLayoutLibrary() const { return m_overlayLayouts.library(); }
    // Stores the library and saves it; one for this session only (a project
    // opened read-only) is shown and never saved over this computer's own.
    void setOverlayLayoutLibrary(const OverlayLayoutLibrary& library, SettingMemory memory = SettingMemory::stored);
    OverlayLayoutPreset activeOverlayPreset() const;
    void saveOverlayLayoutLibrary();
    void loadOverlayLayoutLibrary();
    void addOverlayPreset(const QString& name);
    void duplicateOverlayPreset(const QUuid& presetId);
    void deleteOverlayPreset(const QUuid& presetId);
    void renameOverlayPreset(const QUuid& presetId, const QString& name);
    void resetOverlayLayouts();
    void updateOverlayPreset(const OverlayLayoutPreset& preset);
    void addOverlayWidget(OverlayWidgetKind kind);
    void removeOverlayWidget(const QUuid& widgetId);
    void setOverlayWidgetFrame(const QUuid& widgetId, double x, double y, double width, double height, bool clamp);
    void setOverlayWidgetVisible(const QUuid& widgetId, bool visible);
    void setOverlayWidgetFontScale(const QUuid& widgetId, double scale);
    void setOverlayWidgetClockFormat(const QUuid& widgetId, const QString& format);
    void setOverlayWidgetColor(const QUuid& widgetId, const std::optional<QString>& color);
    void setOverlayWidgetNumberLine(const QUuid& widgetId, const NumberLineConfiguration& configuration);
    void setOverlayWidgetText(const QUuid& widgetId, const QString& text);
    void setOverlayWidgetPositionTemplate(const QUuid& widgetId, const QString& text);
    void setOverlayWidgetPositionUnitsFeet(const QUuid& widgetId, bool feet);
    void setOverlayWidgetJustification(const QUuid& widgetId, TextJustification justification);
    void setOverlayWidgetOscId(const QUuid& widgetId, const QString& oscId);
    void setOverlayWidgetMaxCues(const QUuid& widgetId, int maxCues);
    void clearOverlayWidgetImage(const QUuid& widgetId);
    void setOverlayFontFamily(const std::optional<QString>& family);
    void setOverlayWidgetVisibleByKey(const QString& key, bool visible);
    void toggleOverlayWidgetByKey(const QString& key);
    void setOverlayWidgetColorByKey(const QString& key, const std::optional<QString>& color);

    // ---- Published properties ----
    std::optional<QString> modeChangeRefused() const { return m_modeChangeRefused; }
    void setModeChangeRefused(const std::optional<QString>& value);
    QString preferencesTab() const { return m_preferencesTab; }
    void setPreferencesTab(const QString& value);
    std::optional<QString> pendingLightingTab() const { return m_pendingLightingTab; }
    void setPendingLightingTab(const std::optional<QString>& value);
    SessionType sessionType() const { return m_sessionType; }
    void setSessionType(SessionType value);
    QString sessionNote() const { return m_sessionNote; }
    void setSessionNote(const QString& value);
    std::optional<SessionFilename> currentRecordingInfo() const { return m_currentRecordingInfo; }
    void setCurrentRecordingInfo(const std::optional<SessionFilename>& value);
    LTCStatus ltcStatus() const { return m_ltcStatus; }
    void setLtcStatus(LTCStatus value);
    float ltcSignalLevel() const { return m_ltcSignalLevel; }
    void setLtcSignalLevel(float value);
    std::optional<double> detectedFps() const { return m_detectedFps; }
    void setDetectedFps(const std::optional<double>& value);
    // The speed the followed LTC plays at against its proven rate (1.1 is
    // 10 % fast); none until the rate is proven, or with another source.
    std::optional<double> ltcSpeed() const { return m_ltcSpeed; }
    void setLtcSpeed(const std::optional<double>& value);
    TimecodeSource timecodeSource() const { return m_timecodeSource; }
    void setTimecodeSource(TimecodeSource value);
    std::optional<LXCue> lightingCue() const { return m_lightingCue; }
    void setLightingCue(const std::optional<LXCue>& value);
    QHash<QString, LXCue> lightingCueByTrack() const { return m_lightingCueByTrack; }
    void setLightingCueByTrack(const QHash<QString, LXCue>& value);
    QHash<QString, QString> lxTrackDisplayNames() const { return m_lxTrackDisplayNames; }
    void setLxTrackDisplayNames(const QHash<QString, QString>& value);
    std::optional<QDateTime> lightingCueUpdatedAt() const { return m_lightingCueUpdatedAt; }
    void setLightingCueUpdatedAt(const std::optional<QDateTime>& value);
    std::optional<LXCue> mediaCue() const { return m_mediaCue; }
    void setMediaCue(const std::optional<LXCue>& value);
    QString currentAudioScene() const { return m_currentAudioScene; }
    void setCurrentAudioScene(const QString& value);
    QList<LightingCueFire> sessionLightingCueFires() const { return m_sessionLightingCueFires; }
    void setSessionLightingCueFires(const QList<LightingCueFire>& value);
    std::optional<ShowPhase> oscManualShowPhase() const { return m_oscManualShowPhase; }
    void setOscManualShowPhase(const std::optional<ShowPhase>& value);
    QString currentWallClock() const { return m_currentWallClock; }
    void setCurrentWallClock(const QString& value);
    QDateTime currentWallClockDate() const { return m_currentWallClockDate; }
    void setCurrentWallClockDate(const QDateTime& value);
    std::optional<TopBanner> topBanner() const { return m_topBanner; }
    void setTopBanner(const std::optional<TopBanner>& value);
    std::optional<QString> safetyToast() const { return m_safetyToast; }
    // Whether the toast shown confirms (showConfirmationToast) rather than
    // warns; setSafetyToast always shows a warning.
    bool safetyToastConfirms() const { return m_safetyToastConfirms; }
    void setSafetyToast(const std::optional<QString>& value);
    std::optional<LaunchPortToast> launchPortToast() const { return m_launchPortToast; }
    void setLaunchPortToast(const std::optional<LaunchPortToast>& value);
    QList<JoinRequest> pendingJoinRequests() const { return m_pendingJoinRequests; }
    void setPendingJoinRequests(const QList<JoinRequest>& value);
    std::optional<JoinRequest> joinRequestToast() const { return m_joinRequestToast; }
    void setJoinRequestToast(const std::optional<JoinRequest>& value);
    std::shared_ptr<const PendingReportEmail> pendingSessionReport() const { return m_pendingSessionReport; }
    void setPendingSessionReport(const std::shared_ptr<const PendingReportEmail>& value);
    bool showBiblePresented() const { return m_showBiblePresented; }
    void setShowBiblePresented(bool value);
    std::optional<QString> crashRecoveryNotice() const { return m_crashRecoveryNotice; }
    void setCrashRecoveryNotice(const std::optional<QString>& value);
    bool crashRecoveryAutoArm() const { return m_crashRecoveryAutoArm; }
    void setCrashRecoveryAutoArm(bool value);
    std::optional<MonitorLivePrompt> monitorLivePrompt() const { return m_monitorLivePrompt; }
    void setMonitorLivePrompt(const std::optional<MonitorLivePrompt>& value);
    std::optional<QString> scrubEntryError() const { return m_scrubEntryError; }
    void setScrubEntryError(const std::optional<QString>& value);
    bool outputsArmed() const { return m_outputsArmed; }
    void setOutputsArmed(bool value);
    bool timeshiftScrubbing() const { return m_timeshiftScrubbing; }
    void setTimeshiftScrubbing(bool value);
    bool timeWarpArmed() const { return m_timeWarpArmed; }
    void setTimeWarpArmed(bool value);
    bool requestTimeWarpEntry() const { return m_requestTimeWarpEntry; }
    void setRequestTimeWarpEntry(bool value);
    double liveCueDockInset() const { return m_liveCueDockInset; }
    void setLiveCueDockInset(double value);
    double timeWarpSideInset() const { return m_timeWarpSideInset; }
    void setTimeWarpSideInset(double value);
    std::optional<QDateTime> recordingStartedAt() const { return m_recordingStartedAt; }
    void setRecordingStartedAt(const std::optional<QDateTime>& value);
    bool isFinalizingRecording() const { return m_isFinalizingRecording; }
    void setIsFinalizingRecording(bool value);
    QList<RecordingFinalizationTask> recordingFinalizationTasks() const { return m_recordingFinalizationTasks; }
    void setRecordingFinalizationTasks(const QList<RecordingFinalizationTask>& value);
    bool showRecordingFinalizationDetails() const { return m_showRecordingFinalizationDetails; }
    void setShowRecordingFinalizationDetails(bool value);
    int encoderRecoveryTick() const { return m_encoderRecoveryTick; }
    void setEncoderRecoveryTick(int value);
    bool requestRecord() const { return m_requestRecord; }
    void setRequestRecord(bool value);
    bool requestStop() const { return m_requestStop; }
    void setRequestStop(bool value);
    bool requestFlag() const { return m_requestFlag; }
    void setRequestFlag(bool value);
    bool requestSaveProject() const { return m_requestSaveProject; }
    void setRequestSaveProject(bool value);
    bool requestOpenRecordingPanel() const { return m_requestOpenRecordingPanel; }
    void setRequestOpenRecordingPanel(bool value);
    std::optional<QUrl> requestPlaybackFileURL() const { return m_requestPlaybackFileURL; }
    void setRequestPlaybackFileURL(const std::optional<QUrl>& value);
    std::optional<QUrl> playbackLoadingURL() const { return m_playbackLoadingURL; }
    void setPlaybackLoadingURL(const std::optional<QUrl>& value);
    bool requestExportSummary() const { return m_requestExportSummary; }
    void setRequestExportSummary(bool value);
    bool requestGenerateReports() const { return m_requestGenerateReports; }
    void setRequestGenerateReports(bool value);
    bool requestNotesReel() const { return m_requestNotesReel; }
    void setRequestNotesReel(bool value);
    bool requestExportStill() const { return m_requestExportStill; }
    void setRequestExportStill(bool value);
    std::optional<QUrl> requestOnlineExport() const { return m_requestOnlineExport; }
    void setRequestOnlineExport(const std::optional<QUrl>& value);
    std::shared_ptr<const ExportRequest> requestExport() const { return m_requestExport; }
    void setRequestExport(const std::shared_ptr<const ExportRequest>& value);
    bool requestEnableTrainer() const { return m_requestEnableTrainer; }
    void setRequestEnableTrainer(bool value);
    bool requestRecoverTimecode() const { return m_requestRecoverTimecode; }
    void setRequestRecoverTimecode(bool value);
    bool showNoteCapture() const { return m_showNoteCapture; }
    void setShowNoteCapture(bool value);
    std::optional<NoteCategory> pendingNoteCategory() const { return m_pendingNoteCategory; }
    void setPendingNoteCategory(const std::optional<NoteCategory>& value);
    bool showSessionSetup() const { return m_showSessionSetup; }
    void setShowSessionSetup(bool value);
    bool showPreflight() const { return m_showPreflight; }
    void setShowPreflight(bool value);
    bool showCompare() const { return m_showCompare; }
    void setShowCompare(bool value);
    QString sessionReportCompanyName() const { return m_sessionReportCompanyName; }
    void setSessionReportCompanyName(const QString& value);
    std::optional<QByteArray> sessionReportLogoData() const { return m_sessionReportLogoData; }
    void setSessionReportLogoData(const std::optional<QByteArray>& value);
    QString showName() const { return m_showName; }
    void setShowName(const QString& value);
    VideoSourceMode videoSourceMode() const { return m_videoSourceMode; }
    void setVideoSourceMode(VideoSourceMode value);
    VideoQuality videoQuality() const { return m_videoQuality; }
    void setVideoQuality(VideoQuality value);
    int customBitrateMbps() const { return m_customBitrateMbps; }
    void setCustomBitrateMbps(int value);
    VideoCodec videoCodec() const { return m_videoCodec; }
    void setVideoCodec(VideoCodec value);
    double videoZoom() const { return m_videoZoom; }
    void setVideoZoom(double value);
    double videoZoomCenterX() const { return m_videoZoomCenterX; }
    void setVideoZoomCenterX(double value);
    double videoZoomCenterY() const { return m_videoZoomCenterY; }
    void setVideoZoomCenterY(double value);
    double imageBrightness() const { return m_imageBrightness; }
    void setImageBrightness(double value);
    double imageContrast() const { return m_imageContrast; }
    void setImageContrast(double value);
    double imageSaturation() const { return m_imageSaturation; }
    void setImageSaturation(double value);
    bool timeWarpEnabled() const { return m_timeWarpEnabled; }
    void setTimeWarpEnabled(bool value);
    int timeWarpRingMinutes() const { return m_timeWarpRingMinutes; }
    void setTimeWarpRingMinutes(int value);
    TimeWarpLayout timeWarpLayout() const { return m_timeWarpLayout; }
    void setTimeWarpLayout(TimeWarpLayout value);
    double timeWarpSideFraction() const { return m_timeWarpSideFraction; }
    void setTimeWarpSideFraction(double value);
    double timeWarpCornerFraction() const { return m_timeWarpCornerFraction; }
    void setTimeWarpCornerFraction(double value);
    LowPowerSetting lowPowerSetting() const { return m_lowPowerSetting; }
    void setLowPowerSetting(LowPowerSetting value);
    bool monitorOnly() const { return m_monitorOnly; }
    void setMonitorOnly(bool value);
    bool cueSnapshotsEnabled() const { return m_cueSnapshotsEnabled; }
    void setCueSnapshotsEnabled(bool value);
    double cueSnapshotDelay() const { return m_cueSnapshotDelay; }
    void setCueSnapshotDelay(double value);
    bool eosCueSnapshotAfterTransition() const { return m_eosCueSnapshotAfterTransition; }
    void setEosCueSnapshotAfterTransition(bool value);
    bool noteSnapshotsEnabled() const { return m_noteSnapshotsEnabled; }
    void setNoteSnapshotsEnabled(bool value);
    bool autoExportReports() const { return m_autoExportReports; }
    void setAutoExportReports(bool value);
    bool autoEmailSessionReport() const { return m_autoEmailSessionReport; }
    void setAutoEmailSessionReport(bool value);
    bool sessionReportIncludeEveryLXCue() const { return m_sessionReportIncludeEveryLXCue; }
    void setSessionReportIncludeEveryLXCue(bool value);
    bool sessionReportIncludeSnapshots() const { return m_sessionReportIncludeSnapshots; }
    void setSessionReportIncludeSnapshots(bool value);
    bool sessionReportIncludeNotes() const { return m_sessionReportIncludeNotes; }
    void setSessionReportIncludeNotes(bool value);
    bool sessionReportIncludeCueList() const { return m_sessionReportIncludeCueList; }
    void setSessionReportIncludeCueList(bool value);
    bool sessionReportIncludeEvents() const { return m_sessionReportIncludeEvents; }
    void setSessionReportIncludeEvents(bool value);
    bool sessionReportIncludePositionEvents() const { return m_sessionReportIncludePositionEvents; }
    void setSessionReportIncludePositionEvents(bool value);

signals:
    // Each fire of a cue of the main lighting sequence, before it is counted
    // among the session's fires.
    void spineCueFired(double cueNumber);
    // The target mode, sent while modeState still holds the old one.
    void modeWillChange(corvallet::AppMode target);
    // Every assignment of modeState, sent just before the property holds it
    // (equal values included); modeStateChanged follows once it does.
    void modeStateAboutToChange(corvallet::AppMode mode);
    void modeStateChanged();
    void isFullscreenOverlayChanged();
    void isRecordingChanged();
    // A Record's start ended with no take (dropped, withdrawn, refused, or
    // its preparation given up).
    void recordStartEndedWithoutTake();
    void encoderRestartChanged();
    void recentRecordingsChanged();
    void overlayLayoutLibraryChanged();
    void recordingFolderChanged();
    void autoExportFolderChanged();
    void scheduledAutoExportFolderChanged();
    void modeChangeRefusedChanged();
    void preferencesTabChanged();
    void pendingLightingTabChanged();
    void sessionTypeChanged();
    void sessionNoteChanged();
    void currentRecordingInfoChanged();
    // The recording folder answered the next take's name: a preview now
    // reads the name made unique there.
    void nextTakeNameAnswered();
    void ltcStatusChanged();
    void ltcSignalLevelChanged();
    void detectedFpsChanged();
    void ltcSpeedChanged();
    void timecodeSourceChanged();
    void lightingCueChanged();
    void lightingCueByTrackChanged();
    void lxTrackDisplayNamesChanged();
    void lightingCueUpdatedAtChanged();
    void mediaCueChanged();
    void currentAudioSceneChanged();
    void sessionLightingCueFiresChanged();
    void oscManualShowPhaseChanged();
    void currentWallClockChanged();
    void currentWallClockDateChanged();
    void topBannerChanged();
    void safetyToastChanged();
    void launchPortToastChanged();
    void pendingJoinRequestsChanged();
    void joinRequestToastChanged();
    void pendingSessionReportChanged();
    void showBiblePresentedChanged();
    void crashRecoveryNoticeChanged();
    void crashRecoveryAutoArmChanged();
    void monitorLivePromptChanged();
    void scrubEntryErrorChanged();
    void outputsArmedChanged();
    void timeshiftScrubbingChanged();
    void timeWarpArmedChanged();
    void requestTimeWarpEntryChanged();
    void liveCueDockInsetChanged();
    void timeWarpSideInsetChanged();
    void recordingStartedAtChanged();
    void isFinalizingRecordingChanged();
    void recordingFinalizationTasksChanged();
    void showRecordingFinalizationDetailsChanged();
    void encoderRecoveryTickChanged();
    void requestRecordChanged();
    void requestStopChanged();
    void requestFlagChanged();
    void requestSaveProjectChanged();
    void requestOpenRecordingPanelChanged();
    void requestPlaybackFileURLChanged();
    void playbackLoadingURLChanged();
    void requestExportSummaryChanged();
    void requestGenerateReportsChanged();
    void requestNotesReelChanged();
    void requestExportStillChanged();
    void requestOnlineExportChanged();
    void requestExportChanged();
    void requestEnableTrainerChanged();
    void requestRecoverTimecodeChanged();
    void showNoteCaptureChanged();
    void pendingNoteCategoryChanged();
    void showSessionSetupChanged();
    void showPreflightChanged();
    void showCompareChanged();
    void sessionReportCompanyNameChanged();
    void sessionReportLogoDataChanged();
    void showNameChanged();
    void videoSourceModeChanged();
    void videoQualityChanged();
    void customBitrateMbpsChanged();
    void videoCodecChanged();
    void videoZoomChanged();
    void videoZoomCenterXChanged();
    void videoZoomCenterYChanged();
    void imageBrightnessChanged();
    void imageContrastChanged();
    void imageSaturationChanged();
    void timeWarpEnabledChanged();
    void timeWarpRingMinutesChanged();
    void timeWarpLayoutChanged();
    void timeWarpSideFractionChanged();
    void timeWarpCornerFractionChanged();
    void lowPowerSettingChanged();
    // The machine's capability changed; isLowPowerInEffect may follow.
    void machineCapabilityChanged();
    void monitorOnlyChanged();
    void cueSnapshotsEnabledChanged();
    void cueSnapshotDelayChanged();
    void eosCueSnapshotAfterTransitionChanged();
    void noteSnapshotsEnabledChanged();
    void autoExportReportsChanged();
    void autoEmailSessionReportChanged();
    void sessionReportIncludeEveryLXCueChanged();
    void sessionReportIncludeSnapshotsChanged();
    void sessionReportIncludeNotesChanged();
    void sessionReportIncludeCueListChanged();
    void sessionReportIncludeEventsChanged();
    void sessionReportIncludePositionEventsChanged();

private:
    // Emits `signal` now, or once at the end of the held ChangeBatch.
    void announce(void (AppState::*signal)());
    HeldAnnouncements<AppState> m_announcements;

    void loadSettings();
    void resolveFolders();
    void persistBool(const QString& key, bool value);
    void persistDouble(const QString& key, double value);
    void persistInt(const QString& key, int value);
    void persistString(const QString& key, const QString& value);
    void scheduleOnMain(double seconds, std::function<void(AppState&)> step);
    void expireTopBanner(const QUuid& bannerId);
    void presentTopBanner(const QString& message, bool warning, bool failure, double seconds);
    // Takes the toast down after its reading time unless another took its place.
    void expireSafetyToast(const QString& text);
    double monotonicNow() const;
    TakeNameRequest nextTakeNameRequest() const;

    UserDefaults& m_defaults;
    Scheduler& m_scheduler;

    AppMode m_modeState = AppMode::live;
    bool m_isFullscreenOverlay = false;
    TimecodeClock m_timecodeClock;
    ProgramSourceGate m_videoSourceGate;
    RecordingRateMeter m_recordingRateMeter;
    bool m_isRecording = false;
    EncoderRestartState m_encoderRestart;
    RecentRecordingsStore m_recentRecordings;
    OverlayLayoutEditor m_overlayLayouts;
    TakeNamer m_takeNamer;
    bool m_showReopening = false;
    // The start kept while the show is reopened, and the count of holds (a
    // bound of an earlier hold ends nothing later).
    std::shared_ptr<std::function<void()>> m_heldRecord;
    quint64 m_recordHolds = 0;
    bool m_recordStarting = false;
    // Every change of m_recordStarting; a start that ends with no take
    // emits recordStartEndedWithoutTake.
    void setRecordStarting(bool starting);
    RequestRaiser m_requestRaiser;
    std::function<bool()> m_viewsPresent;
    int m_requestTakers = 0;
    std::function<std::optional<QString>()> m_outputBlockReason;
    QUrl m_recordingFolder;
    QUrl m_autoExportFolder;
    QUrl m_scheduledAutoExportFolder;
    // Owns the wall-clock timer; deleting it stops the clock.
    std::unique_ptr<QTimer> m_clockTimer;

    std::optional<QString> m_modeChangeRefused{};
    QString m_preferencesTab = QStringLiteral("General");
    std::optional<QString> m_pendingLightingTab{};
    SessionType m_sessionType = SessionType::techRehearsal;
    QString m_sessionNote{};
    std::optional<SessionFilename> m_currentRecordingInfo{};
    LTCStatus m_ltcStatus = LTCStatus::noSignal;
    float m_ltcSignalLevel = 0.0f;
    std::optional<double> m_detectedFps{};
    std::optional<double> m_ltcSpeed{};
    TimecodeSource m_timecodeSource = TimecodeSource::ltcAudio;
    std::optional<LXCue> m_lightingCue{};
    QHash<QString, LXCue> m_lightingCueByTrack{};
    QHash<QString, QString> m_lxTrackDisplayNames{};
    std::optional<QDateTime> m_lightingCueUpdatedAt{};
    std::optional<LXCue> m_mediaCue{};
    QString m_currentAudioScene{};
    QList<LightingCueFire> m_sessionLightingCueFires{};
    std::optional<ShowPhase> m_oscManualShowPhase{};
    QString m_currentWallClock{};
    QDateTime m_currentWallClockDate = QDateTime::currentDateTime();
    std::optional<TopBanner> m_topBanner{};
    std::optional<QString> m_safetyToast{};
    bool m_safetyToastConfirms = false;
    std::optional<LaunchPortToast> m_launchPortToast{};
    QList<JoinRequest> m_pendingJoinRequests{};
    std::optional<JoinRequest> m_joinRequestToast{};
    std::shared_ptr<const PendingReportEmail> m_pendingSessionReport{};
    bool m_showBiblePresented = false;
    std::optional<QString> m_crashRecoveryNotice{};
    bool m_crashRecoveryAutoArm = false;
    std::optional<MonitorLivePrompt> m_monitorLivePrompt{};
    std::optional<QString> m_scrubEntryError{};
    bool m_outputsArmed = false;
    bool m_timeshiftScrubbing = false;
    bool m_timeWarpArmed = false;
    bool m_requestTimeWarpEntry = false;
    double m_liveCueDockInset = 0;
    double m_timeWarpSideInset = 0;
    std::optional<QDateTime> m_recordingStartedAt{};
    bool m_isFinalizingRecording = false;
    QList<RecordingFinalizationTask> m_recordingFinalizationTasks{};
    // Each stopped take's list, oldest first; the last is the one shown.
    struct TakeFinalizationTasks {
        QString take;
        QList<RecordingFinalizationTask> tasks;
    };
    std::vector<TakeFinalizationTasks> m_takeFinalizationTasks;
    TakeFinalizationTasks* takeFinalizationTasks(const QString& take);
    bool m_showRecordingFinalizationDetails = false;
    int m_encoderRecoveryTick = 0;
    bool m_requestRecord = false;
    bool m_requestStop = false;
    bool m_requestFlag = false;
    bool m_requestSaveProject = false;
    bool m_requestOpenRecordingPanel = false;
    std::optional<QUrl> m_requestPlaybackFileURL{};
    std::optional<QUrl> m_playbackLoadingURL{};
    bool m_requestExportSummary = false;
    bool m_requestGenerateReports = false;
    bool m_requestNotesReel = false;
    bool m_requestExportStill = false;
    std::optional<QUrl> m_requestOnlineExport{};
    std::shared_ptr<const ExportRequest> m_requestExport{};
    bool m_requestEnableTrainer = false;
    bool m_requestRecoverTimecode = false;
    bool m_showNoteCapture = false;
    std::optional<NoteCategory> m_pendingNoteCategory{};
    bool m_showSessionSetup = false;
    bool m_showPreflight = false;
    bool m_showCompare = false;
    QString m_sessionReportCompanyName{};
    std::optional<QByteArray> m_sessionReportLogoData{};
    QString m_showName{};
    VideoSourceMode m_videoSourceMode{};
    VideoQuality m_videoQuality{};
    int m_customBitrateMbps{};
    VideoCodec m_videoCodec{};
    double m_videoZoom{};
    double m_videoZoomCenterX{};
    double m_videoZoomCenterY{};
    double m_imageBrightness{};
    double m_imageContrast{};
    double m_imageSaturation{};
    bool m_timeWarpEnabled{};
    int m_timeWarpRingMinutes{};
    TimeWarpLayout m_timeWarpLayout{};
    double m_timeWarpSideFraction{};
    double m_timeWarpCornerFraction{};
    LowPowerSetting m_lowPowerSetting{};
    MachineCapability m_machineCapability{};
    bool m_monitorOnly{};
    bool m_cueSnapshotsEnabled{};
    double m_cueSnapshotDelay{};
    bool m_eosCueSnapshotAfterTransition{};
    bool m_noteSnapshotsEnabled{};
    bool m_autoExportReports{};
    bool m_autoEmailSessionReport{};
    bool m_sessionReportIncludeEveryLXCue{};
    bool m_sessionReportIncludeSnapshots{};
    bool m_sessionReportIncludeNotes{};
    bool m_sessionReportIncludeCueList{};
    bool m_sessionReportIncludeEvents{};
    bool m_sessionReportIncludePositionEvents{};
    // Makes and bookmarks a chosen recording folder off the main thread, in
    // the order the folders were chosen. Last: drained first when this goes.
    std::shared_ptr<SerialQueue> m_folderQueue;
};

}  // namespace corvallet
