/*
 * Paints a dot centred in a widget of fixed size, which is resized when a glow is set so that the
 * glow has room and is not clipped.
 */
#include "ui/preferences/StatusDot.h"

#include "ui/kit/Palette.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace corvallet {

StatusDot::StatusDot(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter), m_color(Palette::secondary())
{
    setFixedSize(sizeHint());
}

void StatusDot::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void StatusDot::setGlow(qreal opacity, qreal radius)
{
    m_glowOpacity = opacity;
    m_glowRadius = radius;
    setFixedSize(sizeHint());
    update();
}

QSize StatusDot::sizeHint() const
{
    // The radius is rounded up and added on both sides: a diameter of 8 with a glow radius of 2.5
    // gives 8 + 2 * 3 = 14.
    const int side = m_diameter + 2 * static_cast<int>(std::ceil(m_glowRadius));
    return {side, side};
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    if (m_glowRadius > 0 && m_glowOpacity > 0) {
        const qreal outer = m_diameter / 2.0 + m_glowRadius;
        QRadialGradient glow(centre, outer);
        glow.setColorAt(0, Palette::withOpacity(m_color, m_glowOpacity));
        // This stop falls on the rim of the dot, for the same numbers at 4 / 6.5, about 0.62. The
        // solid dot is painted last and covers the part inside it.
        glow.setColorAt(m_diameter / 2.0 / outer, Palette::withOpacity(m_color, m_glowOpacity * 0.6));
        glow.setColorAt(1, Palette::withOpacity(m_color, 0));
        painter.setBrush(glow);
        painter.drawEllipse(centre, outer, outer);
    }
    painter.setBrush(m_color);
    painter.drawEllipse(centre, m_diameter / 2.0, m_diameter / 2.0);
}

}  // namespace corvallet
