/*
 * Paints a stretch of a recording as a strip of frames with bands, markers, the In and Out handles
 * and the playhead, and turns mouse, wheel and pinch input into edits of them. m_window holds the
 * visible times; xPosition() and timeAtX() convert between those and pixels for both painting and
 * dragging. User edits change the members first and then emit a signal. The setters only store and
 * repaint without emitting, so an owner may answer a signal by setting values back without
 * starting a loop.
 */
#include "ui/exportsheets/ExportTimelineView.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ScrollWheelPolicy.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// The track sits below room for the playhead's dot.
constexpr int kExportStripTop = 10;

QColor exportStripMarkerColor(ExportTimelineView::Marker::Kind kind)
{
    switch (kind) {
    case ExportTimelineView::Marker::Kind::lighting:
        return Palette::yellow();
    case ExportTimelineView::Marker::Kind::media:
        return Palette::purple();
    case ExportTimelineView::Marker::Kind::note:
        return Palette::green();
    case ExportTimelineView::Marker::Kind::other:
        return Palette::gray();
    }
    return Palette::gray();
}

}  // namespace

ExportTimelineView::ExportTimelineView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ExportTimelineView"));
    setAccessibleName(QStringLiteral("Export range"));
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    grabGesture(Qt::PinchGesture);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_height + 2 * kExportStripTop);
    // The wheel zooms and pans the strip once the person clicked into it;
    // before, it scrolls the sheet.
    setFocusPolicy(Qt::ClickFocus);
    ScrollWheelPolicy::markTakesWheelValue(this);
}

void ExportTimelineView::setDuration(double seconds)
{
    // NaN, infinite and negative durations become 0, which keeps the limits computed from
    // m_duration finite.
    m_duration = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    update();
}

void ExportTimelineView::setMarkers(const QList<Marker>& markers)
{
    m_markers = markers;
    update();
}

void ExportTimelineView::setBands(const QList<Band>& bands)
{
    m_bands = bands;
    update();
}

void ExportTimelineView::setPoints(double in, double out, double playhead)
{
    m_in = in;
    m_out = out;
    m_playhead = playhead;
    setAccessibleDescription(accessibleValue());
    update();
}

void ExportTimelineView::setWindow(double lower, double upper)
{
    // Reversed bounds collapse to an empty window at the lower time; xPosition() then answers 0
    // instead of dividing by zero.
    m_window = {lower, std::max(lower, upper)};
    update();
}

void ExportTimelineView::setFrames(const QHash<int, QImage>& frames)
{
    m_frames = frames;
    update();
}

void ExportTimelineView::setTrackHeight(int points)
{
    m_height = std::max(points, 1);
    setFixedHeight(m_height + 2 * kExportStripTop);
    update();
}

QSize ExportTimelineView::sizeHint() const
{
    return {600, m_height + 2 * kExportStripTop};
}

QSize ExportTimelineView::minimumSizeHint() const
{
    return {100, m_height + 2 * kExportStripTop};
}

double ExportTimelineView::stripWidth() const
{
    return std::max(1.0, double(width()));
}

// With a window of 10 to 20 seconds and a width of 600, time 15 lands at 300. Times outside the
// window give positions below 0 or above w, so callers clip or skip them.
double ExportTimelineView::xPosition(double time, double w) const
{
    const double span = m_window.second - m_window.first;
    if (span <= 0)
        return 0;
    return w * (time - m_window.first) / span;
}

// The inverse of xPosition(), limited to the recording but not to the window. With a window of 10
// to 20 on 600 pixels, a drag to 660 gives 21 if the recording is that long.
double ExportTimelineView::timeAtX(double x, double w) const
{
    if (w <= 0)
        return m_window.first;
    const double span = m_window.second - m_window.first;
    return std::clamp(m_window.first + x / w * span, 0.0, std::max(m_duration, 0.0));
}

QList<double> ExportTimelineView::thumbnailTimes(double lower, double upper)
{
    return ExportSheetModel::stripSampleTimes(lower, upper);
}

std::optional<QImage> ExportTimelineView::thumbnailImage(double time) const
{
    if (m_frames.isEmpty())
        return std::nullopt;
    // Frames are stored by key, so a time finds its own key first and then neighbours up to three
    // away, the earlier one first at equal distance. This lets a cell show a close frame until its
    // own is there.
    const int key = ExportSheetModel::frameKey(time);
    for (const int offset : {0, -1, 1, -2, 2, -3, 3}) {
        const auto found = m_frames.constFind(key + offset);
        if (found != m_frames.cend())
            return *found;
    }
    return std::nullopt;
}

// Keeps the time under the pointer in place; anchor is the pointer's position from 0 (left) to 1
// (right). With a recording of 100 seconds, a window of 0 to 40, magnification 0.5 and anchor
// 0.25, the span becomes 20 and the window 5 to 25: second 10 is a quarter of the way in before
// and after.
std::pair<double, double> ExportTimelineView::zoomedWindow(double magnification, double anchor) const
{
    const double span = m_window.second - m_window.first;
    const double proposed = (1 - magnification) * span;
    // The closest zoom shows 2 seconds. A shorter recording is shown whole, since std::clamp needs
    // its lower limit to be no greater than its upper one.
    const double newSpan = m_duration < 2 ? m_duration : std::clamp(proposed, 2.0, m_duration);
    double lower = m_window.first + anchor * span - anchor * newSpan;
    // Moves the window back inside the recording after the anchor has placed it, so near either
    // end the time under the pointer may shift.
    lower = std::min(std::max(lower, 0.0), std::max(m_duration - newSpan, 0.0));
    return {lower, std::min(lower + newSpan, m_duration)};
}

// The larger axis decides: vertical movement zooms, with 100 up giving a magnification of 0.5, and
// horizontal movement pans by the time those pixels cover. On 600 pixels showing 10 to 40, a dx of
// 60 moves the window to 7 to 37.
std::pair<double, double> ExportTimelineView::scrolledWindow(double dx, double dy, double anchor, double w) const
{
    // Vertical wins a tie: an equal swipe zooms.
    if (std::abs(dy) >= std::abs(dx))
        return zoomedWindow(dy / 200.0, anchor);
    const double span = m_window.second - m_window.first;
    double lower = m_window.first - dx * span / std::max(w, 1.0);
    lower = std::min(std::max(lower, 0.0), std::max(m_duration - span, 0.0));
    return {lower, std::min(lower + span, m_duration)};
}

QString ExportTimelineView::accessibleValue() const
{
    // Whole seconds with the fraction cut off: 12.9 is read out as 12.
    return QStringLiteral("In ") + QString::number(qint64(m_in)) + QStringLiteral(" seconds, out ")
           + QString::number(qint64(m_out)) + QStringLiteral(" seconds");
}

void ExportTimelineView::applyWindow(std::pair<double, double> window)
{
    if (!std::isfinite(window.first) || !std::isfinite(window.second))
        return;
    // Stored before the signal goes out, so a slot that answers with setWindow() has the last
    // word.
    m_window = window;
    update();
    emit windowEdited(window.first, window.second);
}

bool ExportTimelineView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            const double anchor = std::clamp(gesture->position().x() / stripWidth(), 0.0, 1.0);
            applyWindow(zoomedWindow(gesture->value(), anchor));
        }
        // Other native gestures are accepted without effect, so they are not passed on to the
        // parent.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ExportTimelineView::wheelEvent(QWheelEvent* event)
{
    // Trackpads give points; a mouse wheel's notches count as steps.
    double dx = event->pixelDelta().x();
    double dy = event->pixelDelta().y();
    // One notch is 120 in angleDelta and becomes 1, which zooms by half a percent.
    if (event->pixelDelta().isNull()) {
        dx = event->angleDelta().x() / 120.0;
        dy = event->angleDelta().y() / 120.0;
    }
    const double w = stripWidth();
    if (width() > 0 && (dx != 0 || dy != 0))
        applyWindow(scrolledWindow(dx, dy, std::clamp(event->position().x() / w, 0.0, 1.0), w));
    // Accepted even when nothing moved, so the surrounding sheet does not scroll.
    event->accept();
}

void ExportTimelineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    // Cleared so that dragChanged() picks a handle for this press. It is called at once with no
    // movement, which makes a plain click away from the handles place the playhead.
    m_dragging.reset();
    m_dragStartX = event->position().x();
    dragChanged(m_dragStartX, m_dragStartX, event->modifiers().testFlag(Qt::AltModifier));
    event->accept();
}

void ExportTimelineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    dragChanged(m_dragStartX, event->position().x(), event->modifiers().testFlag(Qt::AltModifier));
    event->accept();
}

void ExportTimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        m_dragging.reset();
    }
    event->accept();
}

void ExportTimelineView::dragChanged(double startX, double x, bool snapSuppressed)
{
    const double w = stripWidth();
    // The handle is chosen from where the press began and kept until release, so dragging one
    // across another does not switch between them.
    if (!m_dragging) {
        const double dIn = std::abs(startX - xPosition(m_in, w));
        const double dOut = std::abs(startX - xPosition(m_out, w));
        // A press within 12 pixels of In or Out takes the nearer one, and In on a tie. With In at
        // 100 and Out at 110, a press at 108 takes Out.
        if (std::min(dIn, dOut) <= 12)
            m_dragging = dIn > dOut ? Handle::outPoint : Handle::inPoint;
        else
            m_dragging = Handle::playhead;
    }
    double t = timeAtX(x, w);
    // The playhead moves freely; In and Out snap to markers unless Alt is held.
    if (*m_dragging != Handle::playhead && !snapSuppressed && !m_markers.isEmpty()) {
        const Marker* nearest = &m_markers.first();
        for (const Marker& marker : m_markers) {
            if (std::abs(marker.time - t) < std::abs(nearest->time - t))
                nearest = &marker;
        }
        // The reach is measured in pixels, so it narrows in time as the strip zooms in: on 600
        // pixels, just under 0.6 seconds when 60 are shown, and 0.06 when 6 are.
        if (std::abs(xPosition(nearest->time, w) - x) < 6)
            t = nearest->time;
    }
    switch (*m_dragging) {
    case Handle::inPoint:
        // In stops m_minLength before Out, or at 0 if Out is closer to the start than that. With
        // Out at 5 and a minimum of 1, it goes no further than 4.
        m_in = std::min(std::max(t, 0.0), std::max(m_out - m_minLength, 0.0));
        emit inPointEdited(m_in);
        break;
    case Handle::outPoint:
        // Out mirrors this at the other end: if In plus the minimum passes the end of the
        // recording, Out rests on the end.
        m_out = std::max(std::min(t, m_duration), std::min(m_in + m_minLength, m_duration));
        emit outPointEdited(m_out);
        break;
    case Handle::playhead:
        m_playhead = t;
        emit playheadEdited(m_playhead);
        break;
    }
    setAccessibleDescription(accessibleValue());
    update();
}

void ExportTimelineView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = stripWidth();
    const double h = m_height;
    const QRectF track(0, kExportStripTop, w, h);
    QPainterPath rounded;
    rounded.addRoundedRect(track, 6, 6);
    const auto [lower, upper] = m_window;

    // Everything up to the matching restore() is clipped to the rounded track, painted from back
    // to front: frames, bands, markers, selection.
    p.save();
    p.setClipPath(rounded);
    p.fillRect(track, Palette::withOpacity(Palette::white(), 0.07));
    const QList<double> times = thumbnailTimes(lower, upper);
    // Each sample time gets a fourteenth of the width.
    const double cell = w / 14.0;
    for (int j = 0; j < times.size(); ++j) {
        const QRectF rect(j * cell, kExportStripTop, cell, h);
        p.fillRect(rect, Palette::withOpacity(Palette::black(), 0.35));
        if (const std::optional<QImage> image = thumbnailImage(times[j]); image && !image->isNull()) {
            // Fill the cell, aspect kept, overflow clipped.
            const QSizeF size = QSizeF(image->size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                                size.width(), size.height());
            // The cell's clip and opacity must end with the cell, or the next ones would be
            // clipped away and dimmed.
            p.save();
            p.setClipRect(rect, Qt::IntersectClip);
            p.setOpacity(0.8);
            p.drawImage(target, *image);
            p.restore();
        }
    }
    for (const Band& band : m_bands) {
        const double x0 = xPosition(band.start, w);
        // At least one pixel wide, so a very short band stays visible when zoomed out.
        p.fillRect(QRectF(x0, kExportStripTop, std::max(xPosition(band.end, w) - x0, 1.0), h),
                   Palette::withOpacity(Palette::accent(), 0.14));
    }
    for (const Marker& marker : m_markers) {
        if (marker.time < lower || marker.time > upper)
            continue;
        const bool note = marker.kind == Marker::Kind::note;
        // Positions scale with the track. At a height of 64, notes run from 42 to 56 and other
        // markers from 20 to 42, so a note and a cue at the same time sit one below the other.
        const double top = h * (note ? 42.0 : 20.0) / 64.0;
        const double height = h * (note ? 14.0 : 22.0) / 64.0;
        p.fillRect(QRectF(xPosition(marker.time, w), kExportStripTop + top, 1.5, height), exportStripMarkerColor(marker.kind));
    }
    // An In point left of the window starts the selection at the strip's edge; one right of it
    // draws no selection.
    const double a = std::max(xPosition(m_in, w), 0.0);
    const double b = xPosition(m_out, w);
    if (a <= w) {
        const QRectF selection(a, kExportStripTop, std::max(std::min(b, w) - a, 1.0), h);
        p.fillRect(selection, Palette::withOpacity(Palette::accent(), 0.22));
        p.fillRect(QRectF(selection.left(), selection.top(), selection.width(), 2), Palette::accent());
        p.fillRect(QRectF(selection.left(), selection.bottom() - 2, selection.width(), 2), Palette::accent());
    }
    // Ends the clip, because the handles and the playhead reach past the track above and below.
    p.restore();

    const auto handle = [&](double time, const QColor& color) {
        if (time < lower || time > upper)
            return;
        const QRectF rect(xPosition(time, w) - m_handleWidth / 2.0, kExportStripTop - 4, m_handleWidth, h + 8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(rect, 3, 3);
        p.fillRect(QRectF(rect.center().x() - 0.75, rect.center().y() - 9, 1.5, 18),
                   Palette::withOpacity(Palette::white(), 0.8));
    };
    // Painting order decides what lies on top where they meet: Out over In, and the playhead over
    // both.
    handle(m_in, Palette::green());
    handle(m_out, Palette::red());
    if (m_playhead >= lower && m_playhead <= upper) {
        const double x = xPosition(m_playhead, w);
        p.fillRect(QRectF(x - 1, kExportStripTop - 5, 2, h + 10), Palette::white());
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white());
        p.drawEllipse(QPointF(x, kExportStripTop - 5 - 4), 4.5, 4.5);
    }
}

}  // namespace corvallet
