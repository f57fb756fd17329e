#pragma once

#include "director/DirectorBeats.h"
#include "director/DirectorTimecode.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace corvallet {

class AppState;
class CueManager;
class DirectorCountdownBand;
class DirectorShowEventStrip;
class DirectorTimeline;
class DirectorTimecodeChip;
class PlainLabel;
class PlayerManager;
class RefreshCoalescer;
class SegmentedControl;
class SettingBinding;
class TimecodeClock;
class ToggleSwitch;
class UserDefaults;

// The screen of the director mode: follows a recorded performance cue by
// cue. A top bar (title, timecode chip, follow switch, list filter), the
// timeline, the countdown band, the beat list beside a side pane (the feed
// pane's header and resize handle, the NEXT card) and the transport bar.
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
    DirectorTimeline* timeline() const { return m_timeline; }
    DirectorCountdownBand* countdownBand() const { return m_countdown; }
    DirectorShowEventStrip* showEventStrip() const { return m_events; }
    QWidget* nextCard() const { return m_nextCard; }
    QWidget* feedPaneHandle() const { return m_handle; }
    SegmentedControl* feedModePicker() const { return m_feedPicker; }
    ToggleSwitch* followSwitch() const { return m_followSwitch; }
    QToolButton* filterMenuButton() const { return m_filterButton; }
    QLabel* nextCueText() const { return m_nextCueText; }
    QLabel* nextNoteText() const { return m_nextNoteText; }

    // The department texts of the NEXT card's note rows.
    QString categoryLabel(NoteCategory category) const;
    QColor categoryColor(NoteCategory category) const;

signals:
    void beatsRebuilt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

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
    void stepCue(int direction);
    void stepNote(int direction);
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
    ToggleSwitch* m_followSwitch = nullptr;
    QToolButton* m_filterButton = nullptr;
    DirectorTimeline* m_timeline = nullptr;
    DirectorCountdownBand* m_countdown = nullptr;
    DirectorShowEventStrip* m_events = nullptr;
    QListWidget* m_beatList = nullptr;
    QWidget* m_sidePane = nullptr;
    QWidget* m_feedPane = nullptr;
    SegmentedControl* m_feedPicker = nullptr;
    QSlider* m_textSlider = nullptr;
    QWidget* m_handle = nullptr;
    QWidget* m_nextCard = nullptr;
    QLabel* m_nextCueText = nullptr;
    QLabel* m_nextNoteText = nullptr;
    RefreshCoalescer* m_rebuild = nullptr;
    RefreshCoalescer* m_tick = nullptr;
};

}  // namespace corvallet
