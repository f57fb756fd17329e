#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

namespace corvallet {

// The flag of a note on the timeline's notes lane: a rounded body of 70 % of
// its height and a tail pointing down at the note's time.
struct NoteFlagShape {
    static QPainterPath path(const QRectF& r);
    // The flag (11 x 16) filled with `fill`, outlined and shadowed, drawn
    // once per colour and kept: a take's notes draw thousands of them. The
    // picture has `margin` points of room on every side for the shadow.
    static constexpr double margin = 4;
    static const QImage& image(const QColor& fill, double shadowOpacity, qreal devicePixelRatio);
};

}  // namespace corvallet
