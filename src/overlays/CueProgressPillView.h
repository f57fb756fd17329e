#pragma once

#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The filled share of a progress bar: 0…1; below 0 and NaN (an unknown end)
// as nothing, 1 and above (+infinity too) as full. The cue progress pill and
// the show-state widget's bar both fill by it.
double overlayProgressShare(double progress);

// The cue progress widget: a capsule that fills from the left as the current
// cue runs, with the percentage across it. Drawn the same into recorded
// frames and over the live picture. Any thread.
class CueProgressPillView {
public:
    // 0…100: below 0 counts as 0, 1 and above (and anything not finite
    // beyond the cue's end) as 100; halves round away from zero.
    static int percent(double progress);
    // The fill's width: never narrower than the pill is high (a circle at 0 %).
    static double fillWidth(const QRectF& pill, double progress);
    // The text size for a picture `canvasHeight` high.
    static double textSize(double canvasHeight, double fontScale);

    static void paint(QPainter& painter, const QRectF& pill, double progress, double canvasHeight, double fontScale,
                      const std::optional<QString>& fontFamily);
};

}  // namespace corvallet
