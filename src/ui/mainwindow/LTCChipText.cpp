/*
 * Words the chip's caption and the arming explanation from the values passed in, keeping no state.
 * caption() starts from the status caption in ToolbarColors, replaces it only for a lock on LTC
 * audio, and adds the arm mark last, so that mark can follow either wording.
 */
#include "LTCChipText.h"

#include "ToolbarColors.h"

#include <cmath>
#include <limits>

namespace corvallet {

namespace {
// A speed this far off 1.0 is shown beside the rate.
constexpr double kShownSpeedOff = 0.02;
}  // namespace

// 25.00 becomes 25, 29.97 stays and 23.976 becomes 23.98. The point stops the trimming of zeros,
// so 30.00 ends as 30 and not 3.
QString LTCChipText::rateText(double fps)
{
    QString text = QString::number(fps, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString LTCChipText::caption(LTCStatus status, bool armed, const Lock& lock)
{
    QString text = ToolbarColors::ltcStatusCaption(status);
    if (status == LTCStatus::locked && lock.source == TimecodeSource::ltcAudio) {
        // The negated comparison also catches NaN, which compares false with everything.
        if (!lock.fps || !(*lock.fps > 0)) {
            text = QStringLiteral("LTC locking");
        } else {
            text = QStringLiteral("LTC ") + rateText(*lock.fps) + QStringLiteral(" fps");
            // At 25 fps a speed of 1.05 is added as 1.05x, while 1.01 is within the tolerance and
            // leaves the rate alone.
            if (lock.speed && std::isfinite(*lock.speed) && std::fabs(*lock.speed - 1) > kShownSpeedOff)
                text += QStringLiteral(" \u00B7 ") + QString::number(*lock.speed, 'f', 2) + QLatin1Char('x');
        }
    }
    if (armed)
        text += QStringLiteral(" \u00B7 ARMED");
    return text;
}

qint64 LTCChipText::wholeSeconds(double seconds)
{
    if (!(seconds > 0))  // negative, zero or NaN
        return 0;
    // Beyond 2^62 a double is not worth printing exactly; hold it there.
    constexpr double kLargest = 4.6e18;
    // The limit lies below the largest qint64, about 9.2e18, so the casts stay in range; infinity
    // is caught here too.
    if (seconds >= kLargest)
        return qint64(kLargest);
    return qint64(std::trunc(seconds));
}

QString LTCChipText::armExplanation(bool armed, double stopDelaySeconds)
{
    if (!armed)
        return QStringLiteral("Off. Arm it and a take starts by itself when timecode runs. Arming does not start a take.");
    return QStringLiteral("Armed. A take starts when timecode has run for a full second, and stops ")
        + QString::number(wholeSeconds(stopDelaySeconds))
        + QStringLiteral(" seconds after it goes quiet. It only stops a take it started.");
}

}  // namespace corvallet
