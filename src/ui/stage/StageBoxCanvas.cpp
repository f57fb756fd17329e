/*
 * Paints the boxes and turns pointer events into drags, while the geometry and the editing rules
 * stay behind m_editing. Each paint asks m_editing for the boxes afresh, so the host's list is the
 * only copy and an update() is enough to show a change. A drag runs from left press to left
 * release, with m_pressAt set for exactly that time. Without m_editing only the dark background is
 * drawn and the pointer does nothing.
 */
#include "ui/stage/StageBoxCanvas.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

StageBoxCanvas::StageBoxCanvas(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The look's fill flag decides the height: Expanding takes what the layout gives, while Fixed
// holds the widget to the 150 of sizeHint(). updateGeometry() makes the layout ask for the hints
// again, since they depend on the same flag.
void StageBoxCanvas::setLook(Look look)
{
    m_look = std::move(look);
    setSizePolicy(QSizePolicy::Preferred, m_look.fill ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    updateGeometry();
    update();
}

QString StageBoxCanvas::titleText() const
{
    return m_look.title
        + (m_lockHorizontal ? QStringLiteral("  (drag height)") : QStringLiteral("  (drag to draw / move / resize)"));
}

QSize StageBoxCanvas::sizeHint() const
{
    return QSize(240, m_look.fill ? 240 : 150);
}

QSize StageBoxCanvas::minimumSizeHint() const
{
    return QSize(80, m_look.fill ? 80 : 150);
}

void StageBoxCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = QSizeF(width(), height());
    QPainterPath clip;
    clip.addRoundedRect(rect(), 6, 6);
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    if (!m_editing)
        return;

    // Axis lines through world zero.
    const QPointF zero = m_editing->viewPoint(0, 0, size);
    QColor axis = Qt::white;
    axis.setAlphaF(0.12f);
    painter.setPen(QPen(axis, 1));
    painter.drawLine(QPointF(zero.x(), 0), QPointF(zero.x(), size.height()));
    painter.drawLine(QPointF(0, zero.y()), QPointF(size.width(), zero.y()));

    painter.setPen(Qt::NoPen);
    // A reference point loses the coordinate that isn't on either shown axis, so points differing
    // only in that one are drawn on top of each other.
    for (const RefPoint& point : m_look.refPoints) {
        const auto [h, v] = m_editing->axesOf(point.pos);
        const QPointF at = m_editing->viewPoint(h, v, size);
        painter.setBrush(point.color);
        painter.drawEllipse(QRectF(at.x() - 3, at.y() - 3, 6, 6));
    }

    const std::optional<QUuid> selected = m_editing->selected();
    // Later boxes cover earlier ones. A selected box in an alarm state keeps its red fill and gets
    // a white outline, so both states can be seen.
    for (const Box& box : m_editing->boxes(size)) {
        const QColor color = m_look.activeIDs.contains(box.id) ? Palette::red() : m_look.tint;
        QColor fill = color;
        fill.setAlphaF(0.15f);
        const bool isSelected = selected && *selected == box.id;
        painter.setBrush(fill);
        painter.setPen(isSelected ? QPen(Qt::white, 2) : QPen(color, 1));
        if (box.round)
            painter.drawEllipse(box.rect);
        else
            painter.drawRoundedRect(box.rect, 2, 2);
        if (isSelected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            for (const QPointF& point : box.handles)
                painter.drawEllipse(QRectF(point.x() - m_handle * 0.5, point.y() - m_handle * 0.5, m_handle, m_handle));
        }
    }

    // The title isn't to be cut by the rounded clip, and it is drawn last so that no box covers
    // it.
    painter.setClipping(false);
    painter.setFont(Typography::font(Typography::TextStyle::Caption2));
    painter.setPen(Palette::secondary());
    painter.drawText(QRectF(4, 4, size.width() - 8, size.height() - 8), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     titleText());
}

void StageBoxCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_editing)
        return;
    m_pressAt = event->position();
    // A press is passed on as a drag of zero length, so a plain click reaches the editor without
    // waiting for a move.
    m_editing->dragChanged(*m_pressAt, *m_pressAt, QSizeF(width(), height()));
    update();
}

void StageBoxCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // Moves can also arrive while another button is held; without a left press there is no start
    // point to measure from.
    if (!m_pressAt || !m_editing)
        return;
    m_editing->dragChanged(*m_pressAt, event->position(), QSizeF(width(), height()));
    update();
}

void StageBoxCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt || !m_editing)
        return;
    // Both halves of the drag state are cleared together, here and in the editor. Releasing
    // another button was ignored above, so it doesn't end the left drag.
    m_pressAt.reset();
    m_editing->dragEnded();
    update();
}

}  // namespace corvallet
