#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The number-line widget: a row of marks spread evenly across its frame,
// each a dark pill with a faint rim (or bare text with a shadow when the
// background is off). Drawn the same into recorded frames and over the live
// picture. Any thread.
class RecordingNumberLineWidgetSnapshotView {
public:
    struct Mark {
        QString text;
        QRectF rect;  // the pill (its padding included)
    };
    struct Layout {
        double fontSize = 0;
        double markWidth = 0;  // the labels' common width, which spaces them
        double gap = 0;
        QList<Mark> marks;
    };

    static double fontSize(const NumberLineConfiguration& config, double canvasHeight, double fontScale);
    // Where the marks go in `frame`; text widths from the widget's font.
    static Layout layout(const NumberLineConfiguration& config, const QRectF& frame, double canvasHeight,
                         double fontScale, const std::optional<QString>& fontFamily);
    static void paint(QPainter& painter, const NumberLineConfiguration& config, const QRectF& frame,
                      double canvasHeight, double fontScale, const std::optional<QString>& fontFamily);
};

}  // namespace corvallet
