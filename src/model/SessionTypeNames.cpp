/*
 * Keeps the user's labels for session types in two places: the shared object's own map for the
 * main thread, and a mutex-guarded snapshot that customName reads from any thread. The snapshot is
 * filled from the store on the first lookup, or replaced outright by set, which also writes the
 * store. The lock is held only for short copies and never while the store is read or written.
 */
#include "model/SessionTypeNames.h"

#include "foundation/UserDefaults.h"
#include "model/ModelSettingsKeys.h"

#include <mutex>

namespace corvallet {

namespace {

struct LabelCache {
    std::mutex mutex;
    bool loaded = false;
    QMap<QString, QString> table;
    UserDefaults* defaults = nullptr;
};

LabelCache& cache()
{
    static LabelCache instance;
    return instance;
}

// Takes the cache mutex itself, and std::mutex is not recursive, so a caller must not hold that
// lock here.
UserDefaults& store()
{
    UserDefaults* chosen = nullptr;
    {
        std::lock_guard lock(cache().mutex);
        chosen = cache().defaults;
    }
    return chosen ? *chosen : UserDefaults::standard();
}

// A stored table holding any value that is not text is ignored as a whole.
QMap<QString, QString> loadStored(UserDefaults& defaults)
{
    QMap<QString, QString> table;
    const auto stored = defaults.dictionaryValue(QString::fromLatin1(ModelSettingsKeys::sessionTypeNamesV1));
    if (!stored)
        return table;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

}  // namespace

SessionTypeNames::SessionTypeNames()
{
    m_names = loadStored(store());
}

SessionTypeNames& SessionTypeNames::shared()
{
    static SessionTypeNames* instance = new SessionTypeNames();
    return *instance;
}

void SessionTypeNames::useDefaults(UserDefaults* defaults)
{
    std::lock_guard lock(cache().mutex);
    cache().defaults = defaults;
    cache().loaded = false;
}

void SessionTypeNames::set(const QMap<QString, QString>& names)
{
    QMap<QString, QString> kept;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // Blankness is tested on the trimmed text, but the label is kept as typed; customName
        // trims it on lookup.
        if (!it.value().trimmed().isEmpty())
            kept.insert(it.key(), it.value());
    }
    // Emitted while names() still returns the old map. namesChanged comes last, once map, store
    // and snapshot agree, so a slot that calls customName gets the new labels.
    emit namesAboutToChange();
    m_names = kept;
    UserDefaults& defaults = store();
    const QString key = QString::fromLatin1(ModelSettingsKeys::sessionTypeNamesV1);
    if (kept.isEmpty()) {
        defaults.removeObject(key);
    } else {
        QVariantMap stored;
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            stored.insert(it.key(), it.value());
        defaults.set(key, stored);
    }
    {
        std::lock_guard lock(cache().mutex);
        cache().table = kept;
        cache().loaded = true;
    }
    emit namesChanged();
}

std::optional<QString> SessionTypeNames::customName(SessionType type)
{
    QMap<QString, QString> snapshot;
    bool needsLoad = false;
    {
        std::lock_guard lock(cache().mutex);
        needsLoad = !cache().loaded;
        snapshot = cache().table;
    }
    if (needsLoad) {
        QMap<QString, QString> loaded = loadStored(store());
        std::lock_guard lock(cache().mutex);
        // Loading ran without the lock, so set may have published a newer table meanwhile; the
        // second check keeps that one instead of overwriting it with what was loaded.
        if (!cache().loaded) {
            cache().table = loaded;
            cache().loaded = true;
        }
        snapshot = cache().table;
    }
    const auto it = snapshot.constFind(rawValue(type));
    if (it == snapshot.constEnd())
        return std::nullopt;
    const QString trimmed = it->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

}  // namespace corvallet
