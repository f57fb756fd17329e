#pragma once

#include "overlays/QLabRunningCuePillView.h"
#include "overlays/QLabRunningCuesModel.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace corvallet {

// The running-cues widget drawn from its model: a column anchored at the
// frame's bottom edge, 3 points between rows, the "+n more" line above the
// pills, every pill as wide as the frame. How a row looks while it comes,
// goes or flashes is handed in per cue id (the widget's animations; a row on
// its way out stays among the items until its fade ends); a row without a
// look is drawn at rest. Keeps no state; any thread.
class QLabRunningCuesPainter {
public:
    struct RowLook {
        double opacity = 1;       // fade of an arriving or leaving row
        QPointF offset;           // its slide (rising in, leaving to the left)
        double landLevel = 0;     // the land flash
        double finishingOpacity = -1;  // the dim while finishing; < 0: 0.5 or 1 by state
    };
    struct Input {
        QList<QLabRunningCuesModel::RenderItem> items;
        QString overflowText;
        double overflowOpacity = 1;
        QDateTime now;
        double canvasHeight = 1080;
        bool showRemainingTime = false;
        double panicLevel = 0;
        std::optional<QString> fontFamily;
        QHash<QString, RowLook> looks;
    };
    struct Row {
        QString id;
        QRectF rect;
        bool finishing = false;
    };

    static constexpr double kSpacing = 3;

    // Where the rows and the overflow line go in `frame` (bottom to top).
    static QList<Row> layout(const QRectF& frame, const Input& input, QRectF* overflowRect = nullptr);
    static void paint(QPainter& painter, const QRectF& frame, const Input& input);
    static double overflowFontSize(double canvasHeight) { return std::max(canvasHeight * 0.012, 8.0); }
};

}  // namespace corvallet
