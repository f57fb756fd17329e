#pragma once

#include "foundation/Clock.h"
#include "ui/kit/EventMonitor.h"
#include "ui/kit/Motion.h"
#include "ui/timeline/LXLaneModel.h"
#include "ui/timeline/ScrollSampleReader.h"
#include "ui/timeline/TimelineActivity.h"
#include "ui/timeline/TimelineCueIndex.h"
#include "ui/timeline/TimelineFloatingCard.h"
#include "ui/timeline/TimelineTracksPopover.h"
#include "ui/timeline/TimelineTransitions.h"
#include "ui/timeline/TimelineHover.h"
#include "ui/timeline/TimelineHit.h"
#include "ui/timeline/TimelineLanePainter.h"
#include "ui/timeline/TimelineLaneLayout.h"
#include "ui/timeline/TimelineScrubberInputs.h"
#include "ui/timeline/TimelineViewport.h"
#include "ui/timeline/WaveformLane.h"

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QVariantAnimation;

namespace corvallet {

class TaskHandle;
class Ticker;
class TimelineControlBar;
class TimelinePlayheadLayer;
class TrackpadScrubCatcher;
class UserDefaults;

// The timeline under the player: a stack of lanes over one time axis with a
// ruler, a playhead, time labels and a control bar. One long-lived widget:
// the host hands it new inputs on every update (setInputs) and it keeps its
// view state (zoom, window, hover, drags, folds) and its monitors across
// them. Every user action leaves through a callback of the inputs.
//
// The lanes are painted in one pass from the inputs (only what the window
// shows, found by binary search) into a cached picture; the playhead runs on
// its own layer at the display rate only while playing. Hover cards, the
// tooltips and the TRACKS list float over the window without grabbing the
// pointer. Main thread.
class TimelineScrubber : public QWidget {
    Q_OBJECT
public:
    explicit TimelineScrubber(QWidget* parent = nullptr);
    // `defaults` and `scheduler` must outlive the widget (tests pass their own).
    TimelineScrubber(UserDefaults& defaults, Scheduler& scheduler, QWidget* parent = nullptr);
    ~TimelineScrubber() override;

    void setInputs(TimelineScrubberInputs inputs);
    const TimelineScrubberInputs& inputs() const { return m_in; }

    // ---- View state ----------------------------------------------------------
    const TimelineViewport& viewport() const { return m_viewport; }
    const std::optional<double>& scrubTime() const { return m_scrubTime; }
    double playheadTime() const { return m_scrubTime.value_or(m_in.currentTime); }
    // Where the playhead is drawn at a display moment (monotonic seconds):
    // extrapolated from the last clock report while playing.
    double animatedPlayheadTime(double now) const;
    const TimelineActivity& activity() const { return m_activity; }
    // The eased looks of the lanes (flash, active, hover, zoom badge).
    const TimelineTransitions& transitions() const { return m_transitions; }
    bool isEasing() const;
    const TimelineHover& hover() const { return m_hover; }
    bool mediaCollapsed() const;
    void toggleMediaFold();
    bool lxSecondaryCollapsed() const { return m_lxSecondaryCollapsed; }
    void toggleLXFold();
    bool hoverThumbsOn() const;
    bool showTracksList() const { return m_showTracksList; }
    void setShowTracksList(bool shown);
    const std::optional<int>& hoveredLaneRow() const { return m_hoveredLaneRow; }
    const std::optional<QUuid>& hoverNoteID() const { return m_hoverNoteID; }
    const std::optional<CueEvent>& hoverMediaSpan() const { return m_hoverMediaSpan; }
    const std::optional<CueEvent>& hoverPSNSpan() const { return m_hoverPSNSpan; }
    const TimelineLaneLayout& laneLayout() const { return m_layout; }
    QList<LXLaneModel::Row> lxRows() const;

    // ---- Operations ------------------------------------------------------------
    void zoomBy(double factor);
    void fit();
    void zoomInStep();
    void zoomOutStep();
    // "in", "out" or "fit" (qv.timelineZoom); anything else is ignored.
    void handleZoomNotification(const QString& action);
    // The application-wide wheel monitor's handler; true swallows the event.
    bool handleWheelEvent(const EventMonitor::Event& event);
    bool isWheelMonitorInstalled() const { return m_wheelMonitor.isActive(); }
    // Track-area x of a time.
    double xForTime(double t) const { return m_viewport.xForTime(t, width()); }

    TimelineControlBar* controlBar() const { return m_controlBar; }
    TimelinePlayheadLayer* playheadLayer() const { return m_playhead; }
    TrackpadScrubCatcher* scrubCatcher() const { return m_catcher; }
    TimelineFloatingCard* hoverCard() const { return m_hoverCard; }
    TimelineFloatingCard* cueTooltip() const { return m_cueTooltip; }
    // The media span card and the automation span card.
    TimelineFloatingCard* spanTooltip() const { return m_spanTooltip; }
    TimelineFloatingCard* psnTooltip() const { return m_psnTooltip; }
    TimelineFloatingCard* noteCard() const { return m_noteCard; }
    TimelineTracksPopover* tracksPopover() const { return m_tracks; }

    // What lies under a point of the lanes, topmost first; for the pointer
    // handlers and for tests.
    using HitKind = TimelineHitKind;
    using Hit = TimelineHit;
    std::optional<Hit> hitAt(QPointF point);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void init();
    void rebuildLXRows();
    void installWheelMonitor();
    void removeWheelMonitor();
    void currentTimeChanged();
    void relayout();
    void invalidate();
    void invalidateTime();
    void animateTo(const TimelineViewport& target, const Motion::Animation& animation);
    // The window as drawn: the target, or where an eased zoom stands.
    TimelineViewport shownViewport() const;
    // The rows of the play position, and of the eased looks (the lighting
    // and media lanes, and whatever lies under a fading zoom badge).
    QList<qsizetype> rowsToRepaint(bool timeRows, bool easedRows) const;
    QRegion rowsRegion(bool timeRows, bool easedRows) const;
    QRegion timeRegion() const;
    // Paints only the dirty rows into the cached picture.
    void repaintRows();
    void easedTick();
    void refreshEaseTicker();
    void viewMoved();
    void refreshControlBar();
    void refreshPlayheadRunning();
    void refreshFloatingCards();
    void refreshDetailRequest();
    void handleHover(QPointF p);
    void endHover();
    void ensureHits();
    // A painter of this moment's lanes over the window as drawn.
    TimelineLanePainter lanePainter(const TimelineViewport& shown, const QList<TimelineAudioLane>& trackLanes);
    void clickSpan(const CueEvent& cue);
    double spanSeekTime(double t0) const;
    WaveformDetailStore& detailStore() const;
    QList<TimelineAudioLane> shownTrackLanes() const;
    double now() const { return m_scheduler->clock().nowSeconds(); }

    UserDefaults* m_defaults;
    Scheduler* m_scheduler;
    TimelineScrubberInputs m_in;
    QList<NoteEvent> m_sortedNotes;
    QList<LXLaneModel::Row> m_lxRows;
    QSet<QUuid> m_backward;
    QList<int> m_cueRow;  // per cue: its lighting row, -1 for none
    QList<qsizetype> m_titleLength;  // per cue: characters of its title
    TimelineViewport m_viewport;
    TimelineActivity m_activity;
    TimelineHover m_hover;
    TimelineLaneLayout m_layout;
    LanePacking m_mediaPacking;
    LanePacking m_psnPacking;
    std::optional<double> m_scrubTime;
    double m_anchorTime = 0;
    std::optional<double> m_anchorDate;
    bool m_lxSecondaryCollapsed = false;
    bool m_showTracksList = false;
    std::optional<int> m_hoveredLaneRow;
    std::optional<QUuid> m_hoverNoteID;
    std::optional<CueEvent> m_hoverMediaSpan;
    double m_hoverMediaX = 0;
    std::optional<CueEvent> m_hoverPSNSpan;
    double m_hoverPSNX = 0;
    // The automation span under the pointer at its last move, if any.
    std::optional<QUuid> m_pointerPSN;
    // The lighting cue block under the pointer (the block's own hover).
    std::optional<QUuid> m_blockHoverID;

    // Pointer gestures.
    enum class Press { none, scrub, cuepoint, handled };
    Press m_press = Press::none;
    QPointF m_pressPoint;
    qsizetype m_pressCuepoint = -1;
    double m_pressCuepointX = 0;
    std::optional<std::pair<QUuid, double>> m_cuepointDrag;
    double m_pinch = 1;
    QPointer<QVariantAnimation> m_zoomAnimation;
    double m_animFromZoom = 1;
    double m_animFromStart = 0;
    std::optional<double> m_shownZoom;
    std::optional<double> m_shownStart;

    EventMonitor::Token m_wheelMonitor;
    ScrollSampleReader m_wheelReader;
    QMetaObject::Connection m_zoomConnection;

    std::optional<WaveformLane::Request> m_detailRequest;
    std::shared_ptr<TaskHandle> m_detailTask;
    QMetaObject::Connection m_detailConnection;
    QPointer<WaveformDetailStore> m_connectedStore;

    QImage m_cache;
    bool m_cacheDirty = true;
    QList<Hit> m_hits;
    bool m_hitsDirty = true;
    bool m_timeDirty = false;  // only the rows showing the play position
    bool m_easedDirty = false;  // only the rows of the eased looks
    TimelineTransitions m_transitions;
    Ticker* m_easeTicker = nullptr;
    QRectF m_badgeRect;  // where the zoom badge was last drawn, while shown or fading
    QString m_badgeText;

    TimelineControlBar* m_controlBar = nullptr;
    TimelinePlayheadLayer* m_playhead = nullptr;
    TrackpadScrubCatcher* m_catcher = nullptr;
    // These float as children of the window, which may delete them first.
    QPointer<TimelineFloatingCard> m_hoverCard;
    QPointer<TimelineFloatingCard> m_cueTooltip;
    QPointer<TimelineFloatingCard> m_spanTooltip;
    QPointer<TimelineFloatingCard> m_psnTooltip;
    QPointer<TimelineFloatingCard> m_noteCard;
    QPointer<TimelineTracksPopover> m_tracks;
};

}  // namespace corvallet
