/*
 * Arranges items in wrapping rows, either at their own widths or in equal cells. Measuring and
 * placing share one routine, arrange, so the height reported for a width matches the rows later
 * laid out at it. The cell width is worked out afresh from the available width on each pass, and 0
 * stands for no cells. The layout owns its items and deletes those still in it when destroyed.
 */
#include "ui/kit/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace corvallet {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::setAdaptiveColumns(int minimum, int maximum)
{
    m_minColumn = std::max(0, minimum);
    // Keeps the maximum from falling below the minimum, which std::clamp in columnWidth requires.
    m_maxColumn = std::max(m_minColumn, maximum);
    invalidate();
}

int FlowLayout::columnCount(int width) const
{
    if (m_minColumn <= 0)
        return 0;
    // n columns need n minimums and n - 1 gaps, so one gap is added to the width before dividing:
    // 320 wide with minimum 100 and gap 6 gives 326 / 106 = 3. A narrower width still gets one
    // column.
    return std::max(1, (width + m_hSpacing) / (m_minColumn + m_hSpacing));
}

int FlowLayout::columnWidth(int width) const
{
    const int columns = columnCount(width);
    if (columns == 0)
        return 0;
    const int even = (width - (columns - 1) * m_hSpacing) / columns;
    // Those 3 columns share 320 - 12 = 308, or 102 each. A width under the minimum still yields
    // the minimum, so the cell then overhangs.
    return std::clamp(even, m_minColumn, m_maxColumn);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    if (m_minColumn > 0)
        size.setWidth(std::max(size.width(), m_minColumn));
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything: the width a parent offers first.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_hSpacing : 0) + std::max(hint.width(), m_minColumn);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int cell = columnWidth(area.width());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    int used = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int slot = cell > 0 ? cell : hint.width();
        // The first item of a row never wraps, so one wider than the area overhangs instead of
        // leaving an empty row above it.
        if (x > area.x() && x + slot > area.x() + area.width()) {
            x = area.x();
            y += rowHeight + m_vSpacing;
            rowHeight = 0;
        }
        if (apply) {
            const int width = std::min(hint.width(), slot);
            // An item wider than its cell is narrowed to it; a 70 wide one in a 102 cell starts 16
            // in.
            item->setGeometry(QRect(QPoint(x + (slot - width) / 2, y), QSize(width, hint.height())));
        }
        x += slot + m_hSpacing;
        rowHeight = std::max(rowHeight, hint.height());
        // Taken before any further wrap, so no spacing is counted below the last row, and no shown
        // items means margins alone.
        used = y + rowHeight - area.y();
    }
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}

}  // namespace corvallet
