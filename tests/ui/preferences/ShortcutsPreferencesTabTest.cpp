// The shortcut reference: its four group cards with their rows, titles in
// upper case, every action starting at the same place in a card.

#include "ui/preferences/ShortcutsPreferencesTab.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace ShortcutsPreferencesTabTest_cpp {

using namespace corvallet;

TEST(ShortcutsPreferencesTab, FourGroupCardsWithAlignedActions)
{
    ShortcutsPreferencesTab tab;
    tab.resize(900, 1400);
    tab.show();
    const QList<QWidget*> cards = tab.groupCards();
    ASSERT_EQ(cards.size(), 4);
    const int rows[] = {10, 2, 3, 10};
    const char* titles[] = {"PLAYBACK", "LIVE & RECORDING", "LAYOUT EDITOR", "MENU"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(titles[i]);
        const QList<QLabel*> actions = cards[i]->findChildren<QLabel*>(QStringLiteral("shortcutAction"));
        ASSERT_EQ(actions.size(), rows[i]);
        for (const QLabel* action : actions)
            EXPECT_EQ(action->x(), actions.first()->x()) << action->text().toStdString();
        bool titled = false;
        for (const QLabel* label : cards[i]->findChildren<QLabel*>())
            titled = titled || label->text() == QString::fromUtf8(titles[i]);
        EXPECT_TRUE(titled);
    }
    // The stored titles keep their case.
    EXPECT_EQ(ShortcutsPreferencesTab::defaultGroups()[1].title, QStringLiteral("Live & recording"));

    ShortcutsPreferencesTab empty(QList<ShortcutsPreferencesTab::Group>{});
    EXPECT_TRUE(empty.groupCards().isEmpty());
    bool header = false;
    for (const QLabel* label : empty.findChildren<QLabel*>())
        header = header || label->text() == QStringLiteral("Keyboard Shortcuts");
    EXPECT_TRUE(header);
}

}  // namespace ShortcutsPreferencesTabTest_cpp
