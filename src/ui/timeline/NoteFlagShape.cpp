/*
 * Builds the flag outline and renders it into small images kept in a process-wide cache. image()
 * calls path() for a fixed 11 x 16 flag just when no picture exists yet for that colour, shadow
 * opacity and pixel ratio.
 */
#include "ui/timeline/NoteFlagShape.h"

#include "ui/timeline/TimelinePaint.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

namespace corvallet {

namespace {
using TP = TimelinePaint;
}  // namespace

QPainterPath NoteFlagShape::path(const QRectF& r)
{
    // For the 11 x 16 flag the body is 11.2 high with corners of radius 3, and the tail runs from
    // 10.7 down to its tip at 16.
    const double b = 0.7 * r.height();
    const double radius = std::min(0.5 * r.width(), 3.0);
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left(), r.top(), r.width(), b), radius, radius);
    QPainterPath tail;
    const double mid = r.center().x();
    tail.moveTo(mid - 0.3 * r.width(), r.top() + b - 0.5);
    tail.lineTo(mid, r.bottom());
    tail.lineTo(mid + 0.3 * r.width(), r.top() + b - 0.5);
    tail.closeSubpath();
    path.addPath(tail);
    path.setFillRule(Qt::WindingFill);
    return path;
}

const QImage& NoteFlagShape::image(const QColor& fill, double shadowOpacity, qreal dpr)
{
    // The returned reference points into this hash, and a later call may clear or regrow it. Use
    // or copy the image before calling again, and call from one thread at a time.
    static QHash<QString, QImage> cache;
    const QString key = QString::number(fill.rgba(), 16) + QLatin1Char('/') + QString::number(shadowOpacity) + QLatin1Char('/')
        + QString::number(dpr);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    // The picture is 19 x 24 points, so 38 x 48 pixels at a ratio of 2.
    const QSizeF logical(11 + 2 * margin, 16 + 2 * margin);
    QImage img((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath flag = path(QRectF(margin, margin, 11, 16));
    p.setPen(Qt::NoPen);
    // The shadow is two shifted copies of the flag in its own colour, drawn first so that the flag
    // covers them.
    p.setBrush(TP::withOpacity(fill, shadowOpacity * 0.5));
    p.drawPath(flag.translated(0, 1.5));
    p.setBrush(TP::withOpacity(fill, shadowOpacity));
    p.drawPath(flag.translated(0, 1));
    p.setBrush(fill);
    p.setPen(QPen(TP::black(0.6), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(flag);
    p.end();
    if (cache.size() > 256)
        cache.clear();
    return *cache.insert(key, img);
}

}  // namespace corvallet
