/*
 * Builds the labels, rows and buttons of a settings tab with shared fonts, colours and spacing. A
 * tab starts with tabColumn(), sections and rows are nested in it, and each row is closed by
 * finishRow() after its controls are added. No state is kept here: widgets go to the parent passed
 * in, and colours are read from Palette once, when a widget is made.
 */
#include "ui/kit/SettingsTabLook.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvallet::SettingsTabLook {

namespace {

// Only the WindowText role changes, in the label's own copy of the palette; setColor() without a
// group covers the disabled state too.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(palette);
    return label;
}

}  // namespace

QVBoxLayout* tabColumn(QWidget* tab)
{
    // Installs itself as the tab's layout, so `tab` must not have one yet.
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(tabInset, tabInset, tabInset, tabInset);
    column->setSpacing(sectionSpacing);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return column;
}

QVBoxLayout* section(QBoxLayout* parent, int spacing)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    parent->addLayout(column);
    return column;
}

QLabel* sectionHeader(const QString& title, QWidget* parent)
{
    QFont font = Typography::monospacedFont(9, Typography::Weight::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    QLabel* label = secondaryLabel(title.toUpper(), font, parent);
    label->setObjectName(QStringLiteral("settingsSectionHeader"));
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = secondaryLabel(text, Typography::font(Typography::TextStyle::Caption), parent);
    label->setWordWrap(true);
    return label;
}

QLabel* footnote(const QString& text, QWidget* parent)
{
    QLabel* label = secondaryLabel(text, Typography::font(Typography::TextStyle::Caption2), parent);
    label->setWordWrap(true);
    return label;
}

QHBoxLayout* labelledRow(QBoxLayout* parent, const QString& label, QWidget* owner)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    auto* title = new PlainLabel(label, owner);
    title->setFont(Typography::font(Typography::TextStyle::Callout));
    // The fixed width lines up the controls of stacked rows: they start at 160 + 8 = 168 from the
    // row's left edge.
    title->setFixedWidth(rowLabelWidth);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(title);
    parent->addLayout(row);
    return row;
}

// The stretch takes the spare width and keeps the controls to the left; a control added after it
// would land at the right edge.
void finishRow(QHBoxLayout* row) { row->addStretch(1); }

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A plain frame line is drawn in the WindowText colour, which is why that role is set below.
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Palette::separator());
    line->setPalette(palette);
    return line;
}

QCheckBox* calloutCheckBox(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(plainButtonText(text), parent);
    box->setFont(Typography::font(Typography::TextStyle::Callout));
    return box;
}

QToolButton* symbolButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, Palette::primary()));
    // A tool button shows its icon alone by default, so the text needs the style set with it.
    if (!text.isEmpty()) {
        button->setText(plainButtonText(text));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return button;
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(plainButtonText(text), parent);
    button->setFont(Typography::font(Typography::TextStyle::Subheadline));
    // In a dialog, push buttons are auto-default and would answer Enter while focused.
    button->setAutoDefault(false);
    return button;
}

void makeProminent(QPushButton* button)
{
    QPalette prominent = button->palette();
    // The disabled group is left alone, so a disabled button keeps its usual look.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, Palette::accent());
        prominent.setColor(group, QPalette::ButtonText, Palette::white());
    }
    button->setPalette(prominent);
    button->setDefault(true);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

}  // namespace corvallet::SettingsTabLook
