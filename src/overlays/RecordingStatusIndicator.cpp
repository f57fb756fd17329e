/*
 * Paints the take status as a mark at the left edge of a rectangle with its label beside it. The
 * one flag, isFinalizing, picks colour, wording, text size and the shape of the mark, so these
 * change together.
 */
#include "overlays/RecordingStatusIndicator.h"

#include "overlays/OverlayFont.h"

#include <QPainter>

#include <algorithm>

namespace corvallet {

namespace {

constexpr double kRecordingStatusGap = 7;

// A soft halo standing in for the glow: a few widening translucent rings.
void recordingStatusGlowDot(QPainter& painter, QPointF centre, double diameter, const QColor& colour)
{
    // Rings go from widest to narrowest, so their translucent fills add up towards the centre. For
    // a diameter of 13 the radii are 11, 9.5 and 8 with alphas 0.1125, 0.15 and 0.225, and the
    // opaque dot of radius 6.5 covers the middle. The caller must have switched the pen off, or
    // each ring gets an outline.
    QColor halo = colour;
    for (int ring = 3; ring >= 1; --ring) {
        halo.setAlphaF(0.45 / (ring + 1));
        painter.setBrush(halo);
        const double r = diameter / 2.0 + ring * 1.5;
        painter.drawEllipse(centre, r, r);
    }
    painter.setBrush(colour);
    painter.drawEllipse(centre, diameter / 2.0, diameter / 2.0);
}

}  // namespace

QColor RecordingStatusIndicator::colour(bool isFinalizing)
{
    return isFinalizing ? QColor(59, 110, 246) : QColor(255, 59, 48);
}

QString RecordingStatusIndicator::label(bool isFinalizing)
{
    return isFinalizing ? QStringLiteral("FINALISING") : QStringLiteral("REC");
}

double RecordingStatusIndicator::dotDiameter(double fontScale)
{
    return std::max(13.0 * fontScale, 10.0);
}

double RecordingStatusIndicator::labelPixelSize(bool isFinalizing, double fontScale)
{
    return std::max((isFinalizing ? 17.0 : 22.0) * fontScale, 12.0);
}

void RecordingStatusIndicator::paint(QPainter& painter, const QRectF& rect, bool isFinalizing, double fontScale,
                                     const std::optional<QString>& fontFamily)
{
    const QColor c = colour(isFinalizing);
    const double mark = dotDiameter(fontScale);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The dot touches the left edge of the rectangle, so its halo reaches 4.5 beyond it.
    const QPointF centre(rect.left() + mark / 2.0, rect.center().y());
    if (isFinalizing) {
        // A still frame of the spinner: three quarters of a ring.
        QPen pen(c, std::max(2.0, mark / 6.0));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Pulled in by half the pen width so the stroke's outer edge matches the dot's diameter.
        const double r = mark / 2.0 - pen.widthF() / 2.0;
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one
        // starts at twelve and runs clockwise to nine.
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 90 * 16, -270 * 16);
    } else {
        recordingStatusGlowDot(painter, centre, mark, c);
    }
    const QFont font = overlayWidgetFont(fontFamily, labelPixelSize(isFinalizing, fontScale), QFont::Bold);
    painter.setFont(font);
    painter.setPen(c);
    // A rectangle too narrow for mark and gap leaves a text width of 0, not a negative one.
    const QRectF text(rect.left() + mark + kRecordingStatusGap, rect.top(),
                      std::max(0.0, rect.width() - mark - kRecordingStatusGap), rect.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label(isFinalizing));
    painter.restore();
}

}  // namespace corvallet
