/*
 * Holds the flattened library rows as a plain list and replaces them with as little disturbance to
 * attached views as it can. Rows are matched by key, not by content: `setRows` trims the keys
 * shared at both ends, removes and inserts the stretch between, then refreshes the kept rows one
 * by one. Keys therefore have to stay stable for a row to survive an update.
 */
#include "ui/recordings/LibraryRowModel.h"
#include "ui/kit/PlainToolTip.h"

#include <algorithm>

namespace corvallet {

int LibraryRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryRowModel::data(const QModelIndex& index, int role) const
{
    const LibraryRow* r = row(index.row());
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole: return r->title;
    case Qt::ToolTipRole: return r->help.isEmpty() ? QVariant() : QVariant(plainToolTip(r->help));
    case KeyRole: return r->key;
    default: return {};
    }
}

// The pointer reaches into the model's own list, so it holds only until the next setRows. An index
// out of range, such as -1 from `indexOfKey`, gives null.
const LibraryRow* LibraryRowModel::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? &m_rows[index] : nullptr;
}

int LibraryRowModel::indexOfKey(const QString& key) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key)
            return int(i);
    }
    return -1;
}

void LibraryRowModel::setRows(QList<LibraryRow> rows)
{
    m_lastChange = {};
    emit rowsAboutToBeSet();
    // The common run of keys at the front and at the back stays; only the
    // stretch between is removed and inserted.
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype front = 0;
    while (front < oldCount && front < newCount && m_rows[front].key == rows[front].key)
        ++front;
    qsizetype back = 0;
    // Stopping at `front` keeps a row from being counted at both ends; with two identical lists of
    // 2 rows, `removeCount` would otherwise be -2.
    while (back < oldCount - front && back < newCount - front &&
           m_rows[oldCount - 1 - back].key == rows[newCount - 1 - back].key)
        ++back;

    // Old keys A B C D and new keys A X D give front 1 and back 1, so 2 rows are removed and 1
    // inserted. A reordered row counts as removed and inserted.
    const qsizetype removeCount = oldCount - front - back;
    const qsizetype insertCount = newCount - front - back;
    if (removeCount > 0) {
        // Qt takes the last row inclusively, so an empty stretch must not get here.
        beginRemoveRows({}, int(front), int(front + removeCount - 1));
        m_rows.remove(front, removeCount);
        endRemoveRows();
    }
    if (insertCount > 0) {
        beginInsertRows({}, int(front), int(front + insertCount - 1));
        for (qsizetype i = 0; i < insertCount; ++i)
            m_rows.insert(front + i, rows[front + i]);
        endInsertRows();
    }
    m_lastChange.removed = int(removeCount);
    m_lastChange.inserted = int(insertCount);

    // Kept rows whose content changed are repainted in place.
    const auto refresh = [&](qsizetype i) {
        // By now both lists have the same length and the same key at each index, so one index
        // serves both.
        if (m_rows[i] == rows[i]) {
            ++m_lastChange.kept;
            return;
        }
        m_rows[i] = rows[i];
        ++m_lastChange.repainted;
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at);
    };
    for (qsizetype i = 0; i < front; ++i)
        refresh(i);
    for (qsizetype i = newCount - back; i < newCount; ++i)
        refresh(i);
}

}  // namespace corvallet
