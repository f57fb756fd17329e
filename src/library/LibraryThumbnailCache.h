#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvallet {

class ThumbnailSlots;

// The still picture of a take in the library, as JPEG data: from a disk cache
// in the user's caches folder when the same file (path, modification time and
// size) was seen before, else grabbed at a quarter of the running time, at
// most two grabs at a time application-wide. The cache is trimmed to 64 MiB
// after every write, deleting only its own files, oldest first.
class LibraryThumbnailCache {
public:
    // Files smaller than this have no key and no thumbnail.
    static constexpr qint64 kMinimumFileSize = 200000;
    static constexpr qint64 kMaximumCacheBytes = 64 * 1024 * 1024;

    // Main thread. Key, cache read, grab and write run on workers; the write
    // is not waited for. None on any failure.
    static QCoro::Task<std::optional<QByteArray>> thumbnailData(QString moviePath);
    static QCoro::Task<std::optional<QByteArray>> thumbnailData(QString moviePath, ThumbnailSlots& grabSlots);

    // The rest is blocking file work for workers.

    // SHA-256 (lower-case hexadecimal) of "path|mtime|size"; none for a file
    // below the minimum size or whose attributes cannot be read.
    static std::optional<QString> cacheKey(const QString& moviePath);
    // The text hashed for the key (path, modification time, size).
    static QString keyText(const QString& path, double modificationSeconds, qint64 size);
    // Seconds since 1970 as the shortest decimal that reads back the same,
    // always with a fraction (a whole number ends in ".0").
    static QString secondsText(double seconds);

    // <caches>/<bundle identifier>/LibraryThumbnails; none without a caches folder.
    static std::optional<QString> directory();
    static std::optional<QByteArray> load(const QString& key);
    // Writes atomically, then trims; failures are ignored.
    static void store(const QByteArray& data, const QString& key);
    // store on a worker, not waited for.
    static void storeLater(const QByteArray& data, const QString& key);
    // Deletes the oldest cache files until the cache's own files total at
    // most `limit` bytes. Files that are not cache files stay untouched and
    // do not count.
    static void prune(const QString& folder, qint64 limit = kMaximumCacheBytes);
    // A name this cache writes: 64 lower-case hexadecimal digits and ".jpg".
    static bool isCacheFileName(const QString& name);

    // The frame grab: the picture at a quarter of the running time (at 0
    // when the running time is unknown), fitted into 480 x 270, JPEG 0.8.
    static std::optional<QByteArray> grabThumbnail(const QString& moviePath);
};

}  // namespace corvallet
