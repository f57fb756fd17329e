#include "ui/mainwindow/BottomBarFigures.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

double BottomBarFigures::clampedCpuPercent(double percent)
{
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

QString BottomBarFigures::bytesText(qint64 bytes)
{
    const double value = double(std::max<qint64>(0, bytes));
    constexpr double mega = 1e6;
    constexpr double giga = 1e9;
    constexpr double tera = 1e12;
    // QString::number uses the C locale whatever the desktop's.
    if (value >= tera)
        return QString::number(value / tera, 'f', 1) + QStringLiteral(" TB");
    if (value >= 100 * giga)
        return QString::number(value / giga, 'f', 0) + QStringLiteral(" GB");
    if (value >= giga)
        return QString::number(value / giga, 'f', 1) + QStringLiteral(" GB");
    return QString::number(value / mega, 'f', 0) + QStringLiteral(" MB");
}

std::optional<double> BottomBarFigures::recordingSecondsLeft(qint64 freeBytes, const std::optional<double>& measuredRate,
                                                             double estimatedRate)
{
    const double free = double(std::max<qint64>(0, freeBytes));
    double rate = estimatedRate;
    if (measuredRate && std::isfinite(*measuredRate) && *measuredRate > 0)
        rate = *measuredRate;
    if (!std::isfinite(rate) || rate <= 0)
        return std::nullopt;
    return free / rate;
}

QString BottomBarFigures::timeLeftText(const std::optional<double>& seconds)
{
    if (!seconds || std::isnan(*seconds))
        return QString::fromUtf8("\u2014");
    // Days of recording are still shown in hours; the figure only has to
    // tell "plenty" from "soon".
    const double clamped = std::clamp(*seconds, 0.0, 9999.0 * 3600.0);
    const auto minutes = static_cast<qint64>(clamped / 60.0);
    if (minutes < 1)
        return QStringLiteral("<1m");
    if (minutes < 60)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvallet
