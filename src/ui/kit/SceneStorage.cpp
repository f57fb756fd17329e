/*
 * Gives each window one key-value store, created as its child on first use and announcing a key
 * when its value changes.
 */
#include "ui/kit/SceneStorage.h"

#include <QWidget>

namespace corvallet {

SceneStorage::SceneStorage(QWidget* window) : QObject(window)
{
    setObjectName(QStringLiteral("sceneStorage"));
}

SceneStorage& SceneStorage::of(QWidget* widget)
{
    QWidget* window = widget->window();
    // Direct children only: a dialog parented to this window may carry a store of its own.
    if (auto* found = window->findChild<SceneStorage*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new SceneStorage(window);
}

void SceneStorage::setValue(const QString& key, const QVariant& value)
{
    const auto found = m_values.constFind(key);
    if (found != m_values.constEnd() && *found == value)
        return;
    m_values.insert(key, value);
    emit valueChanged(key);
}

}  // namespace corvallet
