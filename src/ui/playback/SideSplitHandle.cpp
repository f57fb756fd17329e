/*
 * Turns a horizontal mouse drag into width changes through two callbacks, so the handle stores no
 * panel width beyond the one a drag started from. A press records the pointer position, moves feed
 * the total travel to dragChanged, and the release calls dragEnded, which clears that start width
 * for the next drag. Hovering only changes how strongly the strip is painted.
 */
#include "ui/playback/SideSplitHandle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

SideSplitHandle::SideSplitHandle(std::function<double()> width, std::function<void(double)> setWidth, double lower,
                                 double upper, QWidget* parent)
    : QWidget(parent), m_width(std::move(width)), m_setWidth(std::move(setWidth)), m_lower(lower), m_upper(upper)
{
    setObjectName(QStringLiteral("sideSplitHandle"));
    setFixedWidth(9);
    setCursor(Qt::SplitHCursor);
    setToolTip(QStringLiteral("Drag to resize"));
    setAttribute(Qt::WA_Hover);
}

void SideSplitHandle::dragChanged(double dx)
{
    // The start width is read once per drag, and dx is the whole travel, so steps don't add up.
    // From 300, a dx of -40 gives 340, or 320 if that is the upper bound.
    if (!m_startWidth)
        m_startWidth = m_width();
    // Lower bound first, then the upper one.
    const double width = std::min(std::max(*m_startWidth - dx, m_lower), m_upper);
    m_setWidth(width);
}

void SideSplitHandle::dragEnded()
{
    m_startWidth.reset();
}

void SideSplitHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = width() / 2.0;
    painter.fillRect(QRectF(centre - 0.5, 0, 1, height()), QColor(255, 255, 255, int((m_hovering ? 0.35 : 0.1) * 255)));
    QPainterPath grip;
    grip.addRoundedRect(QRectF(centre - 2, (height() - 48) / 2.0, 4, 48), 2, 2);
    painter.fillPath(grip, QColor(255, 255, 255, int((m_hovering ? 0.75 : 0.3) * 255)));
}

void SideSplitHandle::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void SideSplitHandle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void SideSplitHandle::mousePressEvent(QMouseEvent* event)
{
    m_pressX = event->globalPosition().x();
    event->accept();
}

void SideSplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    // Global coordinates are needed because the handle itself shifts as the panel resizes.
    const double dx = event->globalPosition().x() - m_pressX;
    // Travel under one point doesn't start a drag, but once started, a return to zero still
    // counts.
    if (!m_startWidth && std::abs(dx) < 1)
        return;
    dragChanged(dx);
}

void SideSplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    dragEnded();
    event->accept();
}

}  // namespace corvallet
