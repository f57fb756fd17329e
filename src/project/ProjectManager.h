#pragma once

#include "audio/MonitorSettingField.h"
#include "library/LibraryOrdering.h"
#include "library/LibrarySort.h"
#include "model/DiskStamp.h"
#include "project/PlimProject.h"
#include "project/ProjectDialogs.h"
#include "project/ProjectAlert.h"
#include "project/ProjectAudioSetup.h"
#include "project/ProjectDocumentStore.h"
#include "project/ProjectRecording.h"
#include "project/RecentProjects.h"
#include "project/ProjectLibraryList.h"
#include "project/RecordingRemoval.h"
#include "project/ReportSettings.h"
#include "project/SessionDetail.h"
#include "project/TakeCueMetadata.h"
#include "appstate/VideoFolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class AppState;
class SerialQueue;
struct SidecarData;
class SecretStore;
class UserDefaults;

// Console output settings as the console output manager holds them.
struct ConsoleOutputSettings {
    bool eos = false;  // else grandMA3
    int ma3SequenceNumber = 1;
    bool ma3UseDetectedSequence = true;
    int eosDefaultCueList = 1;
    bool eosUseDetectedCueList = true;

    bool operator==(const ConsoleOutputSettings&) const = default;
};

// What opening and saving use of the console output manager.
struct ConsoleOutputHooks {
    std::function<ConsoleOutputSettings()> read;
    std::function<void(const ConsoleOutputSettings&)> write;  // stored by the manager
};

// What turning cloud live notes on uses of the notes cloud client.
struct NotesCloudHooks {
    std::function<QString()> generateShowCode;
    std::function<void(const QString& code)> switchToCode;
    std::function<void(bool enabled)> setEnabled;
};

// The one observable owner of the open project: where its document lies,
// whether it has unsaved changes, the alert it wants shown, its recordings and
// every per-show setting the document carries. It coordinates opening,
// applying and saving; the recent projects (RecentProjects), the recording
// list (ProjectLibraryList), the document on disk (ProjectDocumentStore) and
// the audio part of a document (ProjectAudioSetup) are kept by collaborators
// it owns, whose changes it publishes. Main thread only.
class ProjectManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDirty READ isDirty WRITE setIsDirty NOTIFY isDirtyChanged)
    Q_PROPERTY(bool openedNewerFormat READ openedNewerFormat WRITE setOpenedNewerFormat NOTIFY openedNewerFormatChanged)
    Q_PROPERTY(bool showSplash READ showSplash WRITE setShowSplash NOTIFY showSplashChanged)
    Q_PROPERTY(QUuid tvTurnOnID READ tvTurnOnID WRITE setTvTurnOnID NOTIFY tvTurnOnIDChanged)
    Q_PROPERTY(bool reopenLastProjectOnLaunch READ reopenLastProjectOnLaunch WRITE setReopenLastProjectOnLaunch NOTIFY reopenLastProjectOnLaunchChanged)
    Q_PROPERTY(bool showProjectSettings READ showProjectSettings WRITE setShowProjectSettings NOTIFY showProjectSettingsChanged)
    Q_PROPERTY(QString reportCompanyName READ reportCompanyName WRITE setReportCompanyName NOTIFY reportCompanyNameChanged)
    Q_PROPERTY(bool stageDisplayUsesCustomLogo READ stageDisplayUsesCustomLogo WRITE setStageDisplayUsesCustomLogo NOTIFY stageDisplayUsesCustomLogoChanged)
    Q_PROPERTY(QStringList sessionReportRecipients READ sessionReportRecipients WRITE setSessionReportRecipients NOTIFY sessionReportRecipientsChanged)
    Q_PROPERTY(bool filesInSubfolders READ filesInSubfolders WRITE setFilesInSubfolders NOTIFY filesInSubfoldersChanged)
    Q_PROPERTY(bool recordWithMainSequence READ recordWithMainSequence WRITE setRecordWithMainSequence NOTIFY recordWithMainSequenceChanged)
    Q_PROPERTY(bool showStateAutoAdvance READ showStateAutoAdvance WRITE setShowStateAutoAdvance NOTIFY showStateAutoAdvanceChanged)
    Q_PROPERTY(bool showStateRequireDress READ showStateRequireDress WRITE setShowStateRequireDress NOTIFY showStateRequireDressChanged)
    Q_PROPERTY(QStringList showTimes READ showTimes WRITE setShowTimes NOTIFY showTimesChanged)
    Q_PROPERTY(QString consoleType READ consoleType WRITE setConsoleType NOTIFY consoleTypeChanged)
    Q_PROPERTY(int ma3SequenceNumber READ ma3SequenceNumber WRITE setMa3SequenceNumber NOTIFY ma3SequenceNumberChanged)
    Q_PROPERTY(bool ma3UseDetectedSeq READ ma3UseDetectedSeq WRITE setMa3UseDetectedSeq NOTIFY ma3UseDetectedSeqChanged)
    Q_PROPERTY(int eosDefaultCueList READ eosDefaultCueList WRITE setEosDefaultCueList NOTIFY eosDefaultCueListChanged)
    Q_PROPERTY(bool eosUseDetectedCueList READ eosUseDetectedCueList WRITE setEosUseDetectedCueList NOTIFY eosUseDetectedCueListChanged)
    Q_PROPERTY(QString ignoredCueLists READ ignoredCueLists WRITE setIgnoredCueLists NOTIFY ignoredCueListsChanged)
    Q_PROPERTY(bool callerEnabled READ callerEnabled WRITE setCallerEnabled NOTIFY callerEnabledChanged)
    Q_PROPERTY(double callerLeadSeconds READ callerLeadSeconds WRITE setCallerLeadSeconds NOTIFY callerLeadSecondsChanged)
    Q_PROPERTY(bool callerThirty READ callerThirty WRITE setCallerThirty NOTIFY callerThirtyChanged)
    Q_PROPERTY(bool liveNotesCloudEnabled READ liveNotesCloudEnabled WRITE setLiveNotesCloudEnabled NOTIFY liveNotesCloudEnabledChanged)
    Q_PROPERTY(bool liveNotesCloudSnapshots READ liveNotesCloudSnapshots WRITE setLiveNotesCloudSnapshots NOTIFY liveNotesCloudSnapshotsChanged)
    Q_PROPERTY(bool chatEnabled READ chatEnabled WRITE setChatEnabled NOTIFY chatEnabledChanged)
    Q_PROPERTY(bool chatStoreEnabled READ chatStoreEnabled WRITE setChatStoreEnabled NOTIFY chatStoreEnabledChanged)
    Q_PROPERTY(bool stageMessagesToMobile READ stageMessagesToMobile WRITE setStageMessagesToMobile NOTIFY stageMessagesToMobileChanged)

public:
    using LibrarySort = corvallet::LibrarySort;

    using LibrarySection = ProjectLibraryList::Section;
    using RelinkResult = ProjectLibraryList::RelinkResult;

    // Reads "corvallet.reopenLastProjectOnLaunch" and the recent projects
    // from `defaults`. `secrets` keeps the cloud live-notes password.
    ProjectManager(UserDefaults& defaults, SecretStore& secrets, QObject* parent = nullptr);
    ~ProjectManager() override;

    UserDefaults& defaults() const { return m_defaults; }

    // ---- Installed by the wiring ----
    AudioSetupHooks audioSetup;
    ConsoleOutputHooks consoleOutput;
    NotesCloudHooks notesCloud;
    // Tells whether a movie file has a video track the media layer can read
    // (called on a worker thread; unset, a non-empty file is taken on trust).
    using VideoTrackProbe = std::function<bool(const QString& path)>;
    void setVideoTrackProbe(VideoTrackProbe probe) { m_videoTrackProbe = std::move(probe); }
    // Every log line goes here (level "INFO"/"WARN"/"ERROR", category
    // "project"); with `telemetry` also to the telemetry sink. Defaults to the
    // application log and the telemetry sink.
    using Log = std::function<void(const QString& level, const QString& message, bool telemetry)>;
    void setLog(Log log) { m_log = std::move(log); }
    // The telemetry sink of the application (kind, category, message); the
    // wiring installs it once for every project manager.
    using TelemetrySink = std::function<void(const QString& kind, const QString& category, const QString& message)>;
    static void setTelemetrySink(TelemetrySink sink) { m_telemetrySink = std::move(sink); }
    // The present moment; tests set their own.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime now() const { return currentTime(); }
    void setDialogs(ProjectDialogs* dialogs) { m_dialogs = dialogs; }

    // ---- Open project state ----
    std::optional<QUrl> projectFolderURL() const;
    QString projectDisplayName() const;
    void enableCloudLiveNotes();

    const std::optional<QUrl>& projectURL() const { return m_projectURL; }
    bool isDirty() const { return m_isDirty; }
    const std::optional<ProjectAlert>& alert() const { return m_alert; }
    bool openedNewerFormat() const { return m_openedNewerFormat; }
    const std::optional<DiskStamp>& savedStamp() const { return m_document.stamp(); }
    const std::optional<ProjectMonitorSettings>& monitorSettings() const { return m_monitorSettings; }
    // The user edited one monitor setting: it is copied into the show's
    // monitor settings (all four filled from the audio setup first when the
    // show has none), and the show is marked changed.
    void recordMonitorSetting(MonitorSettingField changed);
    const QList<QUrl>& recentProjectURLs() const { return m_recent.urls(); }
    const QMap<QString, QDateTime>& recentOpenedAt() const { return m_recent.openedAt(); }
    bool showSplash() const { return m_showSplash; }
    const QUuid& tvTurnOnID() const { return m_tvTurnOnID; }
    bool reopenLastProjectOnLaunch() const { return m_reopenLastProjectOnLaunch; }
    bool showProjectSettings() const { return m_showProjectSettings; }
    const std::optional<QString>& projectSettingsInitialTab() const { return m_projectSettingsInitialTab; }
    const QList<ProjectRecording>& recordings() const { return m_library.recordings(); }
    const std::optional<QHash<QUuid, QUrl>>& resolvedRecordingURLs() const { return m_library.resolvedURLs(); }
    const QList<QUrl>& libraryOtherURLs() const { return m_library.otherURLs(); }
    const std::optional<QList<QUuid>>& libraryCustomOrder() const { return m_library.customOrder(); }
    const QMap<QString, SessionDetail>& sessionDetails() const { return m_sessionDetails; }
    const std::optional<QByteArray>& showLogoData() const { return m_showLogoData; }
    const QString& reportCompanyName() const { return m_reportCompanyName; }
    const std::optional<QByteArray>& stageDisplayLogoData() const { return m_stageDisplayLogoData; }
    bool stageDisplayUsesCustomLogo() const { return m_stageDisplayUsesCustomLogo; }
    const std::optional<QJsonObject>& exportWatermark() const { return m_exportWatermark; }
    const QStringList& sessionReportRecipients() const { return m_sessionReportRecipients; }
    const ReportMode& reportMode() const { return m_reportMode; }
    const AutoSendTrigger& autoSendTrigger() const { return m_autoSendTrigger; }
    const std::optional<QUrl>& externalVideoFolder() const { return m_externalVideoFolder; }
    bool filesInSubfolders() const { return m_filesInSubfolders; }
    const std::optional<QUrl>& snapshotsFolderOverride() const { return m_snapshotsFolderOverride; }
    const std::optional<QUrl>& reportsFolderOverride() const { return m_reportsFolderOverride; }
    const std::optional<QByteArray>& mvrData() const { return m_mvrData; }
    const std::optional<QByteArray>& mvrBookmarkData() const { return m_mvrBookmarkData; }
    const std::optional<QString>& mvrFilename() const { return m_mvrFilename; }
    const QList<PSNBinding>& psnBindings() const { return m_psnBindings; }
    const QList<SafeZone>& safeZones() const { return m_safeZones; }
    const QList<SafeZoneCueRule>& safeZoneRules() const { return m_safeZoneRules; }
    const QList<StageObject>& stageObjects() const { return m_stageObjects; }
    const QList<QJsonObject>& callAttempts() const { return m_callAttempts; }
    const QList<TimecodeSection>& timecodeSections() const { return m_timecodeSections; }
    const std::optional<double>& showStartCue() const { return m_showStartCue; }
    const std::optional<double>& showEndCue() const { return m_showEndCue; }
    const QList<ShowIntervalTiming>& timingIntervals() const { return m_timingIntervals; }
    bool recordWithMainSequence() const { return m_recordWithMainSequence; }
    bool showStateAutoAdvance() const { return m_showStateAutoAdvance; }
    bool showStateRequireDress() const { return m_showStateRequireDress; }
    const QStringList& showTimes() const { return m_showTimes; }
    const std::optional<QDateTime>& nextCurtainOverride() const { return m_nextCurtainOverride; }
    const QString& consoleType() const { return m_consoleType; }
    int ma3SequenceNumber() const { return m_ma3SequenceNumber; }
    bool ma3UseDetectedSeq() const { return m_ma3UseDetectedSeq; }
    int eosDefaultCueList() const { return m_eosDefaultCueList; }
    bool eosUseDetectedCueList() const { return m_eosUseDetectedCueList; }
    const std::optional<QString>& mainLXTrackKey() const { return m_mainLXTrackKey; }
    const QList<SeenLXTrack>& lxTracksSeen() const { return m_lxTracksSeen; }
    const QString& ignoredCueLists() const { return m_ignoredCueLists; }
    const QList<ProjectOSCAction>& oscEventActions() const { return m_oscEventActions; }
    bool callerEnabled() const { return m_callerEnabled; }
    double callerLeadSeconds() const { return m_callerLeadSeconds; }
    bool callerThirty() const { return m_callerThirty; }
    const QMap<QString, QString>& departmentColors() const { return m_departmentColors; }
    const QMap<QString, QString>& departmentLabels() const { return m_departmentLabels; }
    const QMap<QString, QString>& departmentIcons() const { return m_departmentIcons; }
    const QMap<QString, QStringList>& quickNotes() const { return m_quickNotes; }
    const QList<ShowBibleEntry>& showBible() const { return m_showBible; }
    const std::optional<QString>& liveNotesCloudCode() const { return m_liveNotesCloudCode; }
    bool liveNotesCloudEnabled() const { return m_liveNotesCloudEnabled; }
    const std::optional<QString>& liveNotesCloudPassword() const { return m_liveNotesCloudPassword; }
    // This station's password for the show code is being read from the
    // secret store (after an open); liveNotesCloudPasswordChanged tells when
    // it is here.
    bool isLiveNotesCloudPasswordReading() const { return m_cloudPasswordReading; }
    bool liveNotesCloudSnapshots() const { return m_liveNotesCloudSnapshots; }
    bool chatEnabled() const { return m_chatEnabled; }
    bool chatStoreEnabled() const { return m_chatStoreEnabled; }
    bool stageMessagesToMobile() const { return m_stageMessagesToMobile; }

    void setProjectURL(const std::optional<QUrl>& value);
    void setIsDirty(bool value);
    void setAlert(const std::optional<ProjectAlert>& value);
    void setOpenedNewerFormat(bool value);
    void setSavedStamp(const std::optional<DiskStamp>& value);
    void setMonitorSettings(const std::optional<ProjectMonitorSettings>& value);
    void setRecentProjectURLs(const QList<QUrl>& value);
    void setRecentOpenedAt(const QMap<QString, QDateTime>& value);
    void setShowSplash(bool value);
    void setTvTurnOnID(const QUuid& value);
    void setReopenLastProjectOnLaunch(bool value);
    void setShowProjectSettings(bool value);
    void setProjectSettingsInitialTab(const std::optional<QString>& value);
    void setRecordings(const QList<ProjectRecording>& value);
    void setResolvedRecordingURLs(const std::optional<QHash<QUuid, QUrl>>& value);
    void setLibraryOtherURLs(const QList<QUrl>& value);
    void setLibraryCustomOrder(const std::optional<QList<QUuid>>& value);
    void setSessionDetails(const QMap<QString, SessionDetail>& value);
    void setShowLogoData(const std::optional<QByteArray>& value);
    void setReportCompanyName(const QString& value);
    void setStageDisplayLogoData(const std::optional<QByteArray>& value);
    void setStageDisplayUsesCustomLogo(bool value);
    void setExportWatermark(const std::optional<QJsonObject>& value);
    void setSessionReportRecipients(const QStringList& value);
    void setReportMode(const ReportMode& value);
    void setAutoSendTrigger(const AutoSendTrigger& value);
    void setExternalVideoFolder(const std::optional<QUrl>& value);
    void setFilesInSubfolders(bool value);
    void setSnapshotsFolderOverride(const std::optional<QUrl>& value);
    void setReportsFolderOverride(const std::optional<QUrl>& value);
    void setMvrData(const std::optional<QByteArray>& value);
    void setMvrBookmarkData(const std::optional<QByteArray>& value);
    void setMvrFilename(const std::optional<QString>& value);
    void setPsnBindings(const QList<PSNBinding>& value);
    void setSafeZones(const QList<SafeZone>& value);
    void setSafeZoneRules(const QList<SafeZoneCueRule>& value);
    void setStageObjects(const QList<StageObject>& value);
    void setCallAttempts(const QList<QJsonObject>& value);
    void setTimecodeSections(const QList<TimecodeSection>& value);
    void setShowStartCue(const std::optional<double>& value);
    void setShowEndCue(const std::optional<double>& value);
    void setTimingIntervals(const QList<ShowIntervalTiming>& value);
    void setRecordWithMainSequence(bool value);
    void setShowStateAutoAdvance(bool value);
    void setShowStateRequireDress(bool value);
    void setShowTimes(const QStringList& value);
    void setNextCurtainOverride(const std::optional<QDateTime>& value);
    void setConsoleType(const QString& value);
    void setMa3SequenceNumber(int value);
    void setMa3UseDetectedSeq(bool value);
    void setEosDefaultCueList(int value);
    void setEosUseDetectedCueList(bool value);
    void setMainLXTrackKey(const std::optional<QString>& value);
    void setLxTracksSeen(const QList<SeenLXTrack>& value);
    void setIgnoredCueLists(const QString& value);
    void setOscEventActions(const QList<ProjectOSCAction>& value);
    void setCallerEnabled(bool value);
    void setCallerLeadSeconds(double value);
    void setCallerThirty(bool value);
    void setDepartmentColors(const QMap<QString, QString>& value);
    void setDepartmentLabels(const QMap<QString, QString>& value);
    void setDepartmentIcons(const QMap<QString, QString>& value);
    void setQuickNotes(const QMap<QString, QStringList>& value);
    void setShowBible(const QList<ShowBibleEntry>& value);
    void setLiveNotesCloudCode(const std::optional<QString>& value);
    void setLiveNotesCloudEnabled(bool value);
    void setLiveNotesCloudPassword(const std::optional<QString>& value);
    void setLiveNotesCloudSnapshots(bool value);
    void setChatEnabled(bool value);
    void setChatStoreEnabled(bool value);
    void setStageMessagesToMobile(bool value);

    // ---- Library order and document types ----
    LibrarySort initialLibrarySort() const;
    static QList<LibrarySection> librarySections(const QList<ProjectRecording>& recordings, LibrarySort sort,
                                                 const std::optional<QList<QUuid>>& customOrder);
    // File name extensions of project documents, in order: "qvshow", "plshow".
    static QStringList projectDocumentTypes();
    // Files handed over from outside open as projects only with ".qvshow".
    static bool opensAsProjectFromOutside(const QUrl& url);

    // ---- Folders ----
    std::optional<QUrl> projectSubfolder(const QString& name) const;
    QUrl recordingsFolder(const QUrl& parent) const;
    std::optional<QUrl> snapshotsFolder() const;
    std::optional<QUrl> reportsFolder() const;
    VideoFolderDecision applyVideoFolder(AppState& appState);
    // applyVideoFolder in two steps, so the disk is not read on the main
    // thread: the check of the external folder (blocking, any thread), then
    // the recording folder set from its answer (main thread).
    static VideoFolderDecision checkVideoFolder(const std::optional<QUrl>& externalFolder);
    VideoFolderDecision applyVideoFolder(AppState& appState, const VideoFolderDecision& checked);
    void setVideoFolder(const std::optional<QUrl>& folder, AppState& appState);
    std::optional<QUrl> resolveFolderBookmark(const std::optional<QByteArray>& bookmark, const QString& kind);
    std::optional<QUrl> resolveRecordingFolderBookmark(const PlimProject& project);
    std::optional<QByteArray> makeRecordingFolderBookmark(AppState& appState);

    // ---- Library sessions, custom order and removal (main thread) ----
    QList<LibraryOrdering::Group> libraryGroups() const;
    void moveRecordingToSession(const QUuid& id, const QString& targetKey);
    // The new session's key; none for a blank title or no recordings.
    std::optional<QString> groupRecordingsIntoNewSession(const QList<ProjectRecording>& recordings,
                                                         const QString& title);
    void moveRecordingToNewSession(const QUuid& id, const QString& title);
    void moveRecordingWithinSession(const QUuid& id, int offset);
    void moveSession(const QString& key, int offset);
    void setSessionDetail(const std::optional<SessionDetail>& detail, const QString& key);
    QString sessionTitle(const QString& key, const QString& fallback) const;
    void setTakeDetails(const QUuid& id, const std::optional<QString>& label, const std::optional<QString>& note);
    // Registers one undo action under a name (the window's undo manager: an
    // action registered while undoing becomes the redo).
    using UndoRegistrar = std::function<void(const QString& actionName, std::function<void()> action)>;
    // Takes the recording out of the project (its files stay) and offers the
    // removal for undo; with an undo registrar, undoing puts it back and
    // redoing takes it out again.
    void removeRecording(const QUuid& id, const UndoRegistrar& undo = {});
    // Once the project's takes are found (off the main thread), removes the
    // take of the file at `url`; `removed` hears on the main thread whether
    // one was listed and removed. `next` then hears of the library file to
    // show instead (the one after it in library order, else the one before),
    // once the extra library files are listed; never when nothing was removed.
    void removeRecordingAtURL(const QUrl& url, std::function<void(std::optional<QUrl>)> next,
                              const UndoRegistrar& undo = {}, std::function<void(bool removed)> removed = {});
    // Puts a removed recording back between its former neighbours; false when
    // another project is open or the recording (or its file name) is listed.
    bool restoreRecording(const RecordingRemoval& removal);
    // Removes every take of the session (one undo step: the registrar's
    // manager groups what one event registers), then its title and note.
    void removeSession(const QString& key, const UndoRegistrar& undo = {});
    // The removal itself, without undo registration; none for an unknown id.
    std::optional<RecordingRemoval> takeOutRecording(const QUuid& id);

    // ---- Recordings ----
    // Where the takes' files lie, looked up on the thread pool once per change
    // of the list or the project's place (ProjectLibraryList::resolveURLs):
    // `done` runs on the main thread, at once when the look-up is in.
    // resolvedRecordingURLsChanged() tells each landing.
    void resolveRecordingURLs(std::function<void(const QHash<QUuid, QUrl>&)> done = {});
    // The files as last looked up (perhaps for an earlier list), and the takes
    // that look-up did not find; neither waits.
    const QHash<QUuid, QUrl>& lastResolvedRecordingURLMap() const { return m_library.lastResolvedURLMap(); }
    QList<ProjectRecording> missingRecordings() const { return m_library.missing(); }
    // The project is marked changed when a take was pointed at a new file.
    void relinkMissingRecordings(const QUrl& folder, std::function<void(RelinkResult)> done = {});
    void relinkMissingRecordings(const QHash<QString, QString>& index, std::function<void(RelinkResult)> done = {});
    // Answered on the main thread once the project's takes are found and the
    // extra library files are listed on the thread pool (ProjectLibraryList):
    // the newest request of each kind.
    void orderedLibraryURLs(std::function<void(QList<QUrl>)> done);
    void neighbourLibraryURL(int offset, const std::optional<QUrl>& current,
                             std::function<void(std::optional<QUrl>)> done);
    void latestLibraryURL(std::function<void(std::optional<QUrl>)> done);
    // Any thread: what the movie's cue metadata says (TakeCueMetadata::summary).
    static RecordingContentSummary recordingContentSummary(const QUrl& movie);
    // Adds a movie file to the project unless it cannot be played, belongs to
    // another show or is listed already. Asynchronous; `onNotice` shows a short text.
    void addRecordingFile(const QUrl& url, const QString& displayName, const std::optional<QString>& projectName,
                          bool showAlert, std::function<void(const QString&)> onNotice = {});
    // Reads, off the main thread, the media-server flags of listed takes that
    // have none yet; the list changes without marking the project dirty.
    void fillInMediaServerFlags();
    // The earlier takes that feed the cue timing trend of the current take
    // (ProjectLibraryList::cueTimingHistory).
    QList<SidecarData> cueTimingHistory(
        const std::optional<QString>& currentFile, std::optional<double> startCue,
        const std::function<bool(const SidecarData&, std::optional<double> startCue)>& givesRow,
        const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar = {});
    // Any thread: a take's cue metadata (TakeCueMetadata::load).
    static std::optional<SidecarData> loadTakeSidecar(const QUrl& movie);

    // ---- Show times ----
    std::optional<QDateTime> nextCurtainTime() const;
    void setNextCurtainOverride(int hour, int minute);
    void advanceToNextShowTime();
    std::optional<QDateTime> parseShowTime(const QString& text) const;

    // ---- Show bible and acts ----
    void addShowBibleEntry(const ShowBibleEntry& entry);
    void updateShowBibleEntry(const ShowBibleEntry& entry);
    void removeShowBibleEntry(const QUuid& id);
    QList<ShowBibleEntry> showBibleEntries(double cueNumber) const;
    std::optional<QString> actLabel(double startCue, double endCue) const;

    // ---- Recent projects ----
    void loadRecentProjects();
    void noteRecentProject(const QUrl& url, bool stampOpened);
    void saveRecentProjects();

    // ---- Opening and creating ----
    void createProject(const QUrl& url, const QStringList& recipients, AppState& appState);
    void presentOpenPanel(AppState& appState);
    void openProject(const QUrl& url, AppState& appState, bool stampOpened);
    void applyProject(const PlimProject& project, AppState& appState);
    void openRecentProject(const QUrl& url, AppState& appState);
    // A show document read and decoded on any thread, with the file's stamp
    // as of that read (none when it failed).
    // What opening a show finds of its folders on the disk: where its
    // recordings, pictures of the stage and reports go, each looked up (and
    // the recording folder made) where the document was read, so a drive
    // that hangs holds the document queue, not the window. The lines are
    // the project log's, written when the show is applied.
    struct OpenFolders {
        struct Line {
            QString level;
            QString message;
            bool telemetry = false;
        };
        std::optional<QUrl> externalVideoFolder;
        std::optional<QUrl> snapshotsFolder;
        std::optional<QUrl> reportsFolder;
        QUrl recordingFolder;
        std::vector<Line> lines;
        QStringList fallbacks;
    };
    static OpenFolders findOpenFolders(const QUrl& url, const PlimProject& project);
    // Writes what opening a show found of its folders to the log (main thread).
    void tellOpenFolders(const OpenFolders& found);
    struct ReadDocument {
        std::variant<PlimProject, ProjectDocumentStore::Failure> result;
        std::optional<DiskStamp> stamp;
        // Found with the read when it succeeded.
        std::optional<OpenFolders> folders;
    };
    static ReadDocument readDocument(const QUrl& url);
    // Opens a document readDocument read, as opening a chosen or recent
    // project does.
    void openReadDocument(const QUrl& url, const ReadDocument& document, AppState& appState);
    void reopenLastProject(AppState& appState);

    // ---- Saving ----
    PlimProject buildProject(AppState& appState);
    bool writeProject(const PlimProject& project, const QUrl& url);
    void saveProject(AppState& appState);
    bool saveProjectCheckingOtherStations(AppState& appState);
    bool saveProjectAs(AppState& appState);
    // Save As to a location already chosen (the interface's own save panel).
    bool saveProjectAs(AppState& appState, const QUrl& url);

    // ---- The document off the main thread ----
    // The show document's reads and writes run one after another on the
    // queue "com.corvallet.project.document"; what each finds is applied on
    // the main thread in the same order, with the texts and effects of the
    // calls above. A save writes the project as it is when asked; an edit made
    // while it is on its way keeps the project changed, so the next save
    // writes it too.
    // None: no file at `url`.
    void readDocumentInBackground(const QUrl& url, std::function<void(std::optional<ReadDocument>)> done);
    // Opens a document read in the background as openProject opens it.
    void openReadDocument(const QUrl& url, const ReadDocument& document, AppState& appState, bool stampOpened)
    {
        openDocument(url, document, appState, stampOpened);
    }
    void openProjectInBackground(const QUrl& url, AppState& appState, bool stampOpened,
                                 std::function<void()> done = {});
    void openRecentProjectInBackground(const QUrl& url, AppState& appState, std::function<void()> done = {});
    void reopenLastProjectInBackground(AppState& appState, std::function<void()> done = {});
    // From a reopen in the background until it has opened its show (or found
    // none): what acts on the open show (a desk's Record) waits for
    // lastProjectReopenEnded.
    bool isReopeningLastProject() const { return m_reopeningLastProject; }
    // A recent show found missing: dropped from the list, with a warning.
    void forgetMissingRecentProject(const QUrl& url);
    void createProjectInBackground(const QUrl& url, const QStringList& recipients, AppState& appState,
                                   std::function<void(bool saved)> done = {});
    // A fresh show at `url` made complete before it is written, so a show
    // already there stays as it was until the complete new one replaces it
    // in one step. On the queue the file is checked writable (its folder
    // made); then `mayCreate` may stop it with nothing changed, the open
    // project is replaced by the fresh one, `fill` puts into it what the
    // caller chose, and it is written whole. A location that cannot be
    // written is told as a failed save, the open project left open. `done`
    // tells whether the new show was written.
    struct NewProjectSteps {
        std::function<bool()> mayCreate;
        std::function<void()> fill;
    };
    void createCompleteProjectInBackground(const QUrl& url, const QStringList& recipients, AppState& appState,
                                           NewProjectSteps steps, std::function<void(bool saved)> done);
    void saveProjectInBackground(AppState& appState, std::function<void(bool saved)> done = {});
    void saveProjectCheckingOtherStationsInBackground(AppState& appState, std::function<void(bool saved)> done = {});
    void saveProjectAsInBackground(AppState& appState, const QUrl& url, std::function<void(bool saved)> done = {});
    // Saves asked for that have not landed yet.
    int pendingDocumentWrites() const { return m_pendingWrites; }
    // `done` on the main thread once every save asked for so far has landed
    // (at once when none is on its way).
    void whenDocumentWritesLanded(std::function<void()> done);
    // Waits for the queue (tests; the process's end drains it anyway).
    void waitForDocumentQueue();

    // The account under which the cloud live-notes password of a show code is kept.
    static QString cloudPasswordAccount(const QString& showCode);

signals:
    void projectURLChanged();
    void isDirtyChanged();
    void alertChanged();
    void openedNewerFormatChanged();
    void recentProjectURLsChanged();
    void recentOpenedAtChanged();
    void showSplashChanged();
    void tvTurnOnIDChanged();
    void reopenLastProjectOnLaunchChanged();
    void lastProjectReopenEnded();
    void showProjectSettingsChanged();
    void projectSettingsInitialTabChanged();
    void recordingsChanged();
    void resolvedRecordingURLsChanged();
    void libraryCustomOrderChanged();
    void sessionDetailsChanged();
    void showLogoDataChanged();
    void reportCompanyNameChanged();
    void stageDisplayLogoDataChanged();
    void stageDisplayUsesCustomLogoChanged();
    void exportWatermarkChanged();
    void sessionReportRecipientsChanged();
    void reportModeChanged();
    void autoSendTriggerChanged();
    void externalVideoFolderChanged();
    void filesInSubfoldersChanged();
    void snapshotsFolderOverrideChanged();
    void reportsFolderOverrideChanged();
    void mvrDataChanged();
    void mvrBookmarkDataChanged();
    void mvrFilenameChanged();
    void psnBindingsChanged();
    void safeZonesChanged();
    void safeZoneRulesChanged();
    void stageObjectsChanged();
    void callAttemptsChanged();
    void timecodeSectionsChanged();
    void showStartCueChanged();
    void showEndCueChanged();
    void timingIntervalsChanged();
    void recordWithMainSequenceChanged();
    void showStateAutoAdvanceChanged();
    void showStateRequireDressChanged();
    void showTimesChanged();
    void nextCurtainOverrideChanged();
    void consoleTypeChanged();
    void ma3SequenceNumberChanged();
    void ma3UseDetectedSeqChanged();
    void eosDefaultCueListChanged();
    void eosUseDetectedCueListChanged();
    void mainLXTrackKeyChanged();
    void lxTracksSeenChanged();
    void ignoredCueListsChanged();
    void oscEventActionsChanged();
    void callerEnabledChanged();
    void callerLeadSecondsChanged();
    void callerThirtyChanged();
    void departmentColorsChanged();
    void departmentLabelsChanged();
    void departmentIconsChanged();
    void quickNotesChanged();
    void showBibleChanged();
    void liveNotesCloudCodeChanged();
    void liveNotesCloudEnabledChanged();
    void liveNotesCloudPasswordChanged();
    void liveNotesCloudSnapshotsChanged();
    void chatEnabledChanged();
    void chatStoreEnabledChanged();
    void stageMessagesToMobileChanged();
    // Another document's settings replaced the open show's (opened or
    // created); views holding a copy of the old ones drop it.
    void projectApplied();
    // The tracks seen by an earlier session, once a project is applied.
    void seenLXTracksLoaded(const QList<corvallet::SeenLXTrack>& tracks);

private:
    void afterReopenLastProjectOnLaunchAssigned();
    void afterDepartmentColorsAssigned();
    void afterDepartmentLabelsAssigned();
    void afterDepartmentIconsAssigned();
    void afterQuickNotesAssigned();
    void afterLiveNotesCloudPasswordAssigned();
    // Reads the show code's stored password on the secret store's queue.
    void readLiveNotesCloudPassword(const QString& code);

    void logLine(const QString& level, const QString& message, bool telemetry);
    QDateTime currentTime() const;
    void renewTurnOn();
    void forgetRecordingURLMap() { m_library.forgetResolvedURLs(); }

    void applyConsole(const PlimProject& project);
    // What a write left, applied on the main thread: the alert of a failure,
    // else the project is clean unless edited since `editGeneration`.
    bool finishWrite(const QUrl& url, const std::optional<ProjectDocumentStore::Failure>& failure,
                     quint64 editGeneration);
    bool refuseNewerFormat();
    struct BackgroundWrite;
    void writeInBackground(const PlimProject& project, const QUrl& url, bool checkOtherStations, bool makeFolder,
                           std::function<void(bool changedElsewhere, bool saved)> landed);
    void prepareNewProject(const QUrl& url, const QStringList& recipients, AppState& appState);
    void prepareSaveAs(AppState& appState, const QUrl& url);
    QList<QUrl> reopenCandidates() const;
    void openDocument(const QUrl& url, const ReadDocument& document, AppState& appState, bool stampOpened);

    UserDefaults& m_defaults;
    SecretStore& m_secrets;
    ProjectDialogs* m_dialogs = nullptr;
    VideoTrackProbe m_videoTrackProbe;
    Log m_log;
    static inline TelemetrySink m_telemetrySink;
    std::function<QDateTime()> m_now;
    ProjectAudioSetup m_audio;
    RecentProjects m_recent;
    ProjectLibraryList m_library;
    ProjectDocumentStore m_document;
    // Every assignment of "changed" counts: a save that landed clears the
    // flag only when no edit came after it was asked for.
    quint64 m_editGeneration = 0;
    int m_pendingWrites = 0;
    std::vector<std::function<void()>> m_writeWaiters;
    // The stamp the document queue's last write left (read and written there only).
    std::shared_ptr<std::optional<DiskStamp>> m_queueStamp = std::make_shared<std::optional<DiskStamp>>();
    std::unique_ptr<SerialQueue> m_documentQueue;
    // While a read-only document is applied, this station's secrets, recording
    // folder and overlay layouts stay as they are.
    bool m_applyingReadOnly = false;

    std::optional<QUrl> m_projectURL;
    bool m_isDirty{false};
    std::optional<ProjectAlert> m_alert;
    bool m_openedNewerFormat{false};
    std::optional<ProjectMonitorSettings> m_monitorSettings;
    bool m_showSplash{true};
    bool m_reopeningLastProject = false;
    QUuid m_tvTurnOnID{QUuid::createUuid()};
    bool m_reopenLastProjectOnLaunch{false};
    bool m_showProjectSettings{false};
    std::optional<QString> m_projectSettingsInitialTab;
    QMap<QString, SessionDetail> m_sessionDetails;
    std::optional<QByteArray> m_showLogoData;
    QString m_reportCompanyName;
    std::optional<QByteArray> m_stageDisplayLogoData;
    bool m_stageDisplayUsesCustomLogo{false};
    std::optional<QJsonObject> m_exportWatermark;
    QStringList m_sessionReportRecipients;
    ReportMode m_reportMode{ReportMode::autoSend};
    AutoSendTrigger m_autoSendTrigger{AutoSendTrigger::everyRecording};
    std::optional<QUrl> m_externalVideoFolder;
    bool m_filesInSubfolders{false};
    std::optional<QUrl> m_snapshotsFolderOverride;
    std::optional<QUrl> m_reportsFolderOverride;
    std::optional<QByteArray> m_mvrData;
    std::optional<QByteArray> m_mvrBookmarkData;
    std::optional<QString> m_mvrFilename;
    QList<PSNBinding> m_psnBindings;
    QList<SafeZone> m_safeZones;
    QList<SafeZoneCueRule> m_safeZoneRules;
    QList<StageObject> m_stageObjects;
    QList<QJsonObject> m_callAttempts;
    QList<TimecodeSection> m_timecodeSections;
    std::optional<double> m_showStartCue;
    std::optional<double> m_showEndCue;
    QList<ShowIntervalTiming> m_timingIntervals;
    bool m_recordWithMainSequence{false};
    bool m_showStateAutoAdvance{true};
    bool m_showStateRequireDress{false};
    QStringList m_showTimes;
    std::optional<QDateTime> m_nextCurtainOverride;
    QString m_consoleType{QStringLiteral("GrandMA3")};
    int m_ma3SequenceNumber{1};
    bool m_ma3UseDetectedSeq{true};
    int m_eosDefaultCueList{1};
    bool m_eosUseDetectedCueList{true};
    std::optional<QString> m_mainLXTrackKey;
    QList<SeenLXTrack> m_lxTracksSeen;
    QString m_ignoredCueLists;
    QList<ProjectOSCAction> m_oscEventActions;
    bool m_callerEnabled{false};
    double m_callerLeadSeconds{10.0};
    bool m_callerThirty{false};
    QMap<QString, QString> m_departmentColors;
    QMap<QString, QString> m_departmentLabels;
    QMap<QString, QString> m_departmentIcons;
    QMap<QString, QStringList> m_quickNotes;
    QList<ShowBibleEntry> m_showBible;
    std::optional<QString> m_liveNotesCloudCode;
    bool m_liveNotesCloudEnabled{false};
    std::optional<QString> m_liveNotesCloudPassword;
    bool m_cloudPasswordReading = false;
    quint64 m_cloudPasswordReadNumber = 0;
    bool m_liveNotesCloudSnapshots{true};
    bool m_chatEnabled{false};
    bool m_chatStoreEnabled{false};
    bool m_stageMessagesToMobile{true};
};

}  // namespace corvallet
