/*
 * Blends two looks and paints an image with the result. Drawing runs the colour steps and blur on
 * a copy of the pixels, then leaves scale, turn and opacity to the painter. Nothing is cached, so
 * every draw of a non-identity look repeats the pixel work.
 */
#include "ui/timeshift/TimeWarpEffect.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// A perspective of 0.65 of the standard one: the eye stands further away.
constexpr double kTimeWarpEyeDistance = 1024.0 / 0.65;

int timeWarpChannel(double value)
{
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
}

}  // namespace

// Only opacity is clamped; other fields follow an overshoot. At progress 1.1, a scale going from
// 1.35 to 1 gives 0.965, and a blur going from 34 to 0 gives -3.4, which `filtered` skips.
TimeWarpEffect TimeWarpEffect::interpolated(const TimeWarpEffect& from, const TimeWarpEffect& to, double progress)
{
    const auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    return {mix(from.scale, to.scale),           mix(from.rotation, to.rotation),
            mix(from.blur, to.blur),             mix(from.brightness, to.brightness),
            mix(from.saturation, to.saturation), std::clamp(mix(from.opacity, to.opacity), 0.0, 1.0)};
}

QImage TimeWarpEffect::filtered(const QImage& source) const
{
    // Unpremultiplied 32-bit pixels suit the QRgb cast below and keep the colour arithmetic
    // independent of alpha.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (saturation != 1 || brightness != 0) {
        const double lift = brightness * 255.0;
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = row[x];
                const double r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
                // With saturation 1.8 and no lift, (200, 100, 100) has grey 121.26: red reaches
                // 263 and is capped at 255, green and blue drop to 83.
                const double grey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                row[x] = qRgba(timeWarpChannel(grey + (r - grey) * saturation + lift),
                               timeWarpChannel(grey + (g - grey) * saturation + lift),
                               timeWarpChannel(grey + (b - grey) * saturation + lift), qAlpha(pixel));
            }
        }
    }
    if (blur > 0.5 && !image.isNull()) {
        // Down and up again with smooth sampling spreads each pixel over
        // about the radius; cheap enough for every animation step.
        const double factor = 1.0 + blur / 3.0;
        // Blur 34 gives a factor of 12.33, so 1280 pixels shrink to 103; the floor of 1 keeps tiny
        // images from vanishing.
        const QSize small(std::max(1, static_cast<int>(image.width() / factor)),
                          std::max(1, static_cast<int>(image.height() / factor)));
        image = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

void TimeWarpEffect::draw(QPainter& painter, const QImage& source, const QRectF& target) const
{
    if (opacity <= 0 || source.isNull())
        return;
    if (isIdentity()) {
        painter.drawImage(target, source);
        return;
    }
    const QImage image = filtered(source);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * opacity);
    const QPointF centre = target.center();
    // A turn about the vertical axis seen from the eye distance (what
    // QTransform::rotate does with its fixed distance of 1024).
    const double radians = rotation * M_PI / 180.0;
    // The third entry makes the divisor depend on x. At -22 degrees, x = 500 lands near 414 and x
    // = -500 near -526, so the left side looks closer.
    const QTransform turn(std::cos(radians), 0, -std::sin(radians) / kTimeWarpEyeDistance, 0, 1, 0, 0, 0, 1);
    QTransform transform;
    transform.translate(-centre.x(), -centre.y());
    transform *= QTransform::fromScale(scale, scale);
    transform *= turn;
    transform *= QTransform::fromTranslate(centre.x(), centre.y());
    painter.setTransform(transform, true);
    painter.drawImage(target, image);
    painter.restore();
}

}  // namespace corvallet
