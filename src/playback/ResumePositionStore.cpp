/*
 * Keeps no copy in memory: a lookup reads the whole dictionary from the defaults, and a save reads
 * it, changes one file's entry and writes it all back.
 */
#include "playback/ResumePositionStore.h"

#include "foundation/UserDefaults.h"
#include "playback/PlaybackSettingsKeys.h"

#include <QVariantMap>

namespace corvallet {

ResumePositionStore::ResumePositionStore(UserDefaults& defaults) : m_defaults(defaults) {}

QString ResumePositionStore::keyOf(const QUrl& file)
{
    return file.toString(QUrl::FullyEncoded);
}

QMap<QString, double> ResumePositionStore::loadResumePositions() const
{
    QMap<QString, double> out;
    const auto stored = m_defaults.dictionaryValue(QString::fromLatin1(PlaybackSettingsKeys::resumePositions));
    if (!stored)
        return out;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        const int type = it.value().typeId();
        // One value of another type discards the entries already read too; the next save then
        // writes back at most its own file's entry.
        if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
            return {};
        out.insert(it.key(), it.value().toDouble());
    }
    return out;
}

void ResumePositionStore::saveResumePosition(const QUrl& file, double time, double duration)
{
    const QMap<QString, double> positions = loadResumePositions();
    QVariantMap stored;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        stored.insert(it.key(), it.value());
    const QString key = keyOf(file);
    // With a duration of 100, 92 is stored and 92.5 removed; a duration of 0 skips the end check.
    // A known duration under 13 leaves no time to store.
    if (time < 5 || (duration > 0 && time > duration - 8))
        stored.remove(key);
    else
        stored.insert(key, time);
    m_defaults.set(QString::fromLatin1(PlaybackSettingsKeys::resumePositions), stored);
}

std::optional<double> ResumePositionStore::resumeTarget(const QUrl& file) const
{
    const QMap<QString, double> positions = loadResumePositions();
    const auto it = positions.constFind(keyOf(file));
    // The negated test also turns away NaN, for which a plain "less than 5" would be false.
    if (it == positions.cend() || !(it.value() >= 5))
        return std::nullopt;
    return it.value();
}

}  // namespace corvallet
