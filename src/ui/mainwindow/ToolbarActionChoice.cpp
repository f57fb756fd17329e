/*
 * Picks which group of toolbar actions applies and words the elapsed time, the settings tooltip
 * and the join request badge, all from the arguments alone.
 */
#include "ToolbarActionChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvallet {

ToolbarActionChoice::Group ToolbarActionChoice::group(const Inputs& inputs)
{
    // Recording comes first, so a new take started while an earlier one is still being finalized
    // shows the recording group.
    if (inputs.isRecording)
        return Group::recording;
    if (showsProcessing(inputs))
        return Group::processing;
    return Group::idle;
}

bool ToolbarActionChoice::showsProcessing(const Inputs& inputs)
{
    return inputs.isFinalizingRecording || inputs.recorderFinalizing || inputs.hasFinalizationTasks;
}

QString ToolbarActionChoice::elapsedText(double seconds)
{
    // An integer conversion of NaN or infinity is undefined; a month-long
    // take is far past anything real, so the clock stops at 999999 hours.
    constexpr double kLongest = 999999.0 * 3600.0 + 59.0 * 60.0 + 59.0;
    // NaN, zero and negative times stay at 0 and read 00:00:00, while positive infinity reads
    // 999999:59:59.
    double clamped = 0;
    if (std::isfinite(seconds) && seconds > 0)
        clamped = std::min(seconds, kLongest);
    else if (std::isinf(seconds) && seconds > 0)
        clamped = kLongest;
    // Fractions are dropped, so 3725.9 seconds becomes 3725 and reads 01:02:05. Two digits is only
    // the least width; 100 hours prints all three.
    const auto whole = static_cast<std::int64_t>(std::floor(clamped));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = (whole % 3600) / 60;
    const std::int64_t secs = whole % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

QString ToolbarActionChoice::projectSettingsToolTip(int pendingJoinRequests)
{
    if (pendingJoinRequests <= 0)
        return QStringLiteral("Project Settings");
    return QStringLiteral("Project Settings, %1 join request(s)").arg(pendingJoinRequests);
}

QString ToolbarActionChoice::joinRequestBadge(int pendingJoinRequests)
{
    return pendingJoinRequests > 0 ? QString::number(pendingJoinRequests) : QString();
}

}  // namespace corvallet
