/*
 * Builds the small styled widgets of the meter panels: text labels in three sizes, a caption with
 * a symbol, a thin line, and a routine that empties a layout for refilling. The text builders
 * share one helper for font and colour. Each builder returns a new widget without a parent, so the
 * caller owns it until a layout or parent takes it.
 */
#include "MeterPopoverStyle.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace corvallet {

namespace {
QLabel* meterPopoverLabel(const QString& text, const QFont& font, const QColor& colour)
{
    auto* label = new PlainLabel(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}
}  // namespace

QLabel* MeterPopoverStyle::title(const QString& text)
{
    return meterPopoverLabel(text, Typography::monospacedFont(12, Typography::Weight::Bold), Qt::white);
}

QLabel* MeterPopoverStyle::value(const QString& text)
{
    return meterPopoverLabel(text, Typography::monospacedFont(11), Palette::withOpacity(Qt::white, 0.9));
}

QLabel* MeterPopoverStyle::detail(const QString& text)
{
    return meterPopoverLabel(text, Typography::monospacedFont(10), Palette::secondary());
}

QWidget* MeterPopoverStyle::caption(const QString& text, const QString& symbol, const QColor& colour)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new PlainLabel;
    icon->setPixmap(SymbolIcon::pixmap(symbol, 10, colour));
    layout->addWidget(icon);
    layout->addWidget(meterPopoverLabel(text, Typography::monospacedFont(9, Typography::Weight::Semibold), colour));
    layout->addStretch();
    return row;
}

QWidget* MeterPopoverStyle::separator()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    // A plain widget paints its palette's Window colour only with auto fill on; without this the
    // line would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Palette::withOpacity(Qt::white, 0.12));
    line->setPalette(palette);
    return line;
}

void MeterPopoverStyle::clear(QLayout* layout)
{
    // takeAt hands over the item, so both the widget and the item are deleted here. widget() is
    // null for a spacer, and deleting null does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace corvallet
