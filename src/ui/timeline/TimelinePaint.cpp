/*
 * Colour, font and shape helpers for drawing a timeline. The colour, font, width and triangle
 * helpers only compute values, while the tag, pill and chevron draw on the caller's painter inside
 * save and restore, so pen, brush, font and render hints come back as they were. The tag and pill
 * size themselves from font metrics and return the box they filled, so a caller can place things
 * beside it.
 */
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
    // Amounts at or beyond either end return that end's colour untouched, which also keeps the
    // lerp from leaving the channel range.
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
    // Scales the alpha the colour already has: alpha 0.5 at opacity 0.4 gives 0.2.
    out.setAlphaF(float(c.alphaF() * opacity));
    return out;
}

QFont TimelinePaint::font(double size, int weight, bool mono)
{
    // The weight arrives as a plain int and is cast unchecked, so pass a Typography::Weight value.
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
    // Starts 4 right of x and pads the text by 4 at each side and 2 above and below; a 20 wide
    // text spans x + 4 to x + 32.
    const QRectF r(x + 4, centreY - (fm.height() + 4) / 2, fm.horizontalAdvance(text) + 8, fm.height() + 4);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tagGrey());
    p.drawRoundedRect(r, 3, 3);
    p.setFont(f);
    // Opacity fades the text alone; the grey box keeps its own strength.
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
    // Y grows downwards, so the tip at the bottom edge makes it point down.
    path.moveTo(r.center().x(), r.bottom());
    path.lineTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
    path.closeSubpath();
    return path;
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
    // Open points down, closed points right. The size is fixed around the centre of r, whatever
    // the size of r.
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
