/*
 * Paints a short text centred on a capsule, with text and fill both drawn from one tint. The fixed
 * size policy holds the widget to its size hint, which is measured from the font, the text and the
 * padding. A new text therefore needs a new layout pass as well as a repaint, while a new tint
 * needs only the repaint.
 */
#include "ui/preferences/SourceChip.h"

#include "ui/kit/Palette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

SourceChip::SourceChip(const QFont& font, QMargins padding, QWidget* parent)
    : QWidget(parent), m_tint(Palette::secondary()), m_padding(padding)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SourceChip::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void SourceChip::setTint(const QColor& tint, qreal fillOpacity)
{
    if (m_tint == tint && m_fillOpacity == fillOpacity)
        return;
    m_tint = tint;
    m_fillOpacity = fillOpacity;
    update();
}

QSize SourceChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + m_padding.left() + m_padding.right(),
            metrics.height() + m_padding.top() + m_padding.bottom()};
}

void SourceChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect());
    QPainterPath capsule;
    // Half the height as the radius makes the ends semicircles: 10 for a chip 20 high.
    capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    painter.fillPath(capsule, Palette::withOpacity(m_tint, m_fillOpacity));
    painter.setPen(m_tint);
    painter.setFont(font());
    painter.drawText(shape.marginsRemoved(QMarginsF(m_padding)), Qt::AlignCenter, m_text);
}

}  // namespace corvallet
