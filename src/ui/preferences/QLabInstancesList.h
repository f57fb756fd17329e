#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace corvallet {

class LinkSettingsCard;
class QLabManager;

// The further QLab computers of a show under the main QLab card: one card
// each (name, address, port, passcode, its own switch) with a button that
// removes it, and a button that adds one while fewer than four QLab links
// exist. A new computer is not connected until its address is entered; the
// reply port stays the main link's, shared by all.
class QLabInstancesList : public QWidget {
    Q_OBJECT

public:
    explicit QLabInstancesList(QLabManager* mainLink, QWidget* parent = nullptr);

    QPushButton* addButton() const { return m_add; }
    // The card of the extra instance at `index` (0 is the first extra one), or none.
    LinkSettingsCard* instanceCard(int index) const;
    QPushButton* removeButton(int index) const;
    int count() const { return int(m_cards.size()); }

private:
    void rebuild();

    QPointer<QLabManager> m_main;
    QVBoxLayout* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QList<LinkSettingsCard*> m_cards;
    QList<QPushButton*> m_removes;
};

}  // namespace corvallet
