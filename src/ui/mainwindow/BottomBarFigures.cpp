/*
 * Computes the bottom bar's figures from plain arguments; the CPU text and level share one
 * clamping step, so both judge the same value.
 */
#include "ui/mainwindow/BottomBarFigures.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

double BottomBarFigures::clampedCpuPercent(double percent)
{
    // NaN fails every comparison, so std::clamp would hand it back unchanged.
    if (std::isnan(percent))
        return 0;
    return std::clamp(percent, 0.0, 100.0);
}

QString BottomBarFigures::cpuText(double percent)
{
    // asprintf formats in the C locale whatever the desktop's.
    return QString::asprintf("CPU %.0f%%", clampedCpuPercent(percent));
}

BottomBarFigures::CpuLevel BottomBarFigures::cpuLevel(double percent)
{
    const double value = clampedCpuPercent(percent);
    // Compares the unrounded value: 80.4 is already high though the text reads 80%.
    if (value > 80)
        return CpuLevel::high;
    if (value > 60)
        return CpuLevel::busy;
    return CpuLevel::normal;
}

QString BottomBarFigures::versionText(const std::optional<QString>& version)
{
    if (!version || version->trimmed().isEmpty())
        return QStringLiteral("v?");
    return QStringLiteral("v") + version->trimmed();
}

std::optional<double> BottomBarFigures::recordingSecondsLeft(qint64 freeBytes, const std::optional<double>& measuredRate,
                                                             double estimatedRate)
{
    // A negative free space counts as zero and gives 0 seconds. Otherwise 9,000,000,000 bytes at
    // 3,000,000 bytes per second give 3000.
    const double free = double(std::max<qint64>(0, freeBytes));
    double rate = estimatedRate;
    if (measuredRate && std::isfinite(*measuredRate) && *measuredRate > 0)
        rate = *measuredRate;
    if (!std::isfinite(rate) || rate <= 0)
        return std::nullopt;
    return free / rate;
}

}  // namespace corvallet
