#pragma once

#include "ui/recordings/LibraryRow.h"

#include <QAbstractListModel>
#include <QList>

namespace corvallet {

// The rows of a library list. `setRows` keeps what did not change: the rows
// before and after the changed stretch stay (a changed row in place is only
// repainted), so a project change never rebuilds every row.
class LibraryRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<LibraryRow>& rows() const { return m_rows; }
    const LibraryRow* row(int index) const;
    int indexOfKey(const QString& key) const;
    void setRows(QList<LibraryRow> rows);

    // What the last setRows did (tests and the bench read it).
    struct Change {
        int kept = 0;
        int repainted = 0;
        int removed = 0;
        int inserted = 0;
    };
    const Change& lastChange() const { return m_lastChange; }

signals:
    // setRows is about to change the rows (`rows()` still the old ones).
    void rowsAboutToBeSet();

private:
    QList<LibraryRow> m_rows;
    Change m_lastChange;
};

}  // namespace corvallet
