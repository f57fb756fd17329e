/*
 * Lays out a list of shortcut groups as cards in a scrolling page: a header card with the title
 * and the focus rule, then a card per group with its keys on the left and actions on the right.
 * The text comes from defaultGroups() unless the caller passes its own groups, and it is display
 * data only, with nothing bound to a key here. Everything is built once in the constructor, which
 * also records the group cards for groupCards(). Later changes to a group list therefore don't
 * reach a tab that already exists.
 */
#include "ui/preferences/ShortcutsPreferencesTab.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. The constructor uses it as its default argument. Each entry pairs a key text with
// its action, and cards and rows appear in exactly the order written here. A shortcut that changes
// where it is bound has to be changed here by hand as well.
const QList<ShortcutsPreferencesTab::Group>& ShortcutsPreferencesTab::defaultGroups()
{
    static const QList<Group> groups{
        {QStringLiteral("Playback"),
         {{QStringLiteral("Space"), QStringLiteral("Play / pause")},
          {QStringLiteral("Shift+Space"),
           QStringLiteral("Jump back to where you last pressed play, then play. Works whatever has focus")},
          {QStringLiteral("\u2190 / \u2192"), QStringLiteral("Jump back / forward 5 seconds")},
          {QStringLiteral("< / >"), QStringLiteral("Previous / next lighting cue")},
          {QStringLiteral(", / ."), QStringLiteral("Step one frame back / forward")},
          {QStringLiteral("[ / ]"), QStringLiteral("Previous / next note")},
          {QStringLiteral("- / ="), QStringLiteral("Zoom timeline out / in")},
          {QStringLiteral("I / O"), QStringLiteral("Set loop in / out point")},
          {QStringLiteral("X"), QStringLiteral("Stop loop")},
          {QStringLiteral("M"), QStringLiteral("Drop a named marker (shows in Events)")}}},
        {QStringLiteral("Live & recording"),
         {{QStringLiteral("N"), QStringLiteral("Add a note")},
          {QStringLiteral("Shift+Ctrl+D"), QStringLiteral("Show / hide Stage Display (extended display only)")}}},
        {QStringLiteral("Layout editor"),
         {{QStringLiteral("Arrow keys"), QStringLiteral("Nudge the selected widget")},
          {QStringLiteral("Shift + Arrows"), QStringLiteral("Nudge 10 times as far")},
          {QStringLiteral("Ctrl+Backspace"), QStringLiteral("Delete the selected widget")}}},
        {QStringLiteral("Menu"),
         {{QStringLiteral("Ctrl+N"), QStringLiteral("New project")},
          {QStringLiteral("Ctrl+O"), QStringLiteral("Open project")},
          {QStringLiteral("Shift+Ctrl+O"), QStringLiteral("Open recording")},
          {QStringLiteral("Ctrl+S / Shift+Ctrl+S"), QStringLiteral("Save / Save As")},
          {QStringLiteral("Alt+Ctrl+,"), QStringLiteral("Project settings")},
          {QStringLiteral("Shift+Ctrl+B"), QStringLiteral("Show Bible")},
          {QStringLiteral("Ctrl+E"), QStringLiteral("Export recording")},
          {QStringLiteral("Alt+Ctrl+E"), QStringLiteral("Export session summary (Playback)")},
          {QStringLiteral("Shift+Ctrl+E"), QStringLiteral("Export still (Playback)")},
          {QStringLiteral("Ctrl+?"), QStringLiteral("Help")}}},
    };
    return groups;
}

// The focus rule shown in the header card. It names Shift+Space as the one exception, which the
// Playback entry for that key also says, so the two texts have to agree.
QString ShortcutsPreferencesTab::rule()
{
    return QStringLiteral("Playback and editor shortcuts require the relevant view to have focus, except Shift+Space, "
                          "which works anywhere on Playback or Director. Menu shortcuts work anywhere.");
}

// With an empty list only the header card is shown, and a group without items still gets a card
// with its title.
ShortcutsPreferencesTab::ShortcutsPreferencesTab(QList<Group> groups, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShortcutsPreferencesTab"));
    // The page helper supplies the three parts used below: the content widget that parents the
    // cards, the column that stacks them, and the scroll area that receives the content at the
    // end.
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;

    auto* header = new PreferenceCard(12, 6, content);
    header->column()->addWidget(
        PreferenceWidgets::label(QStringLiteral("Keyboard Shortcuts"), Typography::systemFont(14, Typography::Weight::Semibold),
             Palette::primary(), header));
    QLabel* ruleLabel = PreferenceWidgets::label(rule(), Typography::systemFont(12), Palette::secondary(), header);
    ruleLabel->setWordWrap(true);
    header->column()->addWidget(ruleLabel);
    column->addWidget(header);

    // The key column is one fixed width, so every action in a card starts
    // at the same place.
    constexpr int kKeyWidth = 130;
    for (const Group& group : groups) {
        auto* card = new PreferenceCard(12, 8, content);
        // All group cards share this object name, as all keys and all actions share theirs, so a
        // search by name returns the whole set rather than one widget.
        card->setObjectName(QStringLiteral("shortcutGroup"));
        QFont titleFont = Typography::systemFont(10, Typography::Weight::Bold);
        // The spacing is absolute, 0.6 of a pixel between letters, and does not scale with the
        // font size. It has to be set before the font is handed to the label.
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        card->column()->addWidget(PreferenceWidgets::label(group.title.toUpper(), titleFont, Palette::secondary(), card));
        auto* rows = new QGridLayout;
        rows->setHorizontalSpacing(12);
        rows->setVerticalSpacing(8);
        // The grid column gets the same width as the key labels. Column 1 alone has a stretch, so
        // it takes all the remaining width and the actions wrap within it.
        rows->setColumnMinimumWidth(0, kKeyWidth);
        rows->setColumnStretch(1, 1);
        // Counts rows within this card only. Key and action share a grid row, so whichever wraps
        // to more lines sets the height and the next pair starts below both.
        int row = 0;
        for (const Item& item : group.items) {
            QLabel* key = PreferenceWidgets::label(item.key, Typography::monospacedFont(11, Typography::Weight::Semibold),
                                   Palette::primary(), card);
            key->setObjectName(QStringLiteral("shortcutKey"));
            key->setFixedWidth(kKeyWidth);
            // "Ctrl+S / Shift+Ctrl+S" is wider than the column: it wraps.
            key->setWordWrap(true);
            QLabel* action = PreferenceWidgets::label(item.action, Typography::systemFont(12), Palette::secondary(), card);
            action->setObjectName(QStringLiteral("shortcutAction"));
            action->setWordWrap(true);
            // The description fills its cell: an aligned wrapped label would
            // get one line's height whatever its width.
            rows->addWidget(key, row, 0, Qt::AlignLeft | Qt::AlignTop);
            rows->addWidget(action, row, 1);
            ++row;
        }
        card->column()->addLayout(rows);
        column->addWidget(card);
        // Only group cards are recorded; the header was added to the column without being listed.
        m_groupCards.append(card);
    }
    // The scroll area takes ownership of the content widget, and with it of the cards. This comes
    // last, when the column is already filled.
    page.scroll->setWidget(content);
}

}  // namespace corvallet
