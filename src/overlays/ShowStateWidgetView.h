#pragma once

#include "model/ShowStateDisplay.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The show-state widget: a dark rounded box with the phase's label, a large
// timer in the accent colour, an optional subtitle in capitals and an
// optional progress bar along its bottom. Sizes follow the box's own height.
// Drawn the same into recorded frames, over the live picture and on the
// rack's front panel. Any thread.
class ShowStateWidgetView {
public:
    struct Sizes {
        double label = 0;
        double timer = 0;
        double subtitle = 0;
    };
    // The three text sizes for a box `height` high.
    static Sizes sizes(double height, double fontScale);
    static QColor accentColor(ShowStateDisplay::Accent accent);

    // Draws nothing for a hidden display.
    static void paint(QPainter& painter, const QRectF& box, const ShowStateDisplay& display, double fontScale,
                      const std::optional<QString>& fontFamily);
};

}  // namespace corvallet
