/*
 * Paints a filled circle over its own rectangle and shows or hides itself by what a callback
 * answers, at construction and on each refresh().
 */
#include "ui/kit/NewTabDot.h"

#include "ui/kit/Palette.h"

#include <QPainter>

namespace corvallet {

NewTabDot::NewTabDot(std::function<bool()> hasNew, QWidget* parent) : QWidget(parent), m_hasNew(std::move(hasNew))
{
    setAccessibleName(QStringLiteral("Has new settings"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void NewTabDot::refresh()
{
    setVisible(m_hasNew && m_hasNew());
}

void NewTabDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::accentBlue());
    // The quarter-point inset keeps the smoothed edge inside the widget: 7 points give a 6.5-point
    // circle.
    painter.drawEllipse(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
}

}  // namespace corvallet
