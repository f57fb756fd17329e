/*
 * Draws a crop box over a dimmed picture and turns pointer and key input into a new centre for
 * that box. Drags go through dragChanged, arrow keys through nudge and double clicks through
 * recentre; all three end in change, which stores the centre, repaints and emits centreChanged.
 * The geometry comes from boxRect, read by both painting and dragging, so the box on screen and
 * the drag arithmetic agree. The plain setters emit nothing, so an owner can push values back
 * without starting a loop.
 */
#include "ui/preferences/ZoomFramingPad.h"

#include "ui/kit/Palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

ZoomFramingPad::ZoomFramingPad(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("zoomFramingPad"));
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Drag to pan and tilt the recorded crop. Double-click to re-centre."));
    updateSize();
}

void ZoomFramingPad::setZoom(double zoom)
{
    m_zoom = zoom;
    update();
}

void ZoomFramingPad::setCentre(double centerX, double centerY)
{
    m_centerX = centerX;
    m_centerY = centerY;
    update();
}

void ZoomFramingPad::setAspect(double aspect)
{
    m_aspect = aspect;
    updateSize();
}

void ZoomFramingPad::setPadWidth(double width)
{
    m_padWidth = width;
    updateSize();
}

void ZoomFramingPad::setPreview(const QImage& image)
{
    m_preview = image;
    update();
}

QSizeF ZoomFramingPad::padSize() const
{
    // The floor of 0.2 keeps the divisor above zero, and a non-finite aspect falls back to 16:9. A
    // width of 320 gives a height of 180 at 16:9 and never more than 1600.
    const double aspect = std::isfinite(m_aspect) ? std::max(m_aspect, 0.2) : 16.0 / 9.0;
    return {m_padWidth, m_padWidth / aspect};
}

QRectF ZoomFramingPad::boxRect() const
{
    const QSizeF pad = padSize();
    // Below 1 the box would outgrow the pad, so the zoom is floored there; NaN or infinity shows
    // the full frame.
    const double z = std::isfinite(m_zoom) ? std::max(m_zoom, 1.0) : 1.0;
    const double bw = pad.width() / z;
    const double bh = pad.height() / z;
    // The centre is a position within the box's free travel, not a point on the pad: 0 puts the
    // box against the left or top edge, 1 against the right or bottom. For a 320 wide pad at zoom
    // 2 and centre 0.5, bw is 160, bx is 80 + 160 × 0.5 = 160, and the box spans 80 to 240.
    const double bx = bw / 2 + (pad.width() - bw) * m_centerX;
    const double by = bh / 2 + (pad.height() - bh) * m_centerY;
    return {bx - bw / 2, by - bh / 2, bw, bh};
}

QSize ZoomFramingPad::sizeHint() const
{
    return padSize().toSize();
}

void ZoomFramingPad::updateSize()
{
    // The fixed size follows aspect and width, so changing either can move the surrounding layout.
    setFixedSize(padSize().toSize());
    update();
}

void ZoomFramingPad::change(double centerX, double centerY)
{
    // Input that leaves the centre where it is, such as an arrow key pressed at the edge, emits
    // nothing.
    if (centerX == m_centerX && centerY == m_centerY)
        return;
    m_centerX = centerX;
    m_centerY = centerY;
    update();
    emit centreChanged(centerX, centerY);
}

void ZoomFramingPad::dragChanged(QPointF translation)
{
    const QSizeF pad = padSize();
    const QRectF box = boxRect();
    // The start stays fixed for the whole drag, so the box follows the
    // pointer without drift wherever the drag began.
    if (!m_dragStart)
        m_dragStart = box.center();
    // The inverse of boxRect. At width 320 and zoom 2, a start at 160 moved by 40 gives (200 - 80)
    // / 160 = 0.75. At zoom 1 the free travel is 0, and the floor of 1 avoids dividing by it.
    const double x = (m_dragStart->x() + translation.x() - box.width() / 2) / std::max(pad.width() - box.width(), 1.0);
    const double y = (m_dragStart->y() + translation.y() - box.height() / 2) / std::max(pad.height() - box.height(), 1.0);
    change(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

void ZoomFramingPad::recentre()
{
    change(0.5, 0.5);
}

bool ZoomFramingPad::nudge(int key)
{
    constexpr double kStep = 0.02;
    double x = m_centerX;
    double y = m_centerY;
    switch (key) {
    case Qt::Key_Left: x -= kStep; break;
    case Qt::Key_Right: x += kStep; break;
    case Qt::Key_Up: y -= kStep; break;
    case Qt::Key_Down: y += kStep; break;
    default: return false;
    }
    // A press at the edge still counts as handled, so the key isn't passed on although the centre
    // stays.
    change(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
    return true;
}

void ZoomFramingPad::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    m_pressPoint = event->position();
    // The drag starts at once; the centre changes with the first move.
    m_dragStart = boxRect().center();
}

void ZoomFramingPad::mouseMoveEvent(QMouseEvent* event)
{
    // The second press of a double click leaves no drag start, so moves made while it is held
    // don't pull the box off centre again.
    if (!(event->buttons() & Qt::LeftButton) || !m_dragStart)
        return QWidget::mouseMoveEvent(event);
    dragChanged(event->position() - m_pressPoint);
}

void ZoomFramingPad::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragEnded();
    QWidget::mouseReleaseEvent(event);
}

void ZoomFramingPad::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    dragEnded();
    recentre();
}

void ZoomFramingPad::keyPressEvent(QKeyEvent* event)
{
    if (!nudge(event->key()))
        QWidget::keyPressEvent(event);
}

void ZoomFramingPad::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ZoomFramingPad::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void ZoomFramingPad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pad(QPointF(0, 0), padSize());
    QPainterPath rounded;
    rounded.addRoundedRect(pad, 6, 6);
    painter.setClipPath(rounded);

    // The whole source, dimmed; then the crop undimmed over it.
    painter.fillRect(pad, Palette::black());
    if (!m_preview.isNull()) {
        // Scaled to cover the pad and centred; whatever overhangs is cut off by the rounded clip.
        const QSizeF filled = QSizeF(m_preview.size()).scaled(pad.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(pad.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
        painter.drawImage(target, m_preview);
        painter.fillRect(pad, Palette::withOpacity(Palette::black(), 0.45));
        painter.save();
        // Intersecting keeps the rounded corners in force while the undimmed picture is limited to
        // the box; restore then lifts the box clip for the outlines.
        painter.setClipRect(boxRect(), Qt::IntersectClip);
        painter.drawImage(target, m_preview);
        painter.restore();
    } else {
        painter.fillRect(pad, Palette::withOpacity(Palette::black(), 0.45));
    }

    // The wider dark stroke leaves a rim on both sides of the accent stroke, so the box stays
    // visible on a bright picture.
    painter.setPen(QPen(Palette::withOpacity(Palette::black(), 0.6), 4));
    painter.drawRect(boxRect());
    painter.setPen(QPen(Palette::accent(), 2));
    painter.drawRect(boxRect());

    painter.setClipping(false);
    if (hasFocus())
        painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 2));
    else
        painter.setPen(QPen(Palette::withOpacity(Palette::white(), 0.15), 1));
    painter.drawRoundedRect(pad.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace corvallet
