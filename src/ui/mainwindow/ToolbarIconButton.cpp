/*
 * Paints a symbol button with an optional count badge and leaves clicking to QAbstractButton. The
 * setters store a value and schedule a repaint; paintEvent() derives the pressed look and the
 * badge's place each time, so no layout state has to be kept in step.
 */
#include "ToolbarIconButton.h"
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kIconFrame = 30;
constexpr int kIconSymbol = 17;  // a 14-point symbol with its padding
constexpr int kIconBadgeInset = 5;
}  // namespace

ToolbarIconButton::ToolbarIconButton(const QString& symbol, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_tint(Palette::withOpacity(Palette::white(), 0.85))
{
    setToolTip(plainToolTip(toolTip));
    setCursor(Qt::PointingHandCursor);
    // A click on the toolbar leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarIconButton::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void ToolbarIconButton::setBadge(const QString& badge)
{
    // An unchanged count causes no repaint.
    if (badge == m_badge)
        return;
    m_badge = badge;
    update();
}

QSize ToolbarIconButton::sizeHint() const
{
    return {kIconFrame, kIconFrame};
}

void ToolbarIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF symbolRect((width() - kIconSymbol) / 2.0, (height() - kIconSymbol) / 2.0, kIconSymbol, kIconSymbol);
    QColor tint = m_tint;
    if (isDown())
        tint.setAlphaF(tint.alphaF() * 0.6);
    SymbolIcon::paint(painter, symbolRect, m_symbol, tint);
    if (m_badge.isEmpty())
        return;
    // The count on a red circle, pushed out over the symbol's corner.
    const QFont font = Typography::systemFont(9, Typography::Weight::Bold);
    const QFontMetrics metrics(font);
    // The larger of text height and width sets the circle, so a longer count still fits; 6 leaves
    // a margin of 3 all round.
    const qreal diameter = std::max<qreal>(metrics.height(), metrics.horizontalAdvance(m_badge)) + 6;
    const QRectF badge(symbolRect.right() - diameter / 2 + kIconBadgeInset - 2, symbolRect.top() - kIconBadgeInset,
                       diameter, diameter);
    // Pushes the badge back inside the widget, which would otherwise cut it off. In a 30 wide
    // button the symbol ends at 23.5; a diameter of 17 puts the badge at 18 to 35, so it moves
    // left by 5. Its top at 1.5 needs no shift.
    const QRectF shown = badge.intersected(QRectF(rect())).isEmpty() ? badge : badge.translated(
        std::min(0.0, width() - badge.right()), std::max(0.0, -badge.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::red());
    painter.drawEllipse(shown);
    painter.setFont(font);
    painter.setPen(Palette::white());
    painter.drawText(shown, Qt::AlignCenter, m_badge);
}

}  // namespace corvallet
