#pragma once

#include "overlays/OverlayState.h"
#include "overlays/OverlayWidgetPainter.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace corvallet {

class AppState;
class OverlayPictureCache;
class QLabRunningCuesWidgetView;
class Scheduler;
class ScrollingTitle;

// One overlay widget of any kind drawn from live state, for a surface that
// lays out widgets over the programme picture: the live overlay
// (`showBackground` false) and the layout editor's canvas (true: every widget
// on a faint preview plate, sample texts where a value is blank, the take
// status hidden, the show state and the running cues with samples). What
// each kind draws is OverlayWidgetPainter's, from the overlay state the host
// hands in and a snapshot this view makes of the shared state: the show
// name, the take status and the timecode from AppState, pictures decoded by
// the picture cache, feed frames from `feedFrames`, the running cues from
// the widget's own QLabRunningCuesWidgetView (kept by widget id). Sizes
// scale with the whole picture (`canvasSize`), not the widget.
// Main thread.
class OverlayWidgetContentView {
public:
    // The latest picture of a second feed by its source key.
    using FeedFrames = std::function<std::optional<QImage>(const QString& key)>;
    using WallClock = std::function<QDateTime()>;

    // `scheduler` runs the running cues' ticks and flashes (the main
    // thread's when null); `wallClock` dates them (the system's when empty).
    explicit OverlayWidgetContentView(AppState& state, Scheduler* scheduler = nullptr, WallClock wallClock = {});
    ~OverlayWidgetContentView();

    void setShowBackground(bool showBackground) { m_showBackground = showBackground; }
    bool showBackground() const { return m_showBackground; }
    void setPictures(OverlayPictureCache* pictures) { m_pictures = pictures; }
    OverlayPictureCache* pictures() const { return m_pictures; }
    void setFeedFrames(FeedFrames frames) { m_feedFrames = std::move(frames); }
    void setLtcOverride(const std::optional<QString>& text, const std::optional<QColor>& colour);
    // Called when a widget's own state moved (a running cue ticked, a flash
    // ended): the host repaints that widget.
    void setOnWidgetChanged(std::function<void(const QUuid&)> changed) { m_onWidgetChanged = std::move(changed); }
    QDateTime now() const { return m_wallClock(); }

    // Whether the widget draws anything at all now (live: the visible
    // widgets; the take status only around a take).
    bool isShown(const OverlayWidgetConfig& widget) const;
    // What the widget reads as text (empty for pictures).
    QString text(const OverlayWidgetConfig& widget, const OverlayState& values) const;
    // The snapshot the painter draws the widget from.
    OverlayWidgetPainter::Snapshot snapshot(const OverlayWidgetConfig& widget, const OverlayState& values,
                                            QSizeF canvasSize) const;

    // Draws the widget into `rect` of a picture `canvasSize` large. A cue
    // line wider than its room scrolls by `title` at `now` seconds (a
    // monotonic clock); returns whether it scrolls. `nameEditing`: the show
    // name's field is open and shows the name instead.
    bool paint(QPainter& painter, const OverlayWidgetConfig& widget, const QRectF& rect, QSizeF canvasSize,
               const OverlayState& values, ScrollingTitle* title = nullptr, double now = 0,
               bool nameEditing = false) const;

    // The running cues view of a widget (made on first use).
    QLabRunningCuesWidgetView& runningCues(const OverlayWidgetConfig& widget) const;
    // Drops the state of widgets no longer in `ids`.
    void keepOnly(const QSet<QUuid>& ids);
    // How many times a feed frame was scaled for drawing (once per new
    // frame or size).
    int feedScalings() const { return m_feedScalings; }

private:
    AppState& m_state;
    Scheduler* m_scheduler;
    WallClock m_wallClock;
    bool m_showBackground = false;
    QPointer<OverlayPictureCache> m_pictures;
    FeedFrames m_feedFrames;
    std::optional<QString> m_ltcOverride;
    std::optional<QColor> m_ltcColourOverride;
    std::function<void(const QUuid&)> m_onWidgetChanged;
    mutable QHash<QUuid, std::shared_ptr<QLabRunningCuesWidgetView>> m_runningCues;
    struct ScaledFeed {
        qint64 frameKey = 0;
        QImage image;
    };
    mutable QHash<QUuid, ScaledFeed> m_scaledFeeds;
    mutable int m_feedScalings = 0;
};

}  // namespace corvallet
