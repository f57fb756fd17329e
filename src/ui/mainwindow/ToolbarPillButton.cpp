/*
 * Draws a capsule button with a symbol and text, and computes a size that matches that drawing.
 * sizeHint and paintEvent use the same padding, symbol size and gap, so a change to the
 * arrangement must be made in both.
 */
#include "ToolbarPillButton.h"

#include "ToolbarChipPainter.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kPillPadX = 10;
constexpr int kPillPadY = 5;
constexpr int kPillSymbol = 14;
constexpr int kPillGap = 5;
}  // namespace

ToolbarPillButton::ToolbarPillButton(const QString& text, const QString& symbol, const QColor& foreground,
                                     const QColor& fill, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_foreground(foreground), m_fill(fill)
{
    setText(text);
    setFont(Typography::systemFont(12, Typography::Weight::Semibold));
    setCursor(Qt::PointingHandCursor);
    // Clicking the pill does not take keyboard focus from the widget that has it, and Tab skips
    // the pill.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToolbarPillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The fixed parts add up to 10 + 14 + 5 + 10 = 39 pixels beside the text.
    const int width = kPillPadX + kPillSymbol + kPillGap + metrics.horizontalAdvance(text()) + kPillPadX;
    const int height = std::max(kPillSymbol, metrics.height()) + 2 * kPillPadY;
    return {width, height};
}

void ToolbarPillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_fill;
    // While pressed the fill is more opaque: an alpha of 0.15 becomes about 0.24. The cap keeps it
    // in the valid range.
    if (isDown())
        fill.setAlphaF(std::min(1.0, fill.alphaF() * 1.6));
    ToolbarChipPainter::capsule(painter, QRectF(rect()), fill);
    const QRectF symbolRect(kPillPadX, (height() - kPillSymbol) / 2.0, kPillSymbol, kPillSymbol);
    SymbolIcon::paint(painter, symbolRect, m_symbol, m_foreground);
    painter.setFont(font());
    painter.setPen(m_foreground);
    // The symbol ends at x = 24, so the text starts at 29 and stops 10 short of the right edge.
    const QRectF textRect(symbolRect.right() + kPillGap, 0, width() - symbolRect.right() - kPillGap - kPillPadX,
                          height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

}  // namespace corvallet
