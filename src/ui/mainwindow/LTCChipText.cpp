#include "LTCChipText.h"

#include "ToolbarColors.h"

#include <cmath>
#include <limits>

namespace corvallet {

QString LTCChipText::caption(LTCStatus status, bool armed)
{
    QString text = ToolbarColors::ltcStatusCaption(status);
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
