/*
 * Lays out a long list as plain numbers and keeps real widgets only for the stretch around the
 * viewport. setRows turns keys and heights into parallel lists plus a key-to-index hash; fill then
 * reads the scroll position, finds the first nearby row by binary search, makes what is missing
 * and drops what is far. Scrolling, resizing, setRows and a scrollTo that finds its key all run
 * fill. Spacing and the top margin go into the offsets while setRows runs, so set them before it.
 */
#include "ui/cuepanels/CueListRowPool.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace corvallet {

CueListRowPool::CueListRowPool(QWidget* parent) : QScrollArea(parent), m_container(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    m_container->setAutoFillBackground(false);
    setWidget(m_container);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
}

void CueListRowPool::setSpacing(int spacing)
{
    m_spacing = spacing;
}

void CueListRowPool::setRowMargins(const QMargins& margins)
{
    m_margins = margins;
}

void CueListRowPool::setEmptyView(QWidget* view)
{
    delete m_empty;
    m_empty = view;
    if (view) {
        view->setParent(viewport());
        view->setGeometry(viewport()->rect());
        view->setVisible(m_keys.isEmpty());
    }
}

int CueListRowPool::contentHeight() const
{
    if (m_keys.isEmpty())
        return 0;
    // The last row adds no spacing below itself. With margins of 8 above and below, spacing 4 and
    // two rows of 30, the tops are 8 and 42 and the result is 42 + 30 + 8 = 80.
    return m_tops.last() + m_heights.last() + m_margins.bottom();
}

std::optional<int> CueListRowPool::rowTop(const QString& key) const
{
    const int index = indexOf(key);
    if (index < 0)
        return std::nullopt;
    return m_tops.at(index);
}

QWidget* CueListRowPool::rowAt(int index) const
{
    return index >= 0 && index < m_keys.size() ? m_rows.value(m_keys.at(index)) : nullptr;
}

void CueListRowPool::setRows(const QStringList& keys, const QList<int>& heights, Factory make, Updater update)
{
    m_make = std::move(make);
    m_update = std::move(update);
    m_keys.clear();
    m_index.clear();
    m_heights.clear();
    m_tops.clear();
    int y = m_margins.top();
    for (int i = 0; i < keys.size(); ++i) {
        // Heights are read by position in the given list, not the deduplicated one: keys a, a, b
        // with heights 10, 20, 30 give b index 1 and height 30.
        if (m_index.contains(keys.at(i)))
            continue;
        m_index.insert(keys.at(i), int(m_keys.size()));
        m_keys.append(keys.at(i));
        const int height = std::max(0, i < heights.size() ? heights.at(i) : 0);
        m_heights.append(height);
        m_tops.append(y);
        y += height + m_spacing;
    }
    // Rows of keys gone from the list go now; the others are updated in place.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!m_index.contains(it.key())) {
            dropRow(it.value());
            it = m_rows.erase(it);
        } else {
            if (m_update)
                m_update(it.value(), m_index.value(it.key()));
            ++it;
        }
    }
    if (m_empty)
        m_empty->setVisible(m_keys.isEmpty());
    m_container->resize(viewport()->width(), contentHeight());
    fill();
}

void CueListRowPool::dropRow(QWidget* row)
{
    // A row may be handling its own click (a jump that scrolls the list):
    // it goes once control is back in the event loop.
    row->hide();
    row->deleteLater();
}

int CueListRowPool::firstIndexBelow(int y) const
{
    // The first row whose bottom reaches below y.
    int low = 0;
    int high = int(m_keys.size());
    while (low < high) {
        const int mid = (low + high) / 2;
        // With tops 0, 30, 60, heights of 30 and y = 45, mid 1 ends at 60 and mid 0 at 30, so the
        // answer is 1. The result equals the row count when all rows end above y.
        if (m_tops.at(mid) + m_heights.at(mid) < y)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void CueListRowPool::fill()
{
    const int top = verticalScrollBar()->value() - overscan;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + overscan;
    const int first = firstIndexBelow(top);
    QSet<QString> near;
    const int width = std::max(0, viewport()->width() - m_margins.left() - m_margins.right());
    for (int i = first; i < m_keys.size() && m_tops.at(i) <= bottom; ++i) {
        const QString& key = m_keys.at(i);
        near.insert(key);
        QWidget* made = m_rows.value(key);
        if (!made && m_make) {
            made = m_make(i);
            made->setParent(m_container);
            m_rows.insert(key, made);
        }
        if (made) {
            made->setGeometry(m_margins.left(), m_tops.at(i), width, m_heights.at(i));
            made->show();
        }
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!near.contains(it.key())) {
            dropRow(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}

bool CueListRowPool::scrollTo(const QString& key, Anchor anchor)
{
    const auto top = rowTop(key);
    if (!top)
        return false;
    QScrollBar* bar = verticalScrollBar();
    const int height = m_heights.at(indexOf(key));
    if (anchor == Anchor::top) {
        bar->setValue(*top);
    } else if (*top < bar->value()) {
        bar->setValue(*top);
    } else if (*top + height > bar->value() + viewport()->height()) {
        // In a viewport 400 high at scroll 0, a row at 500 with height 28 moves the bar to 500 +
        // 28 - 400 = 128, just enough to show its bottom edge.
        bar->setValue(*top + height - viewport()->height());
    }
    // setValue emits valueChanged only when the value differs, so this call covers a bar that did
    // not move.
    fill();
    return true;
}

void CueListRowPool::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    m_container->resize(viewport()->width(), contentHeight());
    if (m_empty)
        m_empty->setGeometry(viewport()->rect());
    fill();
}

}  // namespace corvallet
