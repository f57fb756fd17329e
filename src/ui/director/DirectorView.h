#pragma once

#include "director/DirectorBeats.h"
#include "director/DirectorTimecode.h"
#include "director/DirectorTimelineRules.h"
#include "ui/kit/EventMonitor.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPropertyAnimation;
class QPushButton;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace corvallet {

class AppState;
class CameraManager;
class CueManager;
class CuepointCaller;
class DirectorBeatRowDelegate;
class DirectorCountdownBand;
class DirectorCueBlock;
class DirectorFeedPane;
class DirectorHeadingRow;
class DirectorNoteBlock;
class DirectorTimecodeFollower;
class NDIManager;
class ProjectManager;
class DirectorShowEventStrip;
class DirectorTimeline;
class DirectorTimecodeChip;
class PlainLabel;
class PlayerManager;
class RefreshCoalescer;
class SegmentedControl;
class SettingBinding;
class TimecodeClock;
class UserDefaults;

// The screen of the director mode: follows a recorded performance cue by
// cue. A top bar (title, timecode chip, the spoken caller's controls, the
// list filter, the follow toggle; icons only when the full labels do not
// fit), the timeline, the countdown band, the beat list beside a side pane
// (the feed pane with its header and resize handle, the NEXT card) and the
// transport bar (play/pause, the file position, the LX cue and note
// steppers). Space, Shift-Space and the arrow keys act on this screen while
// it is shown, never while a text field has the focus.
// With following on, a live lighting cue moves the playhead to the same cue
// of the recording and locked timecode moves it to where that timecode was
// recorded. Without a loaded recording it shows the cloud director in its
// place.
//
// The beat lists are rebuilt once per change of the take's cues, notes or
// the filter; NOW, NEXT and the countdown are asked once per playhead tick.
class DirectorView : public QWidget {
    Q_OBJECT

public:
    enum class FeedMode { recorded, live, both };
    static QString rawValue(FeedMode mode);
    // Any other text reads as recorded.
    static FeedMode feedModeFromRaw(const QString& raw);

    struct Links {
        PlayerManager* player = nullptr;
        CueManager* cueManager = nullptr;
        AppState* appState = nullptr;
        // Null: the application state's clock.
        TimecodeClock* timecodeClock = nullptr;
        UserDefaults* defaults = nullptr;
        // The spoken caller of the top bar and the project switch that shows
        // it; the live picture's sources. Each may be null.
        CuepointCaller* caller = nullptr;
        ProjectManager* projectManager = nullptr;
        CameraManager* camera = nullptr;
        NDIManager* ndi = nullptr;
        // The cloud director shown while nothing is loaded; null: an empty page.
        std::function<QWidget*(QWidget* parent)> makeCloudDirector;
    };

    explicit DirectorView(Links links, QWidget* parent = nullptr);
    ~DirectorView() override;

    bool following() const { return m_following; }
    void setFollowing(bool on);
    FeedMode feedMode() const;
    void setFeedMode(FeedMode mode);
    double feedPaneHeight() const;
    // One step of the resize handle's drag (translation since it began) and its end.
    void dragFeedPane(double translation);
    void endFeedPaneDrag();

    const DirectorBeats& beatLists() const { return m_beats; }
    DirectorFilter filter() const;
    // The take's show timecode map as the cue manager holds it now.
    DirectorTimecodeMap timecodeMap() const;
    // How often the lists were rebuilt (a revision) and NOW/NEXT asked (a tick).
    int rebuildCount() const { return m_rebuilds; }
    int tickCount() const { return m_ticks; }

    // The parts, for tests and the neighbours that complete them.
    QWidget* cloudDirector() const { return m_cloud; }
    QWidget* loadedLayout() const { return m_loaded; }
    QWidget* header() const { return m_header; }
    QWidget* transportBar() const { return m_transportBar; }
    QListWidget* beatList() const { return m_beatList; }
    DirectorBeatRowDelegate* beatRows() const { return m_rows; }
    DirectorFeedPane* feedContent() const { return m_feedContent; }
    QToolButton* callNowButton() const { return m_callNow; }
    QToolButton* muteButton() const { return m_mute; }
    QToolButton* playButton() const { return m_play; }
    QLabel* timecodeReadout() const { return m_readout; }
    QLabel* titleLabel() const;
    bool compactHeader() const { return m_compact; }
    DirectorHeadingRow* nextHeading() const { return m_nextHeading; }
    DirectorCueBlock* nextCueBlock() const { return m_nextCueBlock; }
    DirectorNoteBlock* nextNoteBlock() const { return m_nextNoteBlock; }
    DirectorRulerCache& rulerCache() { return m_rulerCache; }
    DirectorTimeline* timeline() const { return m_timeline; }
    DirectorCountdownBand* countdownBand() const { return m_countdown; }
    DirectorShowEventStrip* showEventStrip() const { return m_events; }
    QWidget* nextCard() const { return m_nextCard; }
    QWidget* feedPaneHandle() const { return m_handle; }
    SegmentedControl* feedModePicker() const { return m_feedPicker; }
    QToolButton* followButton() const { return m_followButton; }
    QToolButton* filterMenuButton() const { return m_filterButton; }
    // "No more cues" while the card names no next cue.
    QLabel* noMoreCues() const { return m_noMoreCues; }

    // The transport's actions, as the buttons and keys run them.
    void togglePlayback();
    void stepLXCue(bool forward);
    void stepNote(bool forward);

    // The department texts of the NEXT card's note rows.
    QString categoryLabel(NoteCategory category) const;
    QColor categoryColor(NoteCategory category) const;

signals:
    void beatsRebuilt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSidePane();
    QWidget* buildTransportBar();
    void applyLoadedState();
    void rebuildBeats();
    void tick();
    void syncCueMetadata();
    void followLightingCue();
    void chaseTimecode(const QString& text);
    void seekToBeat(int row);
    void scrollBeatToCentre(int row);
    void seekToNeighbour(const QList<double>& times, bool forward);
    bool handleKey(const EventMonitor::Event& event);
    void applyCompactLabels();
    void refreshTitle();
    void refreshCaller();
    void refreshTransport();
    void applyTextScale();
    TimecodeClock* clock() const;

    Links m_links;
    QPointer<PlayerManager> m_player;
    QPointer<CueManager> m_cues;
    QPointer<AppState> m_state;
    bool m_following = true;
    std::optional<double> m_dragStartHeight;
    double m_pressY = 0;
    DirectorBeats m_beats;
    std::optional<int> m_shownCurrent;
    int m_rebuilds = 0;
    int m_ticks = 0;
    std::optional<QString> m_loadingMetadataFor;
    DirectorRulerCache m_rulerCache;
    EventMonitor::Token m_keys;
    bool m_compact = false;
    bool m_framesRunning = false;

    std::unique_ptr<SettingBinding> m_feedModeRaw;
    std::unique_ptr<SettingBinding> m_textScale;
    std::unique_ptr<SettingBinding> m_showLX;
    std::unique_ptr<SettingBinding> m_showNotes;
    std::unique_ptr<SettingBinding> m_showMedia;
    std::unique_ptr<SettingBinding> m_showCuepoints;
    std::unique_ptr<SettingBinding> m_sidePaneWidth;
    std::unique_ptr<SettingBinding> m_feedPaneHeight;

    QStackedLayout* m_layers = nullptr;
    QWidget* m_cloud = nullptr;
    QWidget* m_loaded = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_transportBar = nullptr;
    PlainLabel* m_title = nullptr;
    DirectorTimecodeChip* m_chip = nullptr;
    DirectorTimecodeFollower* m_follower = nullptr;
    QToolButton* m_callNow = nullptr;
    QToolButton* m_mute = nullptr;
    QToolButton* m_followButton = nullptr;
    QToolButton* m_filterButton = nullptr;
    QToolButton* m_play = nullptr;
    QLabel* m_readout = nullptr;
    DirectorTimeline* m_timeline = nullptr;
    DirectorCountdownBand* m_countdown = nullptr;
    DirectorShowEventStrip* m_events = nullptr;
    QListWidget* m_beatList = nullptr;
    DirectorBeatRowDelegate* m_rows = nullptr;
    DirectorFeedPane* m_feedContent = nullptr;
    QWidget* m_sidePane = nullptr;
    QWidget* m_feedPane = nullptr;
    SegmentedControl* m_feedPicker = nullptr;
    QSlider* m_textSlider = nullptr;
    QWidget* m_handle = nullptr;
    QWidget* m_nextCard = nullptr;
    DirectorHeadingRow* m_nextHeading = nullptr;
    DirectorCueBlock* m_nextCueBlock = nullptr;
    DirectorNoteBlock* m_nextNoteBlock = nullptr;
    QLabel* m_noMoreCues = nullptr;
    QPropertyAnimation* m_scrollFollow = nullptr;
    RefreshCoalescer* m_rebuild = nullptr;
    RefreshCoalescer* m_tick = nullptr;
};

}  // namespace corvallet
