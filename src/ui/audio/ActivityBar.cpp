/*
 * Paints a rounded track and, over it, a tinted fill whose width comes from fillWidth(); the
 * setters ask for a repaint only when something changed.
 */
#include "ui/audio/ActivityBar.h"

#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

ActivityBar::ActivityBar(QWidget* parent) : QWidget(parent), m_tint(Palette::blue())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ActivityBar::setValue(float value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void ActivityBar::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

qreal ActivityBar::fillWidth(qreal width, float value)
{
    // Infinity counts as no value, so it shows an empty bar and not a full one.
    if (!std::isfinite(value))
        return 0;
    const float v = std::clamp(value, 0.0f, 1.0f);
    if (v == 0)
        return 0;
    // In a space 100 wide, 0.5 fills 50, while 0.01 would fill 1 and is raised to 3.
    const qreal filled = std::max(width * v, qreal(3));
    return std::isfinite(filled) ? filled : 0;
}

void ActivityBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF space = rect();
    const qreal radius = space.height() / 2;
    painter.setBrush(Palette::withOpacity(Palette::white(), 0.08));
    painter.drawRoundedRect(space, radius, radius);
    // The 3-point minimum could exceed a very narrow bar, so the fill is held to the space.
    const qreal filled = std::min(fillWidth(space.width(), m_value), space.width());
    if (filled <= 0)
        return;
    painter.setBrush(Palette::withOpacity(m_tint, 0.75));
    painter.drawRoundedRect(QRectF(space.left(), space.top(), filled, space.height()), radius, radius);
}

}  // namespace corvallet
