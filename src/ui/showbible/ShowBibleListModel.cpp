/*
 * Flattens the show bible's state into one list of rows of different kinds, which rebuild fills
 * from scratch. The other methods answer from those rows, so a change in the state appears in them
 * after the next rebuild.
 */
#include "ui/showbible/ShowBibleListModel.h"

#include "showbible/ShowBibleModel.h"

namespace corvallet {

// Only notes and entries have an identity. The missing tag is also what makes headers and the
// loading row unselectable in flags.
std::optional<QUuid> ShowBibleListModel::Row::tag() const
{
    if (kind == Kind::note)
        return note.note.id;
    if (kind == Kind::entry)
        return entry.id;
    return std::nullopt;
}

ShowBibleListModel::ShowBibleListModel(ShowBibleModel& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state)
{
    rebuild();
}

int ShowBibleListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ShowBibleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows.at(index.row());
    switch (role) {
    case kindRole:
        return int(r.kind);
    case tagRole:
        return r.tag() ? QVariant(*r.tag()) : QVariant();
    case Qt::DisplayRole:
        switch (r.kind) {
        case Kind::loadingHeader:
            return QStringLiteral("Carried over");
        case Kind::loadingRow:
            return QStringLiteral("Loading\u2026");
        case Kind::groupHeader:
            return r.group.label;
        case Kind::note:
            return r.note.note.text;
        case Kind::bibleHeader:
            return QStringLiteral("Show Bible");
        case Kind::entry:
            return r.entry.title.isEmpty() ? QStringLiteral("Untitled") : r.entry.title;
        }
        break;
    default:
        break;
    }
    return {};
}

Qt::ItemFlags ShowBibleListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    return m_rows.at(index.row()).tag() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

int ShowBibleListModel::rowOf(const QUuid& tag) const
{
    // Rows without a tag never equal an id, not even a null one. If two rows shared an id, the
    // first would win.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].tag() == tag)
            return i;
    return -1;
}

void ShowBibleListModel::rebuild()
{
    // The rows may change only between the begin and end calls. A reset makes views drop their
    // selection and old indexes, so a row must be found again by its tag.
    beginResetModel();
    m_rows.clear();
    if (m_state.showsLoadingRow()) {
        m_rows.append(Row{Kind::loadingHeader, {}, {}, {}, false});
        m_rows.append(Row{Kind::loadingRow, {}, {}, {}, false});
    }
    for (const OutstandingGroup& group : m_state.outstandingGroups()) {
        m_rows.append(Row{Kind::groupHeader, group, {}, {}, false});
        // Whether the recording is found is asked here, once per note and rebuild, not at each
        // paint.
        for (const OutstandingBibleNote& note : group.notes)
            m_rows.append(Row{Kind::note, {}, note, {}, m_state.fileFor(note.note.id).has_value()});
    }
    // This header is added even when no entry follows. One group of two notes and three entries
    // give 3 + 1 + 3 = 7 rows, or 9 with the loading pair.
    m_rows.append(Row{Kind::bibleHeader, {}, {}, {}, false});
    for (const ShowBibleEntry& entry : m_state.filteredEntries())
        m_rows.append(Row{Kind::entry, {}, {}, entry, false});
    endResetModel();
}

}  // namespace corvallet
