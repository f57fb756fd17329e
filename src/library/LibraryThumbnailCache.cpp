/*
 * Serves a take's still picture from disk, or grabs it from the movie and saves it for next time.
 * thumbnailData drives the path: cacheKey identifies the file's present state, load looks for a
 * picture under that key, and only a miss waits for a slot and grabs. The new picture is returned
 * at once while store writes it and prunes the folder on a worker. A movie that is saved again
 * gets a new key, so its old picture is simply no longer asked for and leaves through pruning.
 */
#include "library/LibraryThumbnailCache.h"

#include "foundation/AppInfo.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/FolderQueues.h"
#include "library/FrameGrabber.h"
#include "library/ThumbnailSlots.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace corvallet {

QString LibraryThumbnailCache::secondsText(double seconds)
{
    std::array<char, 64> buffer{};
    // The shortest digits that read back the same, never in exponent form.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // A whole number comes out bare, so 1718000000 becomes "1718000000.0", while 1718000000.5
    // stays as it is. The letters "n" and "i" catch "nan" and "inf", which must not get a
    // fraction.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString LibraryThumbnailCache::keyText(const QString& path, double modificationSeconds, qint64 size)
{
    // Any change to this format changes every key, and pictures already on disk would not be found
    // again.
    return path + QLatin1Char('|') + secondsText(modificationSeconds) + QLatin1Char('|') + QString::number(size);
}

std::optional<QString> LibraryThumbnailCache::cacheKey(const QString& moviePath)
{
    struct stat attributes {};
    const QByteArray encoded = QFile::encodeName(moviePath);
    if (::stat(encoded.constData(), &attributes) != 0) {
        return std::nullopt;
    }
    const qint64 size = static_cast<qint64>(attributes.st_size);
    // A file of exactly 200000 bytes passes; one of 199999 has no key, and thumbnailData then
    // gives up before any grab.
    if (size < kMinimumFileSize) {
        return std::nullopt;
    }
    // Every file here has a modification time; nanoseconds keep two saves
    // within one second apart.
    const double modified = static_cast<double>(attributes.st_mtim.tv_sec) + attributes.st_mtim.tv_nsec / 1e9;
    const QByteArray digest =
        QCryptographicHash::hash(keyText(moviePath, modified, size).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

std::optional<QString> LibraryThumbnailCache::directory()
{
    const QString caches = AppPaths::caches();
    // With an empty caches path the result would begin at the file system's root, so there is no
    // folder at all in that case.
    if (caches.isEmpty()) {
        return std::nullopt;
    }
    return caches + QLatin1Char('/') + AppInfo::bundleIdentifier() + QStringLiteral("/LibraryThumbnails");
}

bool LibraryThumbnailCache::isCacheFileName(const QString& name)
{
    // This has to match the names made from cacheKey's digest and the ".jpg" that store appends.
    // If either changes alone, prune passes over the new files and the cache grows without limit.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}\\.jpg$"));
    return pattern.match(name).hasMatch();
}

std::optional<QByteArray> LibraryThumbnailCache::load(const QString& key)
{
    const auto folder = directory();
    if (!folder) {
        return std::nullopt;
    }
    QFile file(QDir(*folder).filePath(key + QStringLiteral(".jpg")));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // An empty or partly read file counts as a miss, so the picture is grabbed again and the next
    // store replaces the file.
    if (file.error() != QFileDevice::NoError || data.isEmpty()) {
        return std::nullopt;
    }
    return data;
}

void LibraryThumbnailCache::store(const QByteArray& data, const QString& key)
{
    const auto folder = directory();
    if (!folder) {
        return;
    }
    QDir().mkpath(*folder);
    (void)writeFileAtomically(QDir(*folder).filePath(key + QStringLiteral(".jpg")), data);
    // Pruning follows the write so that the new file is part of the total.
    prune(*folder);
}

void LibraryThumbnailCache::prune(const QString& folder, qint64 limit)
{
    QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    // Only the cache's own files count and go: a user (or another program)
    // may keep other files here, and those are never ours to delete.
    struct Entry {
        QString path;
        qint64 size;
        QDateTime modified;
    };
    QList<Entry> entries;
    const QFileInfoList listing = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : listing) {
        if (info.isSymLink() || !isCacheFileName(info.fileName())) {
            continue;
        }
        const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
        // A file without a valid time is dated 1970, which places it among the first to go.
        entries.append({info.absoluteFilePath(), std::max<qint64>(info.size(), 0),
                        modified.isValid() ? modified : QDateTime::fromSecsSinceEpoch(0)});
    }
    qint64 total = 0;
    for (const Entry& entry : std::as_const(entries)) {
        total += entry.size;
    }
    // Oldest first. With a limit of 100 and sizes 60, 50 and 30 in that order, the total is 140;
    // removing the 60 leaves 80 and the loop stops. A total equal to the limit removes nothing.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const Entry& entry : std::as_const(entries)) {
        if (total <= limit) {
            break;
        }
        QFile::remove(entry.path);
        total -= entry.size;
    }
}

std::optional<QByteArray> LibraryThumbnailCache::grabThumbnail(const QString& moviePath)
{
    FrameGrabber grabber(moviePath, FrameGrabber::libraryThumbnailSettings());
    const auto picture = grabber.imageAtFraction(0.25);
    if (!picture) {
        return std::nullopt;
    }
    const QByteArray jpeg = FrameGrabber::jpegData(*picture, 0.8);
    if (jpeg.isEmpty()) {
        return std::nullopt;
    }
    return jpeg;
}

// The path is taken by value because the coroutine goes on after its caller's expression has
// ended; a reference could dangle by then.
QCoro::Task<std::optional<QByteArray>> LibraryThumbnailCache::thumbnailData(QString moviePath)
{
    co_return co_await thumbnailData(std::move(moviePath), ThumbnailSlots::shared());
}

// The slots are held by reference, so the object passed in has to outlive the task.
QCoro::Task<std::optional<QByteArray>> LibraryThumbnailCache::thumbnailData(QString moviePath, ThumbnailSlots& grabSlots)
{
    // The movie is looked at on its folder's queue; the cache is the
    // application's own, read and written on the pool.
    const QString folder = FolderQueues::folderOf(moviePath);
    QFuture<std::optional<QString>> keying = FolderQueues::future(folder, [moviePath] { return cacheKey(moviePath); });
    const std::optional<QString> key = co_await keying;
    if (!key) {
        co_return std::nullopt;
    }
    std::optional<QByteArray> cached = co_await QtConcurrent::run(&LibraryThumbnailCache::load, *key);
    if (cached) {
        co_return cached;
    }
    // Taken only after the cache has missed, so pictures already on disk never queue behind
    // running grabs.
    co_await grabSlots.acquire();
    QFuture<std::optional<QByteArray>> grabbing = FolderQueues::future(folder, [moviePath] { return grabThumbnail(moviePath); });
    std::optional<QByteArray> made = co_await grabbing;
    // Released as soon as the grab ends, with or without a picture, so the next waiting grab does
    // not wait for the disk write.
    grabSlots.release();
    if (made) {
        // Not waited for: the picture is shown while it is written.
        storeLater(*made, *key);
    }
    co_return made;
}

// The lambda captures its own copies, since the caller's data and key may be gone before the
// worker runs. Qt shares the contents of both, so the picture's bytes are not duplicated.
void LibraryThumbnailCache::storeLater(const QByteArray& data, const QString& key)
{
    (void)QtConcurrent::run([data, key] { store(data, key); });
}

}  // namespace corvallet
