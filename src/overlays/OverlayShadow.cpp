/*
 * Paints content with a soft shadow, keeping the costly part for reuse. On a miss the caller's
 * drawing goes into a transparent layer, whose opacity is blurred and tinted into a shadow image,
 * and the pair is cached for the whole process. The caller's key must cover everything its drawing
 * depends on beyond bounds, colour and blur, because a hit never calls the drawing function. The
 * lock covers lookup and insertion but not rendering, so two threads missing the same key may both
 * render it, and the later insertion replaces the earlier.
 */
#include "overlays/OverlayShadow.h"

#include "foundation/BoxBlur.h"

#include <QCache>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <mutex>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace corvallet {

namespace {

// The margin leaves room for the blur to spread. Shifting the painter by the origin lets the
// drawing use the same coordinates as the bounds; an empty area gives a null image.
QImage overlayShadowLayer(const QRectF& bounds, int margin, const std::function<void(QPainter&)>& draw,
                          QPoint& origin)
{
    const QRect area = bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    origin = area.topLeft();
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(-origin);
    draw(p);
    p.end();
    return layer;
}

QImage overlayShadowTinted(const QImage& layer, const QColor& colour, double blur)
{
    const int width = layer.width();
    const int height = layer.height();
    // Only opacity is copied, one byte a pixel with no row padding, so the content's own colours
    // don't affect the shadow.
    std::vector<std::uint8_t> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = std::uint8_t(qAlpha(row[x]));
    }
    const int r = int(std::lround(blur / 2.0));
    boxBlurPlane(alpha.data(), width, height, width, r);
    QImage shadow(layer.size(), QImage::Format_ARGB32_Premultiplied);
    const int cr = colour.red(), cg = colour.green(), cb = colour.blue(), ca = colour.alpha();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The pixel format is premultiplied, so the colour is scaled by the final opacity.
            // Blurred opacity 200 with a colour alpha of 128 gives 100, and a red of 255 is stored
            // as 100.
            const int a = alpha[size_t(y) * size_t(width) + size_t(x)] * ca / 255;
            row[x] = qRgba(cr * a / 255, cg * a / 255, cb * a / 255, a);
        }
    }
    return shadow;
}

struct ShadowLayers {
    QImage layer;
    QImage shadow;
};

struct ShadowCache {
    std::mutex lock;
    // QCache owns its entries and deletes them when space runs out, so a pointer from it is good
    // only under the lock.
    QCache<QString, ShadowLayers> layers{int(OverlayShadow::kCacheBytes / 1024)};  // cost in KiB
    std::atomic<quint64> misses{0};
};

ShadowCache& shadowCache()
{
    static ShadowCache cache;
    return cache;
}

}  // namespace

namespace {

// The drawn layer and its blurred, tinted copy of `key` from the cache, made
// and kept when missing; `area` is where the layer goes.
std::optional<ShadowLayers> cachedShadowLayers(const QRectF& bounds, const QColor& colour, double blur,
                                               const QString& key, const std::function<void(QPainter&)>& draw,
                                               QRect& area)
{
    // The layer starts at a whole point; what is drawn in it depends on
    // where the bounds fall within that point, their size, the shadow's
    // look and the caller's key.
    const QPointF whole(std::floor(bounds.left()), std::floor(bounds.top()));
    // Rounded to 1/64 of a point in the key: a left edge at 10.3 or 57.3 gives 19 either way, so
    // moving by whole points reuses the images. Floor keeps this true below zero, where -0.25
    // gives a fraction of 0.75.
    const QPointF fraction = bounds.topLeft() - whole;
    const QString cacheKey = QStringLiteral("%1|%2,%3,%4,%5|%6|%7")
                                 .arg(key)
                                 .arg(std::lround(fraction.x() * 64))
                                 .arg(std::lround(fraction.y() * 64))
                                 .arg(bounds.width(), 0, 'f', 3)
                                 .arg(bounds.height(), 0, 'f', 3)
                                 .arg(colour.rgba(), 8, 16)
                                 .arg(blur, 0, 'f', 3);
    // A blur of 8 gives a margin of 14. Bounds at (10.3, 20.6) sized 100 by 40 then align to 101
    // by 41 and grow to 129 by 69.
    const int margin = int(std::ceil(blur * 1.5)) + 2;
    ShadowCache& cache = shadowCache();
    std::optional<ShadowLayers> found;
    {
        std::lock_guard lock(cache.lock);
        if (const ShadowLayers* kept = cache.layers.object(cacheKey))
            found = *kept;  // shares the images' data
    }
    // Worked out on hits too, since the cached pair doesn't record where it goes.
    area = bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (!found) {
        cache.misses.fetch_add(1);
        QPoint origin;
        QImage layer = overlayShadowLayer(bounds, margin, draw, origin);
        if (layer.isNull())
            return std::nullopt;
        QImage shadow = overlayShadowTinted(layer, colour, blur);
        found = ShadowLayers{layer, shadow};
        const qsizetype bytes = layer.sizeInBytes() + shadow.sizeInBytes();
        std::lock_guard lock(cache.lock);
        // The cache gets its own copy, because QCache deletes a pair that costs more than its
        // whole capacity at once; the local one is still drawn. The cost is at least 1, so tiny
        // pairs count too.
        cache.layers.insert(cacheKey, new ShadowLayers(*found), int(std::max<qsizetype>(1, bytes / 1024)));
    }
    return found;
}

}  // namespace

void OverlayShadow::paintCached(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur,
                                QPointF offset, const QString& key, const std::function<void(QPainter&)>& draw)
{
    QRect area;
    const std::optional<ShadowLayers> found = cachedShadowLayers(bounds, colour, blur, key, draw, area);
    if (!found)
        return;
    const QPointF origin(area.topLeft());
    // The shadow goes first so the content covers it, and the offset moves the shadow alone.
    painter.drawImage(origin + offset, found->shadow);
    painter.drawImage(origin, found->layer);
}

void OverlayShadow::paintShadowOnlyCached(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur,
                                          QPointF offset, const QString& key,
                                          const std::function<void(QPainter&)>& draw)
{
    QRect area;
    // Uses the same entries as paintCached, so either call can reuse what the other made.
    if (const std::optional<ShadowLayers> found = cachedShadowLayers(bounds, colour, blur, key, draw, area))
        painter.drawImage(QPointF(area.topLeft()) + offset, found->shadow);
}

quint64 OverlayShadow::cacheMisses()
{
    return shadowCache().misses.load();
}

qsizetype OverlayShadow::cacheBytes()
{
    ShadowCache& cache = shadowCache();
    std::lock_guard lock(cache.lock);
    // Approximate, as each pair's cost was stored in whole KiB.
    return qsizetype(cache.layers.totalCost()) * 1024;
}

void OverlayShadow::clearCache()
{
    ShadowCache& cache = shadowCache();
    std::lock_guard lock(cache.lock);
    // Pairs already copied out for painting stay valid, and the count of misses is not reset.
    cache.layers.clear();
}

}  // namespace corvallet
