/*
 * Turns one widget's configuration into what OverlayWidgetPainter draws or reads as text. Both
 * paint and text copy the caller's values, put the live show name and timecode over them, and take
 * a snapshot of whatever else the kind needs. The snapshot uses two caches kept by widget id, the
 * running-cues views and the scaled feed pictures; keepOnly drops the entries of widgets that are
 * gone. With m_showBackground set, widgets count as shown whatever their own visibility says.
 */
#include "ui/overlays/OverlayWidgetContentView.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "overlays/CueMarqueeText.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayPictureCache.h"
#include "overlays/OverlayWidgetValues.h"
#include "overlays/ScrollingTitle.h"
#include "overlays/SecondaryVideoFeedView.h"
#include "ui/overlays/CueTimingWidgetViews.h"
#include "ui/overlays/QLabRunningCuesWidgetView.h"

#include <QPainter>
#include <QSet>

#include <algorithm>

namespace corvallet {

OverlayWidgetContentView::OverlayWidgetContentView(AppState& state, Scheduler* scheduler, WallClock wallClock)
    : m_state(state), m_scheduler(scheduler ? scheduler : &mainThreadScheduler()), m_wallClock(std::move(wallClock))
{
    // Filled in here once, so the calls to m_wallClock further down need no test for an empty
    // function.
    if (!m_wallClock)
        m_wallClock = [] { return QDateTime::currentDateTime(); };
}

OverlayWidgetContentView::~OverlayWidgetContentView() = default;

void OverlayWidgetContentView::setLtcOverride(const std::optional<QString>& text, const std::optional<QColor>& colour)
{
    // No value in either argument goes back to the live timecode or its usual colour. Nothing is
    // repainted from here; that is left to the caller.
    m_ltcOverride = text;
    m_ltcColourOverride = colour;
}

bool OverlayWidgetContentView::isShown(const OverlayWidgetConfig& widget) const
{
    // Comes first on purpose: with the background on, even a hidden widget or an idle recording
    // status is shown.
    if (m_showBackground)
        return true;
    if (!widget.isVisible)
        return false;
    // This widget also needs a recording that runs or is being finalized, so it comes and goes
    // without a change to the layout.
    if (widget.kind == OverlayWidgetKind::recordingStatus)
        return m_state.isRecording() || m_state.isFinalizingRecording();
    return true;
}

QLabRunningCuesWidgetView& OverlayWidgetContentView::runningCues(const OverlayWidgetConfig& widget) const
{
    std::shared_ptr<QLabRunningCuesWidgetView>& view = m_runningCues[widget.id];
    // Made at the first use of an id and then reused, so the view's state lasts from one repaint
    // to the next.
    if (!view) {
        view = std::make_shared<QLabRunningCuesWidgetView>(m_showBackground, *m_scheduler, m_wallClock);
        const QUuid id = widget.id;
        // The id is captured by value because the widget reference may not outlive this call. With
        // the view itself as context, the connection ends when keepOnly erases the view.
        QObject::connect(view.get(), &QLabRunningCuesWidgetView::changed, view.get(), [this, id] {
            if (m_onWidgetChanged)
                m_onWidgetChanged(id);
        });
    }
    return *view;
}

void OverlayWidgetContentView::keepOnly(const QSet<QUuid>& ids)
{
    // ids has to name the widgets that are still shown, not just the ones repainted; an id left
    // out loses its view and starts with a new one next time.
    for (auto it = m_runningCues.begin(); it != m_runningCues.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_runningCues.erase(it);
    for (auto it = m_scaledFeeds.begin(); it != m_scaledFeeds.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_scaledFeeds.erase(it);
}

OverlayWidgetPainter::Snapshot OverlayWidgetContentView::snapshot(const OverlayWidgetConfig& widget,
                                                                  const OverlayState& values, QSizeF canvasSize) const
{
    // Although const, this fills the caches: it may create a running-cues view or replace a scaled
    // picture.
    OverlayWidgetPainter::Snapshot s;
    s.canvasSize = canvasSize;
    s.showBackground = m_showBackground;
    s.isRecording = m_state.isRecording();
    s.isFinalizing = m_state.isFinalizingRecording();
    s.sessionIsShow = m_state.sessionType() == SessionType::show;
    s.ltcColour = m_ltcColourOverride;
    switch (widget.kind) {
    case OverlayWidgetKind::pngImage:
        if (m_pictures)
            s.picture = m_pictures->cachedPicture(widget);
        break;
    case OverlayWidgetKind::videoSource: {
        // Without a source key or a frame provider the picture stays empty, and the case ends
        // before the cache is touched.
        if (const std::optional<QString> key = widget.pipSourceKey(); key && m_feedFrames)
            s.picture = m_feedFrames(*key);
        if (!s.picture || s.picture->isNull())
            break;
        // Scaled once per new frame (or new size), not at every repaint.
        const QRectF rect = OverlayWidgetPainter::contentRect(overlayWidgetRect(widget.frame, canvasSize), m_showBackground);
        const QSize size = SecondaryVideoFeedView::drawnSize(widget, rect, s.picture->size()).toSize();
        ScaledFeed& cached = m_scaledFeeds[widget.id];
        // cacheKey() differs for another image or changed pixels. A repaint with the same frame at
        // the same size therefore reuses the stored picture and leaves m_feedScalings as it is.
        if (cached.frameKey != s.picture->cacheKey() || cached.image.size() != size) {
            cached.frameKey = s.picture->cacheKey();
            // drawnSize has already settled the proportions, so the picture must get exactly this
            // size; keeping the aspect ratio here could give a size that fails the test above at
            // each repaint.
            cached.image = size.isEmpty() ? QImage()
                                          : s.picture->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            ++m_feedScalings;
        }
        s.scaledFeed = cached.image;
        break;
    }
    case OverlayWidgetKind::cueElapsed:
        // The clock is read at each snapshot, so the text moves on even while the cue inputs stay
        // the same.
        s.cueElapsed = CueElapsedWidgetView::text(values.cueElapsedInputs, m_wallClock());
        break;
    case OverlayWidgetKind::prevCueDuration:
        s.prevCueDuration = PrevCueDurationWidgetView::text(m_state);
        break;
    case OverlayWidgetKind::qlabRunningCues: {
        QLabRunningCuesWidgetView& view = runningCues(widget);
        QLabRunningCuesWidgetView::Inputs inputs;
        inputs.cues = values.qlabRunningCues;
        inputs.maxCues = widget.maxCues;
        inputs.showRemainingTime = values.qlabShowRemainingTime;
        inputs.isPanicking = values.qlabIsPanicking;
        inputs.hasLiveClock = !m_showBackground;
        // The inputs go in before drawing() is asked for, so the drawing shows the current cues
        // and not those of the previous repaint.
        view.setInputs(inputs);
        s.runningCues = view.drawing(canvasSize.height(), widget.fontFamily);
        break;
    }
    default: break;
    }
    return s;
}

QString OverlayWidgetContentView::text(const OverlayWidgetConfig& widget, const OverlayState& v) const
{
    OverlayState values = v;
    values.showName = m_state.showName();
    values.ltcString = m_ltcOverride.value_or(m_state.timecodeClock().currentLTC());
    values.timecodeSource = m_state.timecodeSource();
    // The text is worked out for a fixed 1920 by 1080 canvas, whatever size the widget is really
    // drawn at.
    return OverlayWidgetPainter::text(widget, values, snapshot(widget, values, QSizeF(1920, 1080)));
}

bool OverlayWidgetContentView::paint(QPainter& p, const OverlayWidgetConfig& widget, const QRectF& rect,
                                     QSizeF canvasSize, const OverlayState& v, ScrollingTitle* title, double now,
                                     bool nameEditing) const
{
    // The result tells the caller whether a title scrolls and needs more frames; only the cue line
    // can answer true.
    if (!isShown(widget))
        return false;
    OverlayState values = v;
    values.showName = m_state.showName();
    values.ltcString = m_ltcOverride.value_or(m_state.timecodeClock().currentLTC());
    values.ltcStatus = m_state.ltcStatus();
    values.timecodeSource = m_state.timecodeSource();
    const OverlayWidgetPainter::Snapshot shot = snapshot(widget, values, canvasSize);
    switch (widget.kind) {
    case OverlayWidgetKind::cueLine: {
        const CueMarqueeText::Layout layout = OverlayWidgetPainter::cueLineLayout(
            OverlayWidgetPainter::contentRect(rect, m_showBackground), widget, values, shot);
        // A copy takes the shift, as shot is const. Without a title the shift keeps its initial
        // value, but the result still says whether the text is too wide.
        OverlayWidgetPainter::Snapshot moving = shot;
        if (title) {
            // A title that fits rests; one that starts scrolling starts from 0.
            title->setCycle(layout.scrolls ? layout.cycleWidth : 0, layout.scrolls ? layout.speed : 0, now);
            moving.cueLineShift = title->shift(now);
        }
        OverlayWidgetPainter::paint(p, rect, widget, values, moving);
        return layout.scrolls;
    }
    case OverlayWidgetKind::showName:
        // While the show is renamed, the name's field shows the name.
        if (nameEditing && !m_showBackground)
            return false;
        break;
    default: break;
    }
    OverlayWidgetPainter::paint(p, rect, widget, values, shot);
    return false;
}

}  // namespace corvallet
