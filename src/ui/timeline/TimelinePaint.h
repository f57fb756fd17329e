#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvallet {

// Drawing helpers the timeline's lanes share: the lane tag, pills, flags and
// triangles, in the timeline's colours.
class TimelinePaint {
public:
    static QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
    static QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
    static QColor tagGrey() { return QColor::fromRgbF(0.11f, 0.11f, 0.11f); }
    static QColor withOpacity(const QColor& c, double opacity);
    // The colour `amount` (0 to 1) of the way from `from` to `to`, opacity included.
    static QColor mix(const QColor& from, const QColor& to, double amount);
    static QColor playheadRed() { return QColor::fromRgbF(1.0f, 0.28f, 0.12f); }

    static QFont font(double size, int weight, bool mono);
    static double textWidth(const QFont& font, const QString& text);

    // A tag at the leading edge of a lane, vertically centred on `centreY`
    // (or with its top at `top` when given). Returns its rectangle.
    static QRectF laneTag(QPainter& p, const QString& text, const QColor& colour, double x, double centreY,
                          double opacity = 0.75);
    // A text pill on a background; returns its rectangle.
    static QRectF pill(QPainter& p, const QString& text, const QFont& font, const QColor& ink, const QColor& background,
                       QPointF topLeft, double padH, double padV, double radius);
    // Apex at the bottom centre, flat side along the top.
    static QPainterPath triangle(const QRectF& r);
    // A thin "›" chevron pointing right, or down when `open`.
    static void chevron(QPainter& p, const QRectF& r, bool open, const QColor& colour);
};

}  // namespace corvallet
