/*
 * Paints a numbered disc whose colours depend on the current flag. setContent() stores the state
 * and schedules a repaint, and paintEvent() takes its colours from fillColor() and textColor().
 */
#include "ui/sections/SectionBadge.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QPainter>

namespace corvallet {

SectionBadge::SectionBadge(QWidget* parent) : QWidget(parent)
{
    setFixedSize(18, 18);
    // Mouse events go to the widget underneath, so a click on the badge still counts as a click on
    // its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SectionBadge::setContent(int number, const QColor& color, bool current)
{
    // Unchanged content schedules no repaint, so callers can set it on every refresh.
    if (number == m_number && color == m_color && current == m_current)
        return;
    m_number = number;
    m_color = color;
    m_current = current;
    update();
}

QColor SectionBadge::fillColor() const
{
    return m_current ? m_color : Palette::withOpacity(m_color, 0.18);
}

QColor SectionBadge::textColor() const
{
    return m_current ? Palette::black() : m_color;
}

void SectionBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawEllipse(rect());
    // The disc was drawn without a pen to avoid an outline; text needs one, so it is set again
    // here.
    p.setPen(textColor());
    p.setFont(Typography::monospacedFont(9, Typography::Weight::Bold));
    p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
}

}  // namespace corvallet
