#include "ui/timeline/TimelinePaint.h"

#include "ui/kit/Typography.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvallet {

QColor TimelinePaint::mix(const QColor& from, const QColor& to, double amount)
{
    if (amount <= 0)
        return from;
    if (amount >= 1)
        return to;
    const float k = float(amount);
    auto lerp = [k](float x, float y) { return x + (y - x) * k; };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QColor TimelinePaint::withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * opacity));
    return out;
}

QFont TimelinePaint::font(double size, int weight, bool mono)
{
    const auto w = static_cast<Typography::Weight>(weight);
    return mono ? Typography::monospacedFont(size, w) : Typography::systemFont(size, w);
}

double TimelinePaint::textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QRectF TimelinePaint::laneTag(QPainter& p, const QString& text, const QColor& colour, double x, double centreY,
                              double opacity)
{
    const QFont f = font(7, int(Typography::Weight::Semibold), true);
    const QFontMetricsF fm(f);
    const QRectF r(x + 4, centreY - (fm.height() + 4) / 2, fm.horizontalAdvance(text) + 8, fm.height() + 4);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tagGrey());
    p.drawRoundedRect(r, 3, 3);
    p.setFont(f);
    p.setPen(withOpacity(colour, opacity));
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
    return r;
}

QRectF TimelinePaint::pill(QPainter& p, const QString& text, const QFont& f, const QColor& ink,
                           const QColor& background, QPointF topLeft, double padH, double padV, double radius)
{
    const QFontMetricsF fm(f);
    const QRectF r(topLeft, QSizeF(fm.horizontalAdvance(text) + 2 * padH, fm.height() + 2 * padV));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(r, radius, radius);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
    return r;
}

QPainterPath TimelinePaint::triangle(const QRectF& r)
{
    QPainterPath path;
    path.moveTo(r.center().x(), r.bottom());
    path.lineTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
    path.closeSubpath();
    return path;
}

QPainterPath TimelinePaint::noteFlag(const QRectF& r)
{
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

const QImage& TimelinePaint::flagImage(const QColor& fill, double shadowOpacity, qreal dpr)
{
    static QHash<QString, QImage> cache;
    const QString key = QString::number(fill.rgba(), 16) + QLatin1Char('/') + QString::number(shadowOpacity) + QLatin1Char('/')
        + QString::number(dpr);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    const QSizeF logical(11 + 2 * kFlagMargin, 16 + 2 * kFlagMargin);
    QImage img((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath flag = noteFlag(QRectF(kFlagMargin, kFlagMargin, 11, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(fill, shadowOpacity * 0.5));
    p.drawPath(flag.translated(0, 1.5));
    p.setBrush(withOpacity(fill, shadowOpacity));
    p.drawPath(flag.translated(0, 1));
    p.setBrush(fill);
    p.setPen(QPen(black(0.6), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(flag);
    p.end();
    if (cache.size() > 256)
        cache.clear();
    return *cache.insert(key, img);
}

void TimelinePaint::chevron(QPainter& p, const QRectF& r, bool open, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF c = r.center();
    QPainterPath path;
    if (open) {
        path.moveTo(c.x() - 3, c.y() - 1.5);
        path.lineTo(c.x(), c.y() + 1.5);
        path.lineTo(c.x() + 3, c.y() - 1.5);
    } else {
        path.moveTo(c.x() - 1.5, c.y() - 3);
        path.lineTo(c.x() + 1.5, c.y());
        path.lineTo(c.x() - 1.5, c.y() + 3);
    }
    p.drawPath(path);
    p.restore();
}

}  // namespace corvallet
