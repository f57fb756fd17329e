/*
 * Decodes stills at row size and keeps the results in memory, least recently used out first. An
 * entry belongs to a path and the requested box together, so one still may be held at several
 * sizes.
 */
#include "ui/notes/NoteThumbnailCache.h"

#include <QCache>
#include <QImageReader>

namespace corvallet {

namespace {

QString noteThumbnailKey(const QString& path, QSize box)
{
    return QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height()) + QLatin1Char(':') + path;
}

QCache<QString, QImage>& noteThumbnails()
{
    static QCache<QString, QImage> cache(NoteThumbnailCache::kCostLimitKiB);
    return cache;
}

}  // namespace

QSize NoteThumbnailCache::decodeSize(QSize full, QSize box)
{
    if (full.isEmpty() || box.isEmpty())
        return full;
    const QSize covering = full.scaled(box, Qt::KeepAspectRatioByExpanding);
    // Scaling up would add no detail. For a 64x64 box, 1920x1080 becomes 113x64, while 100x50
    // would need 128x64 and stays as it is.
    if (covering.width() >= full.width() || covering.height() >= full.height())
        return full;
    return covering.expandedTo(QSize(1, 1));
}

QImage NoteThumbnailCache::readScaled(const QString& path, QSize box)
{
    QImageReader reader(path);
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(decodeSize(full, box));
    return reader.read();
}

std::optional<QImage> NoteThumbnailCache::cached(const QString& path, QSize box)
{
    // The cache owns the picture and may drop it at a later insert, so a copy is returned, not the
    // pointer.
    if (const QImage* image = noteThumbnails().object(noteThumbnailKey(path, box)))
        return *image;
    return std::nullopt;
}

void NoteThumbnailCache::store(const QString& path, QSize box, const QImage& image)
{
    if (image.isNull())
        return;
    // At least 1, or pictures under 1 KiB would never count towards the limit.
    const qint64 cost = std::max<qint64>(1, image.sizeInBytes() / 1024);
    noteThumbnails().insert(noteThumbnailKey(path, box), new QImage(image), cost);
}

void NoteThumbnailCache::forget(const QString& path)
{
    QCache<QString, QImage>& cache = noteThumbnails();
    if (path.isEmpty()) {
        cache.clear();
        return;
    }
    // The box is not known here, so every size of the path is matched by the key's end.
    const QString suffix = QLatin1Char(':') + path;
    for (const QString& key : cache.keys())
        if (key.endsWith(suffix))
            cache.remove(key);
}

}  // namespace corvallet
