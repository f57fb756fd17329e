#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace corvallet {

// Blurred shadows and glows for overlay drawing: what `draw` paints inside
// `bounds` is painted once more beneath itself as an alpha mask, box-blurred
// (three passes, near a Gaussian of `blur` / 2), tinted with `colour` and
// moved by `offset`. With a blur of 0 the shadow is a sharp tinted copy.
// Any thread.
class OverlayShadow {
public:
    // Paints the drawing over its shadow, keeping both layers for the next
    // paint with the same `key`: the caller's name for everything `draw` paints
    // relative to `bounds` (text, font, colour, layout). The drawing may sit
    // anywhere; a text redrawn unchanged costs two image draws instead of a
    // blur. The kept layers are shared by every thread, newest kept first,
    // within kCacheBytes.
    static void paintCached(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur, QPointF offset,
                            const QString& key, const std::function<void(QPainter&)>& draw);
    static constexpr qsizetype kCacheBytes = 48 * 1024 * 1024;
    // Layers drawn afresh by the cached paints so far (a test's and a bench's view).
    static quint64 cacheMisses();
    // The kept layers' pixels, to the KiB.
    static qsizetype cacheBytes();
    static void clearCache();

    // Only the tinted, blurred copy (the glow under a second, sharper pass),
    // kept as paintCached keeps it.
    static void paintShadowOnlyCached(QPainter& painter, const QRectF& bounds, const QColor& colour, double blur,
                                      QPointF offset, const QString& key, const std::function<void(QPainter&)>& draw);
};

}  // namespace corvallet
