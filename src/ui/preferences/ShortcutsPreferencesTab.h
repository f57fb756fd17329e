#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace corvallet {

// The "Shortcuts" tab: a read-only reference of the keyboard shortcuts,
// grouped by where they work, one card per group under a header card, in a
// scroll view. The shortcuts themselves are bound by the menus and views
// that own them; this tab only lists them. Keys are written as this
// computer's keyboard names them (Ctrl for the command key, Alt for option).
class ShortcutsPreferencesTab : public QWidget {
    Q_OBJECT

public:
    struct Item {
        QString key;
        QString action;
    };
    struct Group {
        QString title;
        QList<Item> items;
    };

    static QString tabTitle() { return QStringLiteral("Shortcuts"); }
    static QString tabSymbol() { return QStringLiteral("keyboard"); }
    static const QList<Group>& defaultGroups();
    static QString rule();

    explicit ShortcutsPreferencesTab(QList<Group> groups = defaultGroups(), QWidget* parent = nullptr);

    // The group cards, in order (the header card is not one of them).
    QList<QWidget*> groupCards() const { return m_groupCards; }

private:
    QList<QWidget*> m_groupCards;
};

}  // namespace corvallet
