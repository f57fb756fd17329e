#pragma once

#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/ShowBibleEntry.h"
#include "model/ShowEvent.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QAbstractAnimation;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvallet {

class AppState;
class CueListPanel;
class CueManager;
class LiveCuePanelListModel;
class Scheduler;
class ShowEventsPanel;
class Ticker;
class UserDefaults;

// The live recording screen's side panel: every cue, note and show event of
// the take as it arrives, in lanes, with how long the standing lighting cue
// has stood and its show-bible entries. The cue lanes are the shared cue
// list in its live-feed mode, the events lane the show events panel; the all
// and notes lanes are its own lists, built lazily by a painting delegate and
// appended to in place, so a growing list keeps its scroll. It never changes
// the cue data. The once-a-second tick redraws the standing-cue label only.
// Main thread only.
class LiveCuePanel : public QWidget {
    Q_OBJECT

public:
    enum class Lane { all, lx, audio, media, fly, notes, events };

    struct Inputs {
        std::function<double()> playheadNow;
        std::function<void(double time)> onSeek;
        std::function<void()> onClose;
        std::function<QList<ShowBibleEntry>(double cueNumber)> bibleEntries;
    };

    // One element of the all lane.
    struct AllItem {
        std::variant<CueEvent, NoteEvent, ShowEvent> item;
        // "c-", "n-" or "e-" and the item's upper-case UUID.
        QString id() const;
        double time() const;
    };

    // What the panel shows, computed from the manager's lists (all empty
    // while the manager holds a saved recording's metadata).
    struct Lists {
        QList<CueEvent> cues;  // unfiltered, stored order
        QList<CueEvent> lx, audio, media, fly;
        QList<NoteEvent> notes;  // sorted, markers included
        QList<ShowEvent> events;  // sorted
        QList<NoteEvent> markers;  // stored order
        QList<AllItem> all;
        QList<Lane> lanes;
        bool hasContent = false;
    };


    LiveCuePanel(CueManager& cues, AppState& state, UserDefaults& defaults, Scheduler* scheduler = nullptr,
                 QWidget* parent = nullptr);
    ~LiveCuePanel() override;

    void setInputs(Inputs inputs);
    // The wall clock the standing-cue time is measured with.
    void setWallClock(std::function<QDateTime()> now);
    void setLocale(const QLocale& locale);

    static QString laneTitle(Lane lane);
    static std::optional<Lane> laneFromRawValue(QStringView text);
    static Lists computeLists(const QList<CueEvent>& cues, const QList<NoteEvent>& notes,
                              const QList<ShowEvent>& events, bool holdsFileMetadata, bool qlabNumberedOnly);
    // The cues whose source passes `test`, by time with a stable sort.
    static QList<CueEvent> sortedCuesWhere(bool (*test)(CueSource), const QList<CueEvent>& cues);
    // "0:59", "59:59", "1:00:00".
    static QString elapsedText(qint64 seconds);
    // "LX 12.5 · 0:59 ago"; none without a standing cue.
    static std::optional<QString> standingCueText(const std::optional<double>& cueNumber,
                                                  const std::optional<QDateTime>& updatedAt, const QDateTime& now,
                                                  const QLocale& locale);

    Lane lane() const { return m_lane; }
    void setLane(Lane lane);
    const Lists& lists() const { return m_lists; }
    // Recomputes the lists and redraws what changed.
    void refresh();

    QLabel* standingLabel() const { return m_standing; }
    QWidget* bibleStrip() const { return m_bible; }
    QWidget* laneBar() const { return m_laneBar; }
    QList<QPushButton*> laneButtons() const { return m_laneButtons; }
    QWidget* emptyState() const { return m_empty; }
    QStackedWidget* content() const { return m_stack; }
    CueListPanel* cueList() const { return m_cueList; }
    ShowEventsPanel* eventsPanel() const { return m_events; }
    QListView* allList() const { return m_allView; }
    QListView* notesList() const { return m_notesView; }
    // The rows of the all and notes lists as their ids.
    QStringList allRowIds() const;
    QStringList notesRowIds() const;
    // The standing-cue label's redraws, for tests of the tick.
    int standingRedraws() const { return m_standingRedraws; }

private:
    void buildHeader(QVBoxLayout* column);
    void updateStanding();
    void updateBible();
    void updateLaneBar();
    void updateContent(bool cuesChanged);
    void scrollListToEnd(QListView* view);
    void fadeInLane();

    CueManager& m_manager;
    AppState& m_state;
    UserDefaults& m_defaults;
    Inputs m_inputs;
    std::function<QDateTime()> m_wallNow;
    QLocale m_locale;
    Lists m_lists;
    bool m_computed = false;
    Lane m_lane = Lane::lx;
    QList<Lane> m_shownLanes;
    QList<ShowBibleEntry> m_shownBible;
    QString m_lastAllId;
    QString m_lastNoteId;
    int m_standingRedraws = 0;

    QLabel* m_standing = nullptr;
    Ticker* m_ticker = nullptr;
    QWidget* m_bible = nullptr;
    QVBoxLayout* m_bibleColumn = nullptr;
    QWidget* m_laneBar = nullptr;
    QList<QPushButton*> m_laneButtons;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QListView* m_allView = nullptr;
    QListView* m_notesView = nullptr;
    LiveCuePanelListModel* m_allModel = nullptr;
    LiveCuePanelListModel* m_notesModel = nullptr;
    CueListPanel* m_cueList = nullptr;
    ShowEventsPanel* m_events = nullptr;
    QPointer<QAbstractAnimation> m_laneFade;
};

}  // namespace corvallet
