#pragma once

#include <QAbstractListModel>

namespace corvallet {

class OutputAuditLog;

// The output audit trail as a list, most recent first. It follows the
// trail's own signals row by row (an entry added at the top, the oldest
// dropped at the bottom), so a busy trail never rebuilds the list.
class OutputAuditModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { TimeRole = Qt::UserRole + 1, TargetRole, DetailRole, SentRole };

    explicit OutputAuditModel(OutputAuditLog& audit, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    OutputAuditLog& m_audit;
    int m_count = 0;
    int m_dropped = 0;
};

}  // namespace corvallet
