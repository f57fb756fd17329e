#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>

namespace corvallet {

// One group of the stage scene's nodes as the QML scene reads them: rows of
// named values. Rows keep their delegates while the names of the rows stay
// the same (only changed values are announced, so node animations run); a
// different list of names resets the group.
class StageSceneList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)

public:
    // `roles` are the keys of every row; the first names the row.
    StageSceneList(QList<QByteArray> roles, QObject* parent = nullptr);

    void setRows(QList<QVariantMap> rows);
    const QList<QVariantMap>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return int(m_rows.size()); }

signals:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<QVariantMap> m_rows;
};

}  // namespace corvallet
