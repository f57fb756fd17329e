#pragma once

#include "ui/preferences/TimecodePreferenceRules.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QString>
#include <QVariant>

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace corvallet {

// Small builders shared by the preference cards: labels in the card's type
// and colours, the title of a card, wrapping notes and menus that keep an
// open pop-up alive when nothing changed.
class PreferenceWidgets {
public:
    static QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    static void setTextColor(QLabel* label, const QColor& color);
    // A wrapping note; **bold** and `code` are shown as such.
    static QLabel* note(const QString& text, qreal size, const QColor& color, QWidget* parent = nullptr);
    // A caption of a fixed width, leading.
    static QLabel* caption(const QString& text, const QFont& font, int width, QWidget* parent = nullptr);
    // A card title: symbol and text in the subheadline style, semibold.
    static QWidget* title(const QString& text, const QString& symbol, const QColor& color, QWidget* parent = nullptr);
    // The plain refresh button of the interface menus.
    static QToolButton* refreshButton(QWidget* parent = nullptr);
    // Shows `entries` (rebuilt only when they changed) and selects the entry
    // whose value is `selected`, or nothing. Emits no signal.
    static void setEntries(QComboBox* combo, const QList<MenuEntry>& entries, const QVariant& selected);
    static void setEntries(QComboBox* combo, const QList<MenuEntry>& entries, int selectedIndex);

    // The scrolling page of a tab: a frameless scroll area filling `tab`, and
    // a transparent page whose column lays the sections out from the top. The
    // tab hands `content` to the scroll area once it is filled.
    struct Page {
        QScrollArea* scroll = nullptr;
        QWidget* content = nullptr;
        QVBoxLayout* column = nullptr;
    };
    static Page page(QWidget* tab, const QMargins& margins, int spacing, bool verticalBarAlwaysShown);
    // The page of a tab of cards: a headline and a wrapping caption above the
    // cards, which are added to `column`.
    static Page headedPage(QWidget* tab, const QString& headline, const QString& caption);
    // A group box: its title (headline; none when empty) above a card with an
    // inner margin of 8; `rows` receives the card's column.
    static QWidget* group(const QString& title, int spacing, QWidget* parent, QVBoxLayout** rows);
    // A symbol and a text in one colour, in the callout font (error lines).
    static QWidget* symbolLine(const QString& symbol, const QColor& color, QLabel* text, QWidget* parent);
};

}  // namespace corvallet
