#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The overlay's take status: a red "REC" with a glowing dot while recording,
// a blue "FINALISING" with a spinner while the take is finalised. Any thread.
class RecordingStatusIndicator {
public:
    static QColor colour(bool isFinalizing);
    static QString label(bool isFinalizing);
    // Dot diameter max(13 × scale, 10); label size max(22 × scale, 12), or
    // max(17 × scale, 12) while finalising.
    static double dotDiameter(double fontScale);
    static double labelPixelSize(bool isFinalizing, double fontScale);

    // Draws the row vertically centred in `rect`, from its leading edge.
    static void paint(QPainter& painter, const QRectF& rect, bool isFinalizing, double fontScale,
                      const std::optional<QString>& fontFamily);
};

}  // namespace corvallet
