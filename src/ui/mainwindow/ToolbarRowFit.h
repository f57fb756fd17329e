#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QHBoxLayout;
class QWidget;

namespace corvallet {

class Popover;
class ToolbarIconButton;
class ToolbarSilentAudioChip;

// Keeps the toolbar row's controls whole on a narrow window: when the row's
// items at their least width would not fit it, the silence chip first gives
// up its words (it keeps its symbol and duration); where that is not enough
// (a small screen, a desktop scaled to 200 %), the items named to give way
// leave the row one by one, in their order, for the row's overflow button,
// whose panel holds them as they were (as Qt's toolbars move what they cannot
// hold into their extension). Record, Note and Stop are never squeezed and
// never leave the row. Watches the row's size and layout; deciding starts
// from the row as it is with every item in it, so it never goes back and
// forth.
class ToolbarRowFit : public QObject {
public:
    // `givingWay`: items of `layout` in the order they leave the row; the
    // overflow button stands before `overflowBefore` (an item of `layout`).
    ToolbarRowFit(QWidget* row, QHBoxLayout* layout, ToolbarSilentAudioChip* chip,
                  const QList<QWidget*>& givingWay = {}, QWidget* overflowBefore = nullptr);

    ToolbarIconButton* overflowButton() const { return m_overflow; }
    Popover* overflowPanel() const { return m_panel; }
    // The items that left the row for the overflow panel, in row order.
    QList<QWidget*> overflowed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> widget;
        int index = 0;  // in the row's layout with every item in it
        bool away = false;
    };
    void fit();
    int leastWidth(const QWidget* widget) const;
    void leave(Item& item);
    void comeBack(Item& item);

    QWidget* m_row;
    QHBoxLayout* m_layout;
    QPointer<ToolbarSilentAudioChip> m_chip;
    QList<Item> m_items;
    ToolbarIconButton* m_overflow = nullptr;
    QWidget* m_panelContent = nullptr;
    Popover* m_panel = nullptr;
    bool m_fitting = false;
};

}  // namespace corvallet
