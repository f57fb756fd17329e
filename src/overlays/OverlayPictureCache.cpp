/*
 * Decodes image files and keeps the results in maps guarded by one lock. A widget's source key
 * leads to its newest image key, and that leads to the picture. cachedPicture follows this path
 * and queues a look at the file; the look runs picture, which stores what it decoded for the next
 * call to find. File access and decoding happen outside the lock, so a slow disk does not hold up
 * painting.
 */
#include "overlays/OverlayPictureCache.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "overlays/OverlayWidgetValues.h"

#include <QHashFunctions>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace corvallet {

namespace {

constexpr auto kPictureLookInterval = std::chrono::seconds(1);

}  // namespace

OverlayPictureCache::OverlayPictureCache(QObject* parent)
    : OverlayPictureCache(std::make_shared<SerialQueue>(QStringLiteral("corvallet.overlays.pictures")), parent)
{
}

OverlayPictureCache::OverlayPictureCache(std::shared_ptr<SerialQueue> loader, QObject* parent)
    : QObject(parent), m_loader(std::move(loader))
{
}

OverlayPictureCache::~OverlayPictureCache()
{
    // The queue's pending looks use this cache: they finish before it goes,
    // also on a queue that outlives it.
    m_loader->sync([] {});
    m_loader.reset();
}

void OverlayPictureCache::setShowFolder(const QString& folder)
{
    std::lock_guard lock(m_lock);
    m_showFolder = folder;
}

QString OverlayPictureCache::showFolder() const
{
    std::lock_guard lock(m_lock);
    return m_showFolder;
}

int OverlayPictureCache::decodedCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_images.size());
}

// Names what the widget refers to, not the file's state. The show folder is part of it, so a new
// folder starts with no newest picture and may be looked at immediately.
QString OverlayPictureCache::sourceKey(const OverlayWidgetConfig& widget, const QString& folder) const
{
    const QByteArray bookmark = widget.pngBookmarkData.value_or(QByteArray());
    return folder + QLatin1Char('\n') + widget.pngRelativePath.value_or(QString()) + QLatin1Char('\n')
        + QString::number(qHash(bookmark), 16);
}

std::optional<QImage> OverlayPictureCache::picture(const OverlayWidgetConfig& widget)
{
    // Read once, so the source key and the path come from the same folder even if setShowFolder
    // runs in between.
    const QString folder = showFolder();
    const QString source = sourceKey(widget, folder);
    const std::optional<QString> path = resolvedPNGPath(widget, folder);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    const QString key = *path + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch())
        + QLatin1Char('|') + QString::number(info.size());
    {
        std::lock_guard lock(m_lock);
        const auto found = m_images.constFind(key);
        if (found != m_images.cend()) {
            m_newestBySource.insert(source, key);
            return *found;
        }
    }
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    // The size is asked for before decoding so the reader can scale as it reads: 4096 x 1024
    // becomes 2048 x 512.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::lock_guard lock(m_lock);
    // Two threads may have decoded the same file at once; a key entered twice here would throw off
    // the count and the removal below.
    if (!m_images.contains(key))
        m_order.append(key);
    m_images.insert(key, image);
    m_newestBySource.insert(source, key);
    // Drops the picture stored longest ago; being used does not move one back. m_newestBySource
    // may then name a removed key, which cachedPicture treats as no picture.
    while (m_order.size() > kLimit)
        m_images.remove(m_order.takeFirst());
    return image;
}

std::optional<QImage> OverlayPictureCache::cachedPicture(const OverlayWidgetConfig& widget)
{
    std::optional<QImage> image;
    QString source;
    bool look = false;
    {
        std::lock_guard lock(m_lock);
        source = sourceKey(widget, m_showFolder);
        const auto newest = m_newestBySource.constFind(source);
        if (newest != m_newestBySource.cend()) {
            const auto found = m_images.constFind(*newest);
            if (found != m_images.cend())
                image = *found;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto last = m_lastLook.constFind(source);
        // m_looking keeps a read that lasts longer than the interval from being queued again;
        // m_lastLook spaces out the finished ones.
        if (!m_looking.contains(source) && (last == m_lastLook.cend() || now - *last >= kPictureLookInterval)) {
            m_looking.insert(source);
            m_lastLook.insert(source, now);
            look = true;
        }
    }
    if (look) {
        const qint64 before = image ? image->cacheKey() : 0;
        m_loader->async([this, widget, source, before] {
            const std::optional<QImage> read = picture(widget);
            {
                std::lock_guard lock(m_lock);
                m_looking.remove(source);
            }
            // An unchanged file yields a copy of the held image with the same cacheKey, so no
            // signal is sent and no needless repaint follows. With no earlier picture `before` is
            // 0 and the first one is announced.
            if (read && read->cacheKey() != before)
                runOnMain(this, [this] { emit pictureLoaded(); });
        });
    }
    // The picture from before the look; a newer one is returned by a call after pictureLoaded.
    return image;
}

}  // namespace corvallet
