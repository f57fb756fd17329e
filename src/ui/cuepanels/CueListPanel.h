#pragma once

#include "cues/CueListDisplay.h"
#include "model/CueEvent.h"
#include "model/TimecodeSection.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPropertyAnimation;

namespace corvallet {

class CueExportActions;
class CueListPanelHeader;
class CueListRow;
class CueManager;
class CueListRowPool;
class Scheduler;
class Ticker;

// The side panel listing the cues of one recording: of the take under review
// (hosted by the playback screen) or of the take being recorded (a live
// feed). The derived list (sort, track filter, search, sections) is
// recomputed only when its key changes; rows redraw by their own equality,
// and only the active row follows a live playhead, every 0.1 s. The host's
// scroll target is kept in view; in a live feed a user who scrolled up away
// from the newest rows is left alone. Jumps, fire-backs and clip exports are
// the host's callbacks. Main thread only; timers on the given Scheduler.
class CueListPanel : public QWidget {
    Q_OBJECT

public:
    using CueAction = std::function<void(const CueEvent&)>;

    struct Inputs {
        std::optional<QUuid> revision;
        QList<CueEvent> cues;  // host order
        CueAction onJump;
        std::optional<QUuid> scrollTargetID;
        CueAction onGoToCueConsole;
        CueAction onFireQLabCue;
        CueAction onFireMilluminCue;
        CueAction onFirePixeraCue;
        CueAction onFireDisguiseCue;
        QHash<QString, double> runningQLabByUID;
        std::function<void()> onRegenerateWaveform;
        bool canExportCues = false;
        CueAction onExportClip;
        double currentTime = 0;
        std::function<double()> playheadNow;
        bool isFollowingShow = false;
        bool isLiveFeed = false;
        QList<TimecodeSection> timecodeSections;
    };

    // The panel redraws only when the host's inputs differ by this; the
    // playhead, the jump callback and the identity of callbacks are left out.
    static bool sameInputs(const Inputs& a, const Inputs& b);

    CueListPanel(CueManager& manager, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~CueListPanel() override;

    // Takes the host's inputs; true when the panel redrew.
    bool setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    std::optional<QString> trackFilter() const { return m_trackFilter; }
    void setTrackFilter(const std::optional<QString>& key);
    // Sets the cue manager's shared order and rebuilds its derived lists.
    void setSortOrder(CueSortOrder order);
    // The wall clock a live-feed row's freshness is judged by.
    void setWallClock(std::function<QDateTime()> now) { m_wallNow = std::move(now); }

    const CueListDisplay& display() const { return m_display; }
    CueListPanelHeader* header() const { return m_header; }
    CueListRowPool* list() const { return m_list; }
    CueListRow* rowFor(const QUuid& id) const;
    bool showsEmptyState() const;
    QString emptyTitle() const;
    QString emptyDetail() const;
    // The id of the active cue of `cue`'s kind at the cue manager.
    std::optional<QUuid> activeCueIDFor(const CueEvent& cue) const;
    CueExportActions& exportActions();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshDisplay(bool force);
    void applyRows();
    void updateRow(CueListRow* row, const CueEvent& cue);
    void refreshActiveRows();
    void tickActiveRows();
    void applyTrackFilterToManager();
    void scrollToTarget(bool follow);
    void performScroll(bool follow, bool pastWindow);
    void updateEmptyState();

    CueManager& m_manager;
    Scheduler* m_scheduler;
    Inputs m_inputs;
    bool m_hasInputs = false;
    QString m_searchText;
    std::optional<QString> m_trackFilter;
    std::optional<std::chrono::nanoseconds> m_lastScrollAt;
    CueListDisplay m_display;
    CueListPanelHeader* m_header = nullptr;
    CueListRowPool* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;
    Ticker* m_activeTicker = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    std::function<QDateTime()> m_wallNow;
    std::unique_ptr<CueExportActions> m_exports;
    bool m_shownOnce = false;
};

}  // namespace corvallet
