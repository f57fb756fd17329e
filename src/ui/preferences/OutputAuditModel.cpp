#include "ui/preferences/OutputAuditModel.h"

#include "log/OutputAuditLog.h"

namespace corvallet {

OutputAuditModel::OutputAuditModel(OutputAuditLog& audit, QObject* parent)
    : QAbstractListModel(parent), m_audit(audit), m_count(int(audit.entries().size()))
{
    connect(&audit, &OutputAuditLog::entryAppended, this, [this] {
        beginInsertRows(QModelIndex(), 0, 0);
        ++m_count;
        endInsertRows();
    });
    connect(&audit, &OutputAuditLog::oldestRemoved, this, [this](int count) {
        count = std::min(count, m_count);
        if (count <= 0)
            return;
        // The trail has dropped them already: until the removal is told, rows
        // read the entries as they stood.
        m_dropped = count;
        beginRemoveRows(QModelIndex(), m_count - count, m_count - 1);
        m_count -= count;
        m_dropped = 0;
        endRemoveRows();
    });
    connect(&audit, &OutputAuditLog::entriesReset, this, [this] {
        beginResetModel();
        m_count = int(m_audit.entries().size());
        endResetModel();
    });
}

int OutputAuditModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant OutputAuditModel::data(const QModelIndex& index, int role) const
{
    const QList<OutputAuditLog::Entry>& entries = m_audit.entries();
    // Counted from the oldest entry the list knows of, so a row reads the
    // same entry while an insertion or removal is being told.
    const qsizetype at = qsizetype(m_count) - 1 - index.row() - m_dropped;
    if (!index.isValid() || index.row() >= m_count || at < 0 || at >= entries.size())
        return {};
    const OutputAuditLog::Entry& entry = entries[at];
    switch (role) {
    case TimeRole:
        return entry.time;
    case TargetRole:
        return entry.target;
    case DetailRole:
    case Qt::DisplayRole:
        return entry.detail;
    case SentRole:
        return entry.sent;
    case Qt::AccessibleTextRole:
        return (entry.sent ? QStringLiteral("Sent ") : QStringLiteral("Blocked ")) + entry.target + QStringLiteral(": ")
             + entry.detail;
    default:
        return {};
    }
}

}  // namespace corvallet
