/*
 * Shows a label and a symbol in one colour as a fixed-size capsule, leaving both its measuring and
 * its painting to ToolbarChipPainter.
 */
#include "StatusChip.h"

#include "ToolbarChipPainter.h"

#include <QPainter>

namespace corvallet {

StatusChip::StatusChip(const QString& label, const QColor& colour, const QString& symbol, QWidget* parent)
    : QWidget(parent), m_label(label), m_colour(colour), m_symbol(symbol)
{
    // Clicks on the chip go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusChip::sizeHint() const
{
    return ToolbarChipPainter::statusChipSize(m_label);
}

void StatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ToolbarChipPainter::statusChip(painter, QRectF(rect()), m_label, m_symbol, m_colour);
}

}  // namespace corvallet
