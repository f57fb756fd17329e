/*
 * Paints a thin track with a filled part on top. setProgress() stores the fraction and schedules a
 * repaint; paintEvent() gets the filled length from fillWidth().
 */
#include "ui/sections/SectionPositionBar.h"

#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvallet {

SectionPositionBar::SectionPositionBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SectionPositionBar::setProgress(double fraction, double fillOpacity)
{
    // Equal values schedule no repaint. A NaN fraction never equals itself, so it repaints each
    // time and shows the bare track.
    if (fraction == m_fraction && fillOpacity == m_fillOpacity)
        return;
    m_fraction = fraction;
    m_fillOpacity = fillOpacity;
    update();
}

double SectionPositionBar::fillWidth(double width, double fraction)
{
    if (!std::isfinite(width) || width < 0)
        width = 0;
    // A width of 200 and a fraction of 0.25 give 50. The result is not capped at the width: a
    // fraction of 1.5 gives 300, and painting is clipped at the widget's edge.
    const double fill = width * fraction;
    return std::isfinite(fill) && fill > 0 ? fill : 0;
}

void SectionPositionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, width(), height());
    // Half the height rounds the ends fully, which makes the capsule shape.
    const qreal radius = track.height() / 2;
    p.setBrush(Palette::white10());
    p.drawRoundedRect(track, radius, radius);
    const double fill = fillWidth(track.width(), m_fraction);
    if (fill > 0) {
        p.setBrush(Palette::withOpacity(Palette::white(), m_fillOpacity));
        p.drawRoundedRect(QRectF(0, 0, fill, track.height()), radius, radius);
    }
}

}  // namespace corvallet
