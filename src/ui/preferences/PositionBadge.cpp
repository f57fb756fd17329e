/*
 * Paints a number centred on a disc, both in one colour: the disc at 14 % opacity, the number in
 * full. The setters store a value and ask for a repaint only when it differs from the current one.
 */
#include "ui/preferences/PositionBadge.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QPainter>

namespace corvallet {

PositionBadge::PositionBadge(QWidget* parent) : QWidget(parent), m_color(Palette::secondary())
{
    setFixedSize(24, 24);
    setFont(Typography::monospacedFont(10, Typography::Weight::Bold));
}

void PositionBadge::setPosition(int number)
{
    if (m_number == number)
        return;
    m_number = number;
    setAccessibleName(QString::number(number));
    update();
}

void PositionBadge::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void PositionBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(m_color, 0.14));
    // The fixed 24 by 24 size makes this ellipse a circle.
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
}

}  // namespace corvallet
