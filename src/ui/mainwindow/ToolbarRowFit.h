#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QWidget;

namespace corvallet {

class Popover;
class RowOverflow;
class ToolbarIconButton;
class ToolbarSilentAudioChip;

// Keeps the toolbar row's controls whole on a narrow window: when the row's
// items at their least width would not fit it, the silence chip first gives
// up its words (it keeps its symbol and duration); where that is not enough
// (a small screen, a desktop scaled to 200 %), the items named to give way
// leave the row one by one, in their order, for the row's overflow button,
// whose panel holds them as they were, one under another so it stands on a
// screen as narrow as the row (as Qt's toolbars move what they cannot hold
// into their extension). An item may stand in a group of the row (the
// buttons beside Stop): it leaves that group's row and comes back to its
// place there. Record, Note and Stop are never squeezed and
// never leave the row. An item of the row with an overflow of its own (the
// bottom bar's indicators) stands whole while the items named to give way can
// still leave. Watches the row's size and layout; deciding starts
// from the row as it is with every item in it, so it never goes back and
// forth.
class ToolbarRowFit : public QObject {
public:
    // `givingWay`: items of `layout`, or of a box layout of one of its items,
    // in the order they leave the row; the overflow button stands before
    // `overflowBefore` (an item of `layout`; at the row's end without one)
    // and is named `overflowName` (the bottom bar's is a row like this one);
    // the button's object name is `objectName`, its panel's that and "Panel".
    ToolbarRowFit(QWidget* row, QHBoxLayout* layout, ToolbarSilentAudioChip* chip,
                  const QList<QWidget*>& givingWay = {}, QWidget* overflowBefore = nullptr,
                  const QString& overflowName = QStringLiteral("More of the toolbar"),
                  const QString& objectName = QStringLiteral("toolbarOverflow"));

    ToolbarIconButton* overflowButton() const { return m_overflow; }
    Popover* overflowPanel() const;
    // The items that left the row for the overflow panel, in row order.
    QList<QWidget*> overflowed() const;
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> widget;
        QBoxLayout* home = nullptr;  // the row's layout or a group's in it
        int index = 0;               // in `home` with every item in it
        int order = 0;               // along the row, with every item in it
        bool away = false;
    };
    void fit();
    int leastWidth(const Item& item) const;
    void leave(Item& item);
    void comeBack(Item& item);

    QWidget* m_row;
    QHBoxLayout* m_layout;
    QPointer<ToolbarSilentAudioChip> m_chip;
    QList<Item> m_items;
    ToolbarIconButton* m_overflow = nullptr;
    RowOverflow* m_away = nullptr;
    bool m_fitting = false;
};

}  // namespace corvallet
