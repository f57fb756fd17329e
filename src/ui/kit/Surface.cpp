/*
 * Paints rounded panels in layers, from the bottom up: shadow, material, extra fill, stroke. A
 * shadow is rendered once by drawing the shape into an alpha mask, blurring it and tinting it; the
 * image then goes into a process-wide cache guarded by a mutex, and later paints with the same
 * parameters just draw it. The code that renders a shadow and the code that places it both take
 * the spill from spillPixels(), so they have to keep using the same radius and ratio.
 */
#include "Surface.h"

#include "foundation/BoxBlur.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace corvallet {

namespace {

// The blur's reach beyond the shape (three box radii of about half the
// shadow radius each), in device pixels.
int spillPixels(qreal blurRadius, qreal dpr)
{
    // Radius 24 at ratio 1 gives 37: the box radius used for it rounds to 12, three passes reach
    // 36 pixels, and one more is spare.
    return static_cast<int>(std::ceil(blurRadius * dpr * 1.5)) + 1;
}

struct ShadowCache {
    QMutex mutex;
    // QImage shares its data implicitly, so a returned copy is cheap and stays valid after the
    // hash is cleared.
    QHash<QString, QImage> images;
};

ShadowCache& shadowCache()
{
    static ShadowCache cache;
    return cache;
}

// The blurred shape at size (w, h) in the shadow's colour with the blur's
// spill around it, at device resolution; cached by every parameter.
QImage shadowImage(int w, int h, qreal cornerRadius, qreal blurRadius, qreal dpr, const QColor& color)
{
    const int spill = spillPixels(blurRadius, dpr);
    // The shadow's offset is left out because it is applied when drawing; shadows that differ in
    // offset alone share one image.
    const QString key = QString::number(w) + QLatin1Char('x') + QString::number(h) + QLatin1Char('r')
        + QString::number(cornerRadius) + QLatin1Char('b') + QString::number(blurRadius) + QLatin1Char('@')
        + QString::number(dpr) + QLatin1Char('#') + QString::number(color.rgba(), 16);
    ShadowCache& cache = shadowCache();
    {
        // The lock is dropped before rendering. Two threads missing the same key may both render
        // it, and the later insert replaces an equal image.
        QMutexLocker lock(&cache.mutex);
        if (auto it = cache.images.constFind(key); it != cache.images.constEnd())
            return *it;
    }
    const int dw = static_cast<int>(std::lround(w * dpr));
    const int dh = static_cast<int>(std::lround(h * dpr));
    QImage mask(dw + 2 * spill, dh + 2 * spill, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The radius is capped at half the shorter side, which gives fully round ends.
        const qreal r = std::min(cornerRadius * dpr, std::min(dw, dh) / 2.0);
        p.drawRoundedRect(QRectF(spill, spill, dw, dh), r, r);
    }
    // Three box passes of radius k give a standard deviation of about k + 0.5.
    const int boxRadius = std::max(0, static_cast<int>(std::lround(blurRadius * dpr / 2.0 - 0.5)));
    boxBlurPlane(mask.bits(), mask.width(), mask.height(), mask.bytesPerLine(), boxRadius);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, mask);
        // SourceIn keeps the blurred mask's alpha, multiplied by the colour's own, and takes the
        // hue from the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    tinted.setDevicePixelRatio(dpr);
    QMutexLocker lock(&cache.mutex);
    // The whole cache is dropped rather than its oldest entries, so it holds at most 257 images.
    if (cache.images.size() > 256)
        cache.images.clear();
    cache.images.insert(key, tinted);
    return tinted;
}

}  // namespace

Surface::Style Surface::card()
{
    Style s;
    s.material = Material::Regular;
    s.cornerRadius = 16;
    s.stroke = QColor(255, 255, 255, 31);
    s.shadow = Shadow{QColor(0, 0, 0, 89), 24, QPointF(0, 10)};
    return s;
}

Surface::Style Surface::capsuleToast()
{
    Style s;
    s.material = Material::UltraThin;
    s.capsule = true;
    s.shadow = Shadow{QColor(0, 0, 0, 102), 12, QPointF(0, 4)};
    return s;
}

QColor Surface::materialColor(Material material)
{
    switch (material) {
    case Material::None: return QColor(0, 0, 0, 0);
    case Material::UltraThin: return QColor(44, 44, 46, 150);
    case Material::Thin: return QColor(40, 40, 42, 180);
    case Material::Regular: return QColor(36, 36, 38, 214);
    case Material::Thick: return QColor(32, 32, 34, 232);
    case Material::UltraThick: return QColor(28, 28, 30, 245);
    case Material::Bar: return QColor(30, 30, 32, 235);
    case Material::Popover: return QColor(40, 40, 42, 248);
    }
    // A value outside the enumerators gets the same colour as Regular.
    return QColor(36, 36, 38, 214);
}

QMarginsF Surface::shadowMargins(const Shadow& shadow)
{
    // The offset moves room from one side to the other: radius 24 with offset (0, 10) needs 24
    // left and right, 14 above and 34 below. A side the offset clears entirely gets 0.
    const qreal r = shadow.radius;
    return QMarginsF(std::max(0.0, r - shadow.offset.x()), std::max(0.0, r - shadow.offset.y()),
                     std::max(0.0, r + shadow.offset.x()), std::max(0.0, r + shadow.offset.y()));
}

void Surface::paintShadow(QPainter& painter, const QRectF& rect, qreal cornerRadius, const Shadow& shadow)
{
    if (rect.isEmpty() || shadow.color.alpha() == 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int w = static_cast<int>(std::lround(rect.width()));
    const int h = static_cast<int>(std::lround(rect.height()));
    const QImage tinted = shadowImage(w, h, cornerRadius, shadow.radius, dpr, shadow.color);
    // Back to logical units, since the image carries the pixel ratio: a spill of 73 pixels at
    // ratio 2 moves the origin by 36.5.
    const qreal spill = spillPixels(shadow.radius, dpr) / dpr;
    painter.drawImage(QPointF(rect.x() - spill + shadow.offset.x(), rect.y() - spill + shadow.offset.y()), tinted);
}

void Surface::paint(QPainter& painter, const QRectF& rect, const Style& style)
{
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A capsule ignores cornerRadius; 200 by 40 gives a radius of 20.
    const qreal radius = style.capsule ? std::min(rect.width(), rect.height()) / 2.0 : style.cornerRadius;
    if (style.shadow)
        paintShadow(painter, rect, radius, *style.shadow);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.setPen(Qt::NoPen);
    if (style.material != Material::None) {
        painter.setBrush(materialColor(style.material));
        painter.drawPath(shape);
    }
    if (style.fill) {
        painter.setBrush(*style.fill);
        painter.drawPath(shape);
    }
    if (style.stroke && style.strokeWidth > 0) {
        // Inset by half the pen so the stroke stays inside the shape.
        const qreal inset = style.strokeWidth / 2.0;
        const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
        // The smaller radius keeps the stroke parallel to the edge: radius 16 with a stroke of 1
        // uses 15.5.
        const qreal rr = std::max(0.0, radius - inset);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(*style.stroke, style.strokeWidth));
        painter.drawRoundedRect(r, rr, rr);
    }
    painter.restore();
}

int Surface::cachedShadowCount()
{
    ShadowCache& cache = shadowCache();
    QMutexLocker lock(&cache.mutex);
    return cache.images.size();
}

void Surface::clearShadowCache()
{
    ShadowCache& cache = shadowCache();
    QMutexLocker lock(&cache.mutex);
    cache.images.clear();
}

}  // namespace corvallet
