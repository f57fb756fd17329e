#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

namespace corvallet {

// The look with which the scrub-back surface flies in and out: a scale about
// the centre, a turn about the vertical axis seen in perspective, saturation,
// added brightness, a blur and an opacity, applied in that order (the blur
// and the fade last). The identity draws the content unchanged.
struct TimeWarpEffect {
    double scale = 1;       // both axes, about the centre
    double rotation = 0;    // degrees about the vertical axis
    double blur = 0;        // radius in points
    double brightness = 0;  // added to every channel (0 leaves it, 1 is white)
    double saturation = 1;  // factor (1 leaves it)
    double opacity = 1;     // 0...1

    bool operator==(const TimeWarpEffect&) const = default;

    static TimeWarpEffect identity() { return {}; }
    // Where the insertion starts and where the removal ends.
    static TimeWarpEffect insertionStart() { return {1.35, -22, 34, 0.45, 1.8, 0}; }
    static TimeWarpEffect removalEnd() { return {1.3, 16, 36, 0.7, 2.2, 0}; }
    // from + (to - from) × progress for every field (a spring may overshoot 1).
    static TimeWarpEffect interpolated(const TimeWarpEffect& from, const TimeWarpEffect& to, double progress);

    bool isIdentity() const { return *this == identity(); }
    // The colour steps (saturation, brightness, blur) on a copy of `source`.
    QImage filtered(const QImage& source) const;
    // Draws `source` into `target` with every step of the effect.
    void draw(QPainter& painter, const QImage& source, const QRectF& target) const;
};

}  // namespace corvallet
