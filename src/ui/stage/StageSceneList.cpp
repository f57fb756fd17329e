/*
 * Holds rows of named values for the QML scene and decides, on each new set of rows, whether its
 * delegates can stay. setRows() compares the first role's values position by position: a match
 * sends dataChanged per altered row, while a difference, a reorder included, resets the model.
 */
#include "ui/stage/StageSceneList.h"

namespace corvallet {

StageSceneList::StageSceneList(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles))
{
}

void StageSceneList::setRows(QList<QVariantMap> rows)
{
    const QString key = QString::fromLatin1(m_roles.value(0));
    bool sameNames = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameNames && i < rows.size(); ++i)
        sameNames = rows[i].value(key) == m_rows[i].value(key);
    if (!sameNames) {
        // Taken before the move below empties rows. A rename or reorder of equal length resets the
        // model without countChanged.
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i])
            continue;
        // Role numbers start at Qt::UserRole + 1, so the third key is UserRole + 3. data() undoes
        // this sum and roleNames() publishes it.
        QList<int> changed;
        for (int r = 0; r < m_roles.size(); ++r) {
            const QString name = QString::fromLatin1(m_roles[r]);
            if (rows[i].value(name) != m_rows[i].value(name))
                changed.append(Qt::UserRole + 1 + r);
        }
        m_rows[i] = std::move(rows[i]);
        emit dataChanged(index(int(i)), index(int(i)), changed);
    }
}

int StageSceneList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StageSceneList::data(const QModelIndex& index, int role) const
{
    const int r = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || r < 0 || r >= m_roles.size())
        return {};
    return m_rows[index.row()].value(QString::fromLatin1(m_roles[r]));
}

QHash<int, QByteArray> StageSceneList::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int r = 0; r < m_roles.size(); ++r)
        names.insert(Qt::UserRole + 1 + r, m_roles[r]);
    return names;
}

}  // namespace corvallet
