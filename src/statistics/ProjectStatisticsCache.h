#pragma once

#include "model/CueSource.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

namespace corvallet {

// What the statistics loader learnt of one movie file, shared by every loader
// for the life of the process and keyed by the file's path, modification time
// (to the nanosecond) and size, so an unchanged take is never read twice.
// No eviction: an entry for an older state of a file simply stays.
class ProjectStatisticsCache {
public:
    struct Key {
        QString path;
        qint64 mtimeNs = 0;  // st_mtim, nanoseconds since 1970
        qint64 size = 0;
        bool operator==(const Key&) const = default;
    };

    struct Cached {
        std::optional<double> duration;
        std::optional<QString> sessionType;
        std::optional<QMap<CueSource, int>> cues;
        std::optional<QMap<QString, int>> notes;
        bool hasTimecode = false;
        qint64 sidecarBytes = 0;
        bool operator==(const Cached&) const = default;
    };

    static ProjectStatisticsCache& shared();

    // Any thread; the lock is held only around the table.
    std::optional<Cached> lookup(const Key& key) const;
    void store(const Key& key, const Cached& value);
    int count() const;
    void clear();

private:
    mutable std::mutex m_lock;
    QHash<QString, QList<QPair<Key, Cached>>> m_items;  // by path, then by whole key
};

}  // namespace corvallet
