/*
 * A set of factories and helpers that give the preference pages one look. They keep no state: each
 * builds its widgets under the parent passed in, and the larger ones are put together from the
 * smaller, so text set through label() gets its colour from setTextColor() in one place. The
 * setEntries() pair is the exception in kind, as it updates an existing combo box and can be
 * called again and again.
 */
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceCard.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

QLabel* PreferenceWidgets::label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(font);
    // Names and messages may contain characters such as <, which QLabel would otherwise be free to
    // take for markup.
    label->setTextFormat(Qt::PlainText);
    setTextColor(label, color);
    return label;
}

void PreferenceWidgets::setTextColor(QLabel* label, const QColor& color)
{
    // Edits a copy of the label's own palette, so its other roles stay as they are. QLabel draws
    // plain text with WindowText.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* PreferenceWidgets::note(const QString& text, qreal size, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(parent);
    label->setFont(Typography::systemFont(size));
    // The converted text is HTML, so this label needs rich text where label() forbids it.
    label->setTextFormat(Qt::RichText);
    label->setText(TimecodePreferenceRules::inlineMarkdownHtml(text));
    label->setWordWrap(true);
    setTextColor(label, color);
    return label;
}

QLabel* PreferenceWidgets::caption(const QString& text, const QFont& font, int width, QWidget* parent)
{
    QLabel* result = label(text, font, Palette::secondary(), parent);
    result->setFixedWidth(width);
    result->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return result;
}

QWidget* PreferenceWidgets::title(const QString& text, const QString& symbol, const QColor& color, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QFont font = Typography::font(Typography::TextStyle::Subheadline, Typography::Weight::Semibold);
    auto* icon = new PlainLabel(box);
    // Expects a font sized in pixels: for one sized in points Qt reports a pixelSize() of -1, and
    // the icon would get no sensible box.
    const int px = SymbolIcon::boxSizeForPointSize(font.pixelSize());
    icon->setPixmap(SymbolIcon::pixmap(symbol, px, color, box->devicePixelRatioF()));
    icon->setFixedSize(px, px);
    icon->setObjectName(QStringLiteral("symbol"));
    row->addWidget(icon);
    auto* words = label(text, font, color, box);
    words->setObjectName(QStringLiteral("title"));
    row->addWidget(words);
    return box;
}

QToolButton* PreferenceWidgets::refreshButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    const int px = SymbolIcon::boxSizeForPointSize(11);
    button->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), Palette::secondary()));
    button->setIconSize(QSize(px, px));
    button->setToolTip(QStringLiteral("Refresh interface list"));
    button->setAccessibleName(QStringLiteral("Refresh interface list"));
    return button;
}

// Finds the row by value and passes its index on. The first match wins: with the values 1, 2, 2
// and 2 selected, the index is 1. A value that isn't there gives -1, which leaves the combo box
// with nothing selected.
void PreferenceWidgets::setEntries(QComboBox* combo, const QList<MenuEntry>& entries, const QVariant& selected)
{
    int index = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].value == selected) {
            index = i;
            break;
        }
    }
    setEntries(combo, entries, index);
}

void PreferenceWidgets::setEntries(QComboBox* combo, const QList<MenuEntry>& entries, int selectedIndex)
{
    // Filling the box from code must not reach its listeners as if the user had chosen something.
    const QSignalBlocker blocker(combo);
    // An unchanged list is left alone, so a frequent refresh doesn't rebuild the items. The counts
    // are compared first, which keeps the loop's index within the combo box.
    bool same = combo->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = combo->itemText(i) == entries[i].text && combo->itemData(i) == entries[i].value;
    if (!same) {
        combo->clear();
        for (const MenuEntry& entry : entries)
            combo->addItem(entry.text, entry.value);
    }
    // Has to follow the rebuild: a combo box normally selects its first item as soon as one is
    // added, so with a selectedIndex of -1 the current index is 0 here and must be set back.
    if (combo->currentIndex() != selectedIndex)
        combo->setCurrentIndex(selectedIndex);
}

PreferenceWidgets::Page PreferenceWidgets::headedPage(QWidget* tab, const QString& headline, const QString& caption)
{
    Page result = page(tab, QMargins(20, 20, 20, 20), 14, false);
    result.column->addWidget(label(headline, Typography::font(Typography::TextStyle::Headline), Palette::primary(),
                                   result.content));
    QLabel* text = label(caption, Typography::font(Typography::TextStyle::Caption), Palette::secondary(), result.content);
    text->setWordWrap(true);
    result.column->addWidget(text);
    return result;
}

PreferenceWidgets::Page PreferenceWidgets::page(QWidget* tab, const QMargins& margins, int spacing,
                                                bool verticalBarAlwaysShown)
{
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    Page page;
    page.scroll = new QScrollArea(tab);
    page.scroll->setFrameShape(QFrame::NoFrame);
    page.scroll->setWidgetResizable(true);
    // Across as well where the window is narrower than the page (a laptop at
    // 200 %): with no bar, its right part was out of a mouse's reach.
    page.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Otherwise Qt's default holds and the bar appears only when needed, which narrows the rows at
    // that moment.
    if (verticalBarAlwaysShown)
        page.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    page.scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(page.scroll);

    page.content = new QWidget;
    page.content->setAutoFillBackground(false);
    page.column = new QVBoxLayout(page.content);
    page.column->setContentsMargins(margins);
    page.column->setSpacing(spacing);
    // Keeps a short page's rows together at the top instead of spreading them over the height.
    page.column->setAlignment(Qt::AlignTop);
    return page;
}

// The caller adds its rows to the layout returned through `rows`, which is written unconditionally
// and so must not be null. An empty title adds no label, leaving just the card.
QWidget* PreferenceWidgets::group(const QString& title, int spacing, QWidget* parent, QVBoxLayout** rows)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!title.isEmpty())
        column->addWidget(label(title, Typography::font(Typography::TextStyle::Headline), Palette::primary(), box));
    auto* card = new PreferenceCard(8, spacing, box);
    column->addWidget(card);
    *rows = card->column();
    return box;
}

// Takes over the label passed in: it becomes a child of the line, is deleted with it, and loses
// its previous font and colour. The caller can keep the pointer to change the text later.
QWidget* PreferenceWidgets::symbolLine(const QString& symbol, const QColor& color, QLabel* text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new PlainLabel(line);
    icon->setPixmap(SymbolIcon::pixmap(symbol, SymbolIcon::boxSizeForPointSize(13), color, line->devicePixelRatioF()));
    // Top alignment keeps the symbol beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    text->setParent(line);
    text->setFont(Typography::font(Typography::TextStyle::Callout));
    text->setWordWrap(true);
    setTextColor(text, color);
    row->addWidget(text, 1);
    return line;
}

}  // namespace corvallet
