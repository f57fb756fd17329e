#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// The bottom status bar's texts and colour decisions. Pure: no disk, no state,
// no widgets; all number formatting is locale-independent.
class BottomBarFigures {
public:
    enum class CpuLevel { normal, busy, high };

    // The load as a percentage in 0...100: not-a-number reads 0, infinities and
    // values out of range are clamped.
    static double clampedCpuPercent(double percent);
    // "CPU 37%", in whole percent (a half rounds up).
    static QString cpuText(double percent);
    // Above 80 high (red), above 60 busy (orange), else normal.
    static CpuLevel cpuLevel(double percent);

    // "v" and the version, or "v?" when there is none or it is blank.
    static QString versionText(const std::optional<QString>& version);

    // Seconds of recording the free space holds: at the measured write rate
    // while it is known and above 0, else at the estimated rate. None when
    // neither rate gives a finite answer.
    static std::optional<double> recordingSecondsLeft(qint64 freeBytes, const std::optional<double>& measuredRate,
                                                      double estimatedRate);
};

}  // namespace corvallet
