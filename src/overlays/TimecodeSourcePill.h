#pragma once

#include "model/AppStateTypes.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// A capsule naming the active timecode source in its own colour: "LTC"
// orange, "sACN" cyan, "ArtNet" green, "MTC" purple, "d3 TC" white, "NDI"
// teal. Any thread.
class TimecodeSourcePill {
public:
    static QString label(TimecodeSource source);
    static QColor colour(TimecodeSource source);

    // The pill centred in `rect`.
    static void paint(QPainter& painter, const QRectF& rect, TimecodeSource source, double fontScale,
                      const std::optional<QString>& fontFamily);
    // The pill's own rectangle when centred in `rect`.
    static QRectF pillRect(const QRectF& rect, TimecodeSource source, double fontScale,
                           const std::optional<QString>& fontFamily);
};

}  // namespace corvallet
