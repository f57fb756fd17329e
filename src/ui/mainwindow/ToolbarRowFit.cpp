/*
 * Works out, when the row is resized, shown or asks for a new layout, which controls it can hold.
 * One pass sums the width the full row would need, drops the chip's words, then counts items off
 * the front of the giving-way list until the sum fits. Only then are widgets moved: leaving ones
 * come out of their layout and go to the overflow holder together, returning ones are released
 * from it and put back at their recorded place.
 */
#include "ui/mainwindow/ToolbarRowFit.h"

#include "ui/kit/Popover.h"
#include "ui/kit/RowOverflow.h"
#include "ui/mainwindow/ToolbarIconButton.h"
#include "ui/mainwindow/ToolbarSilentAudioChip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace corvallet {

ToolbarRowFit::ToolbarRowFit(QWidget* row, QHBoxLayout* layout, ToolbarSilentAudioChip* chip,
                             const QList<QWidget*>& givingWay, QWidget* overflowBefore, const QString& overflowName,
                             const QString& objectName)
    : QObject(row), m_row(row), m_layout(layout), m_chip(chip)
{
    if (!givingWay.isEmpty()) {
        m_overflow = new ToolbarIconButton(QStringLiteral("ellipsis"), overflowName, row);
        m_overflow->setObjectName(objectName);
        m_overflow->setAccessibleName(overflowName);
        // The button goes in before the places below are recorded, so those indexes already count
        // it. insertWidget appends at a negative index.
        const int at = overflowBefore ? m_layout->indexOf(overflowBefore) : -1;
        m_layout->insertWidget(at, m_overflow);
        m_away = new RowOverflow(m_overflow, objectName + QStringLiteral("Panel"), m_layout->spacing(), this);
        for (QWidget* widget : givingWay) {
            const int index = m_layout->indexOf(widget);
            if (index >= 0) {
                // The factor leaves numbers free between two row places for the members of a
                // group: a widget at row place 3 gets order 3000, one at place 1 of the group at
                // row place 4 gets 4001.
                m_items.append({widget, m_layout, index, index * 1000, false});
                continue;
            }
            // An item of a group of the row: its place in the group's row.
            for (int i = 0; i < m_layout->count(); ++i) {
                // Spacers and nested layouts have no widget here and are passed over.
                QWidget* group = m_layout->itemAt(i)->widget();
                auto* inner = group ? qobject_cast<QBoxLayout*>(group->layout()) : nullptr;
                const int at = inner ? inner->indexOf(widget) : -1;
                if (at >= 0) {
                    m_items.append({widget, inner, at, i * 1000 + at, false});
                    break;
                }
            }
        }
    }
    row->installEventFilter(this);
    // Does nothing while the row is not yet visible; the Show event then brings the first real
    // pass.
    fit();
}

QList<QWidget*> ToolbarRowFit::overflowed() const
{
    QList<const Item*> away;
    for (const Item& item : m_items)
        if (item.away && item.widget)
            away.append(&item);
    // m_items is in the order of giving way, which need not be the order along the row.
    std::sort(away.begin(), away.end(), [](const Item* a, const Item* b) { return a->order < b->order; });
    QList<QWidget*> widgets;
    for (const Item* item : away)
        widgets.append(item->widget);
    return widgets;
}

Popover* ToolbarRowFit::overflowPanel() const
{
    return m_away ? m_away->panel() : nullptr;
}

bool ToolbarRowFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        fit();
    // The row still has to handle the event itself.
    return false;
}

int ToolbarRowFit::leastWidth(const Item& item) const
{
    // As its row's layout has it (nothing for an item its owner hid), with
    // the spacing before it.
    QWidget* widget = item.widget;
    if (!widget || widget->isHidden())
        return 0;
    // A temporary item measures a widget that is in no layout at the moment, as the items away
    // are.
    return QWidgetItem(widget).minimumSize().width() + item.home->spacing();
}

void ToolbarRowFit::leave(Item& item)
{
    // fit() calls this or comeBack() for every item on every pass, so an item already in the right
    // state, or one whose widget was destroyed, must be left alone.
    if (item.away || !item.widget)
        return;
    // The panel takes it once every item's place is decided.
    item.home->removeWidget(item.widget);
    item.away = true;
}

void ToolbarRowFit::comeBack(Item& item)
{
    if (!item.away || !item.widget)
        return;
    QWidget* widget = item.widget;
    // Read before the moves, so that an item its owner hid comes back hidden.
    const bool hidden = widget->isHidden();
    m_away->release(widget);
    item.away = false;
    // The recorded index counts every item, so those of the same layout still away before this one
    // are taken off: index 5 with the items at 2 and 4 away gives 3.
    int at = item.index;
    for (const Item& other : m_items)
        if (other.away && other.home == item.home && other.index < item.index)
            --at;
    item.home->insertWidget(at, widget);
    if (!hidden)
        widget->show();
}

void ToolbarRowFit::fit()
{
    // Judged once the row is on show at the width its window gives it.
    if (m_fitting || !m_row->isVisible())
        return;
    // Moving widgets can bring new events to the filter; those arriving during the pass are
    // dropped.
    m_fitting = true;
    // What the row needs with every item in it and the chip's words shown,
    // from what it needs now.
    const bool chipShown = m_chip && m_chip->isVisibleTo(m_row);
    const int chipFull = chipShown ? m_chip->fullSizeHint().width() : 0;
    const int chipCompact = chipShown ? m_chip->compactSizeHint().width() : 0;
    // Swaps the chip's present width for its full one: a minimum of 900 with the chip at 80
    // instead of 180 gives 1000.
    int needs = m_layout->minimumSize().width() + chipFull - (chipShown ? m_chip->sizeHint().width() : 0);
    // An item that gives way on its own does so only once the others left.
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* widget = m_layout->itemAt(i)->widget();
        if (widget && !widget->isHidden() && RowOverflow::of(widget))
            needs += std::max(0, widget->sizeHint().width() - QWidgetItem(widget).minimumSize().width());
    }
    for (const Item& item : m_items)
        if (item.away)
            needs += leastWidth(item);
    // The button counts only when something leaves; the loop below adds it back with the first
    // item.
    if (m_overflow && !m_overflow->isHidden())
        needs -= m_overflow->sizeHint().width() + m_layout->spacing();
    const int room = m_row->width();

    const bool compact = needs > room;
    if (compact)
        needs -= chipFull - chipCompact;
    qsizetype leaving = 0;
    // With needs 1000, a chip going from 180 to 80 and room 900, the sum is 900 and nothing
    // leaves. With room 860, a button costing 38 and items of 50 and 60, it goes 900, 938, 888,
    // 828, so two leave. Items exist only where the button was made, so m_overflow is not null
    // here.
    while (needs > room && leaving < m_items.size()) {
        if (leaving == 0)
            needs += m_overflow->sizeHint().width() + m_layout->spacing();
        needs -= leastWidth(m_items[leaving]);
        ++leaving;
    }
    if (m_chip)
        m_chip->setCompact(compact);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (i < leaving)
            leave(m_items[i]);
        else
            comeBack(m_items[i]);
    }
    if (m_away) {
        m_away->hold(overflowed());
        m_away->setOverflowing(leaving > 0);
    }
    m_fitting = false;
}

}  // namespace corvallet
