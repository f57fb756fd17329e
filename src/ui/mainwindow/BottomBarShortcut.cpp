/*
 * Draws a small flat button, a symbol followed by a caption, on top of QAbstractButton, which
 * supplies the click handling and the pressed state. The caption is kept as the button's text, and
 * sizeHint and paintEvent both read it and the two shared constants, so measuring and drawing stay
 * in step.
 */
#include "ui/mainwindow/BottomBarShortcut.h"
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kBottomBarShortcutSymbol = 11;
constexpr int kBottomBarShortcutGap = 4;
}  // namespace

BottomBarShortcut::BottomBarShortcut(const QString& symbol, const QString& caption, const QString& toolTip,
                                     QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(caption);
    setToolTip(plainToolTip(toolTip));
    setAccessibleName(caption);
    setFont(Typography::systemFont(10, Typography::Weight::Medium));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

QSize BottomBarShortcut::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A caption 40 wide and 13 high gives 11 + 4 + 40 + 2 = 57 by 13 + 4 = 17.
    return {kBottomBarShortcutSymbol + kBottomBarShortcutGap + metrics.horizontalAdvance(text()) + 2,
            std::max(metrics.height(), kBottomBarShortcutSymbol) + 4};
}

void BottomBarShortcut::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = Palette::white62();
    if (isDown())
        colour = Palette::withOpacity(Palette::white(), 0.4);
    // Centred vertically: at height 17 the symbol starts at 3.
    const QRectF symbolRect(0, (height() - kBottomBarShortcutSymbol) / 2.0, kBottomBarShortcutSymbol,
                            kBottomBarShortcutSymbol);
    SymbolIcon::paint(painter, symbolRect, m_symbol, colour);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kBottomBarShortcutSymbol + kBottomBarShortcutGap, 0, 0, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace corvallet
