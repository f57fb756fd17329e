#pragma once

#include "ui/playback/PlaybackScreenLinks.h"

#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "model/MarkerKind.h"
#include "model/NoteCategory.h"
#include "model/TimecodeSection.h"
#include "project/ProjectSuggestion.h"
#include "ui/kit/EventMonitor.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace corvallet {

class MissingFileCard;
class OnlineTrainingRequest;
class PlaybackAccessBanner;
class PlaybackLoadingCard;
class PlaybackMainColumn;
class PlaybackPlayerView;
class PlaybackSidePanel;
class PlaybackTimelineFeed;
class PlaybackToastLayer;
class PlaybackToolbar;
class OverlayHost;
class RefreshCoalescer;
class SideSplitHandle;
class SurfaceWidget;
struct PlaybackScreenSettings;

// The playback screen: the place where a recorded take is opened, watched,
// annotated and fired back. The main window builds one each time playback
// mode is entered; it holds only view state (lost when the mode changes) and
// drives the shared managers it is given.
//
// Layout: the main area (the opening card while a recording opens, the
// recordings list while nothing is loaded, else the main column: top bar,
// notices, the picture and the timeline section) and, while a recording is
// loaded, the side panel with its tabs; the toasts over everything. In the
// full-screen picture only the picture shows.
class PlaybackView : public QWidget {
    Q_OBJECT

public:
    using RightTab = PlaybackRightTab;
    using CueLane = PlaybackCueLane;

    explicit PlaybackView(const PlaybackScreenLinks& links, QWidget* parent = nullptr);
    ~PlaybackView() override;

    const PlaybackScreenLinks& links() const { return m_links; }

    // ---- Readiness and the one way to switch recordings ----
    // A recording is loaded, its file is there and its metadata is read.
    bool isPlaybackReady() const;
    void loadRecording(const QUrl& file, std::optional<double> seekTo = std::nullopt, bool play = false);
    // An open asked for through the application state (with its seek and
    // play-after-open values): the loaded file only seeks.
    void openRequestedRecording(const QUrl& file);

    // ---- Reports ----
    void showToast(const QString& text);
    void showInfoToast(const QString& text);
    std::optional<QString> firedToast() const;
    std::optional<QString> infoToast() const;

    // ---- Operations other parts of the screen call ----
    void beginMarker(MarkerKind kind, NoteCategory category);
    void jumpToCuepoint(bool forward);
    std::optional<TimecodeSection> currentTimecodeSection() const;
    void seekFromPanel(double seconds);
    QList<CueEvent> firableCues() const;
    void autoSelectTab(const QList<CueEvent>& lightingCues);
    void ensureCueLaneAvailable();
    void ensureMetadataForLoadedFile();
    void refreshRecordingHasPSN();
    void checkRecordingStartTime();
    QSet<int> shownAudioLaneRows() const;
    void resetAudioRowsForNewFile();
    // The Library button: saves the notes into the recording, then closes it.
    void closeRecording();
    // The missing-file card's ways out.
    void keepMetadataOnly();
    void removeMissingRecording();
    // Play or pause from the transport: ends a shuttle first.
    void togglePlayPause();
    // Previous or next recording of the project's library.
    bool canStepLibrary() const;
    void stepLibrary(int offset);
    // The loop in/out range as an export request.
    bool isInOutRangeValid() const;
    void exportInOutClip();
    void toggleFollowShow();
    // The Follow Show warning's buttons.
    enum class FollowWarningAnswer { enableAnyway, cancel, enableAndDontWarnAgain };
    void answerFollowWarning(FollowWarningAnswer answer);
    void toggleOutputsArmed();
    void playLatest();
    // The toolbar's trash button: takes the open recording out of the
    // project's library (its file stays) and opens its neighbour.
    void removeRecordingAndOpenNext();
    // The menu's "Enable Online Training…" for the loaded recording.
    void enableOnlineTraining();
    // The notes reel sheet, when a recording is loaded.
    void openNotesReel();
    // The session summary sheet (any mode) and the reports sheet, with the
    // loaded take's data.
    void openSessionSummary();
    void openGenerateReports();
    struct PlaybackSummarySheetInputs sessionSummaryInputs() const;
    struct PlaybackReportBatchInputs reportBatchInputs() const;
    // Something the lane links read changed (the cloud's refusal, the
    // account, the console output, the QLab links): the parts refresh.
    void linksChanged();

    // ---- The timeline ----
    // The timeline's inputs, as the screen's feed reads them now.
    TimelineScrubberInputs timelineInputs();
    // The timeline's lane buttons: a lane of its own shown or folded (kept in
    // the screen's settings), and a row's mute or solo in the audio setup.
    void toggleAudioLaneShown(int row);
    void toggleAudioLaneMix(int row, bool solo);
    // The trackpad scrub hooks of the timeline and the picture area.
    TrackpadScrubConfig trackpadScrubConfiguration();
    // The acts and intervals of the open take (its own timing cues, else the
    // project's).
    QList<ShowSpan> showSpans() const;
    void handleTrackpadScrub(const TrackpadScrubAction& action);
    // A seek of the timeline or a scrub's commit: Follow Show takes the new
    // time as the last one processed, so the cues passed are not fired.
    void movedPlayheadTo(double time);

    // ---- The availability check (every 2 s) ----
    void checkAvailability();

    // ---- View state ----
    RightTab rightPanelTab() const { return m_rightPanelTab; }
    void setRightPanelTab(RightTab tab);
    CueLane cueLane() const { return m_cueLane; }
    void setCueLane(CueLane lane);
    const QList<CueEvent>& loadedCues() const { return m_loadedCues; }
    QUuid cueListRevision() const { return m_cueListRevision; }
    bool followShowEnabled() const;
    void setFollowShowEnabled(bool enabled);
    bool showFollowWarning() const;
    bool showFilePanel() const { return m_showFilePanel; }
    void setShowFilePanel(bool show);
    bool showMarkerSheet() const { return m_showMarkerSheet; }
    void setShowMarkerSheet(bool show);
    MarkerKind markerKind() const { return m_markerKind; }
    NoteCategory markerCategory() const { return m_markerCategory; }
    void setMarkerCategory(NoteCategory category) { m_markerCategory = category; }
    double markerTime() const { return m_markerTime; }
    QString markerText() const { return m_markerText; }
    void setMarkerText(const QString& text) { m_markerText = text; }
    std::optional<double> markerFade() const { return m_markerFade; }
    void setMarkerFade(std::optional<double> fade) { m_markerFade = fade; }
    std::optional<double> markerLead() const { return m_markerLead; }
    void setMarkerLead(std::optional<double> lead) { m_markerLead = lead; }
    QString markerPron() const { return m_markerPron; }
    void setMarkerPron(const QString& text) { m_markerPron = text; }
    std::optional<QUuid> editingMarkerID() const { return m_editingMarkerID; }
    // The marker sheet's commit: a new mark at markerTime, or the edit of
    // editingMarkerID.
    void commitMarker(const QString& text, NoteCategory category);
    // Opens the sheet on an existing marker or cuepoint.
    void editMarker(const NoteEvent& note);
    // ---- Notes and markers from the side panels ----
    void addNote(const QString& text, NoteCategory category, const std::optional<QString>& author = std::nullopt,
                 const std::optional<QString>& role = std::nullopt);
    void setNoteDone(const QUuid& id, bool done);
    void saveNoteAnnotation(const QUuid& id, const std::optional<QList<AnnotationShape>>& shapes);
    void showNoteAnnotation(const NoteEvent& note);
    void requestNoteClipExport(const NoteEvent& note);
    // A cue lane's clip action: opens the export around the cue once.
    void requestCueClipExport(const CueEvent& cue);
    void deleteNote(const QUuid& id);
    void deleteMarker(const QUuid& id);
    std::optional<NoteEvent> exportClipNote() const { return m_exportClipNote; }
    // A still of the picture for a new note or marker (when stills are on).
    void captureNoteSnapshot(const QUuid& note, double time);
    class SheetPresenter* markerSheets() const { return m_sheets; }
    bool noteComposeRequested() const { return m_noteComposeRequested; }
    void setNoteComposeRequested(bool requested);
    std::optional<QUuid> selectedNoteID() const { return m_selectedNoteID; }
    // The notes list selects the note whose row sought the player.
    void setSelectedNoteID(const std::optional<QUuid>& id);
    std::optional<ProjectSuggestion::Match> suggestedProject() const { return m_suggestedProject; }
    void setSuggestedProject(const std::optional<ProjectSuggestion::Match>& match);
    // The suggestion card's buttons: open that show's project, or stay.
    void openSuggestedProject();
    void dismissProjectSuggestion();
    bool recordingHasPSN() const { return m_recordingHasPSN; }
    bool stageExpanded() const { return m_stageExpanded; }
    void setStageExpanded(bool expanded);
    PlaybackTimelineLabelMode timelineLabelMode() const { return m_timelineLabelMode; }
    void setTimelineLabelMode(PlaybackTimelineLabelMode mode);
    int laneRefresh() const { return m_laneRefresh; }
    std::optional<QUrl> pendingChannelSheetURL() const { return m_pendingChannelSheetURL; }
    void setPendingChannelSheetURL(const std::optional<QUrl>& url) { m_pendingChannelSheetURL = url; }
    bool skipIntervals() const;
    void setSkipIntervals(bool skip);
    double sidePanelWidth() const;
    void setSidePanelWidth(double width);
    // The crew note toast's click: the queue empties and the playhead goes
    // to the latest note.
    void jumpToIncomingNote();
    class PlaybackIncomingNoteToast* incomingNoteToast() const { return m_incomingNote; }
    bool qlabNumberedOnly() const;
    bool isFocused() const;
    void setFocused();

    // The load routine's hand-back of the cues it loaded.
    void setLoadedCues(const QList<CueEvent>& cues);

    // ---- Parts, for tests and the wiring ----
    QStackedWidget* mainArea() const { return m_mainArea; }
    QWidget* openingCardPage() const { return m_openingPage; }
    QWidget* recordingsListPage() const { return m_listPage; }
    QWidget* mainColumn() const;
    PlaybackLoadingCard* openingCard() const { return m_openingCard; }
    PlaybackLoadingCard* preparingCard() const { return m_preparingCard; }
    MissingFileCard* missingFileCard() const { return m_missingCard; }
    PlaybackPlayerView* playerView() const;
    PlaybackSidePanel* sidePanel() const { return m_sidePanel; }
    SideSplitHandle* splitHandle() const { return m_splitHandle; }
    PlaybackToolbar* toolbar() const;
    QWidget* timelineWidget() const;
    PlaybackToastLayer* toasts() const { return m_toasts; }
    PlaybackAccessBanner* accessBanner() const { return m_accessBanner; }
    bool isShiftSpaceMonitorInstalled() const { return m_shiftSpaceMonitor.isActive(); }

signals:
    // Any view state changed (the parts refresh from it).
    void stateChanged();
    // The marker or cuepoint sheet should open (its state is set).
    void markerSheetRequested();
    // The file panel should open (the view runs it itself through FilePanels).
    void filePanelRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class PlaybackLoadRoutine;

    void buildLayout();
    void connectManagers();
    void refresh();
    void appear();
    void reloadChain();
    void loadedURLChanged();
    void sourceNamesChanged();
    void scheduleAvailabilityTick();
    void runFilePanel();
    void mergeNotesFromOtherStations();
    // Saves the open recording's metadata; `failure` is shown when it does not land.
    void saveNotes(const QString& failure);
    bool handleShiftSpace(const EventMonitor::Event& event);
    void notifyState();
    void presentFollowWarning();
    void refreshIncomingNote();
    Scheduler& scheduler() const;

    PlaybackScreenLinks m_links;
    std::unique_ptr<PlaybackScreenSettings> m_settings;
    std::unique_ptr<PlaybackTimelineFeed> m_timelineFeed;
    Subscriptions m_subscriptions;
    RefreshCoalescer* m_refresh = nullptr;
    EventMonitor::Token m_shiftSpaceMonitor;
    bool m_appeared = false;
    DelayedWork m_availabilityTick;

    // View state (what the screen forgets when the mode changes).
    bool m_stageExpanded = false;
    bool m_recordingHasPSN = false;
    bool m_showFilePanel = false;
    int m_laneRefresh = 0;
    RightTab m_rightPanelTab = RightTab::cues;
    CueLane m_cueLane = CueLane::lx;
    bool m_noteComposeRequested = false;
    std::optional<QUuid> m_selectedNoteID;
    std::optional<QUrl> m_startTimeCheckedURL;
    PlaybackTimelineLabelMode m_timelineLabelMode = PlaybackTimelineLabelMode::elapsed;
    QUuid m_cueListRevision = QUuid::createUuid();
    QList<CueEvent> m_loadedCues;
    bool m_followWarningPresented = false;
    bool m_showMarkerSheet = false;
    bool m_resumeAfterMarkerSheet = false;
    QString m_markerText;
    NoteCategory m_markerCategory = NoteCategory::general;
    double m_markerTime = 0;
    std::optional<QUuid> m_editingMarkerID;
    MarkerKind m_markerKind = MarkerKind::marker;
    std::optional<double> m_markerFade;
    std::optional<double> m_markerLead;
    QString m_markerPron;
    std::optional<NoteEvent> m_exportClipNote;
    class SheetPresenter* m_sheets = nullptr;
    std::optional<QUrl> m_pendingChannelSheetURL;
    std::optional<ProjectSuggestion::Match> m_suggestedProject;
    std::optional<QUrl> m_shownLoadedURL;  // the loaded-file handler's old value
    int m_shownLTCSectionCount = 0;

    // Widgets.
    QStackedWidget* m_mainArea = nullptr;
    QWidget* m_openingPage = nullptr;
    QWidget* m_listPage = nullptr;
    PlaybackMainColumn* m_column = nullptr;
    PlaybackLoadingCard* m_openingCard = nullptr;
    PlaybackLoadingCard* m_preparingCard = nullptr;
    MissingFileCard* m_missingCard = nullptr;
    SideSplitHandle* m_splitHandle = nullptr;
    PlaybackSidePanel* m_sidePanel = nullptr;
    QWidget* m_hairline = nullptr;
    PlaybackToastLayer* m_toasts = nullptr;
    class PlaybackIncomingNoteToast* m_incomingNote = nullptr;
    PlaybackAccessBanner* m_accessBanner = nullptr;
    OnlineTrainingRequest* m_training = nullptr;
};

}  // namespace corvallet
