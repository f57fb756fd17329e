/*
 * Measures and paints the small pieces a summary page is built from. The text helpers take their
 * metrics from the painter's device and paint only when `draw` is set, so a measuring pass and a
 * drawing pass with the same arguments agree on the size. The font and colour functions are plain
 * factories whose results callers pass back in. The line and paragraph helpers leave their font
 * and pen set on the painter, while those that change the brush, render hints or clip restore its
 * state before they return.
 */
#include "reports/SummaryDrawing.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

QString SummaryDrawing::mediumTime(const QDateTime& date)
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Adds seconds without disturbing the locale's own order and separators: "h:mm AP" becomes
    // "h:mm:ss AP". A format that already has them is used as it is, so they are not shown twice.
    if (!format.contains(QLatin1Char('s')))
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return locale.toString(date.toLocalTime().time(), format);
}

QFont SummaryDrawing::font(double pointSize, QFont::Weight weight, bool monospaced, double letterSpacing)
{
    QFont f(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("Inter"));
    // The hint steers Qt to a fallback of the same kind where the named family is not installed.
    f.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setKerning(true);
    // Inter's contextual alternates swap colons, dashes and brackets for
    // glyphs the PDF cannot map back to text ("22:41" would read "22 41").
    if (!monospaced)
        f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QColor SummaryDrawing::primary() { return QColor(0, 0, 0); }
QColor SummaryDrawing::secondary() { return QColor(60, 60, 67, 153); }
QColor SummaryDrawing::tertiary() { return QColor(60, 60, 67, 76); }

// Scales the alpha the colour already has rather than replacing it: secondary(), at 153/255 = 0.6,
// comes out at 0.3 for an `alpha` of 0.5.
QColor SummaryDrawing::withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

QColor SummaryDrawing::red() { return QColor(255, 59, 48); }
QColor SummaryDrawing::orange() { return QColor(255, 149, 0); }
QColor SummaryDrawing::yellow() { return QColor(255, 204, 0); }
QColor SummaryDrawing::green() { return QColor(52, 199, 89); }
QColor SummaryDrawing::blue() { return QColor(0, 122, 255); }
QColor SummaryDrawing::purple() { return QColor(175, 82, 222); }
QColor SummaryDrawing::teal() { return QColor(48, 176, 199); }

QSizeF SummaryDrawing::line(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                            QPointF topLeft, double maxWidth, double minimumScale, bool draw)
{
    QFont used = font;
    QFontMetricsF metrics(used, painter.device());
    double width = metrics.horizontalAdvance(text);
    // A text 120 wide in a `maxWidth` of 100 with `minimumScale` 0.7 is scaled by 100/120, so 12
    // pt becomes 10 pt. One 200 wide would need 0.5, stops at 0.7 and is cut below. A
    // `minimumScale` of 1 turns shrinking off.
    if (width > maxWidth && minimumScale < 1 && width > 0) {
        const double scale = std::max(minimumScale, maxWidth / width);
        used.setPointSizeF(font.pointSizeF() * scale);
        metrics = QFontMetricsF(used, painter.device());
        width = metrics.horizontalAdvance(text);
    }
    // Taken after any shrinking, so a shrunk line is also less tall.
    const double height = metrics.height();
    // The reported width never exceeds `maxWidth` and never goes negative, even when the caller
    // has no room left.
    const double shown = std::min(width, std::max(maxWidth, 0.0));
    if (draw) {
        const QString visible = width > maxWidth ? metrics.elidedText(text, Qt::ElideRight, maxWidth) : text;
        painter.setFont(used);
        painter.setPen(colour);
        // A little room on the right: the advance of the last glyph may end
        // past its ink, and nothing is clipped that was measured.
        painter.drawText(QRectF(topLeft.x(), topLeft.y(), shown + 2, height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, visible);
    }
    return {shown, height};
}

double SummaryDrawing::paragraph(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                                 QPointF topLeft, double width, bool draw)
{
    const QFontMetricsF metrics(font, painter.device());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // The height of 1e6 is only room to wrap in; the bounds that come back are those of the
    // wrapped text. The width is held to at least 1 for measuring.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), flags, text);
    // An empty text still takes one line's height.
    const double height = std::max(bounds.height(), metrics.height());
    if (draw) {
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(topLeft.x(), topLeft.y(), width, height), flags, text);
    }
    return height;
}

QSizeF SummaryDrawing::capsuleTag(QPainter& painter, const QString& text, const QFont& font, const QColor& foreground,
                                  const QColor& fill, const QColor& outline, double outlineWidth, double padH,
                                  double padV, QPointF topLeft, bool draw)
{
    const QFontMetricsF metrics(font, painter.device());
    // A text 40 x 12 with `padH` 6 and `padV` 2 gives a capsule of 52 x 16, whose radius of 8
    // makes the ends half circles.
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * padH, metrics.height() + 2 * padV);
    if (draw) {
        const QRectF rect(topLeft, size);
        const double radius = size.height() / 2;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
        if (outlineWidth > 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(outline, outlineWidth));
            // A stroke is centred on its path, so the path moves in by half the pen width to keep
            // the outline inside the measured size.
            const double half = outlineWidth / 2;
            painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
        }
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(rect.adjusted(padH, padV, -padH + 2, -padV), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                         text);
        painter.restore();
    }
    return size;
}

double SummaryDrawing::rule(QPainter& painter, QPointF topLeft, double width, double alpha, bool draw)
{
    // The space taken is 1 point although the stroke painted is only 0.5 high; layouts must
    // advance by the returned value.
    constexpr double kRuleHeight = 1;
    if (draw)
        painter.fillRect(QRectF(topLeft.x(), topLeft.y(), width, 0.5), withAlpha(QColor(0, 0, 0, 46), alpha));
    return kRuleHeight;
}

void SummaryDrawing::roundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void SummaryDrawing::imageFilling(QPainter& painter, const QImage& image, const QRectF& rect, double radius)
{
    // An empty rectangle must stop here, as its height is a divisor just below.
    if (image.isNull() || rect.isEmpty())
        return;
    // The largest part of the image with the frame's shape, centred.
    const double frameRatio = rect.width() / rect.height();
    QRectF source(0, 0, image.width(), image.height());
    // An image of 1920 x 1080 in a square frame is too wide: the source becomes 1080 x 1080
    // starting at x = 420. One of 1000 x 1000 in a 200 x 100 frame is too tall and keeps 1000 x
    // 500 from y = 250.
    if (source.width() / source.height() > frameRatio)
        source = QRectF((source.width() - source.height() * frameRatio) / 2, 0, source.height() * frameRatio, source.height());
    else
        source = QRectF(0, (source.height() - source.width() / frameRatio) / 2, source.width(), source.width() / frameRatio);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    // Intersecting keeps a clip the caller has already set in force.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(rect, image, source);
    painter.restore();
}

}  // namespace corvallet
