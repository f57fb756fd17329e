/*
 * Turns free bytes and a write rate into seconds of recording left, judges a running take by them
 * and words the time for display.
 */
#include "ui/live/LowRecordingStorage.h"

#include <cmath>

namespace corvallet {

std::optional<double> LowRecordingStorage::secondsLeft(const std::optional<qint64>& freeBytes, double bytesPerSecond)
{
    if (!freeBytes)
        return std::nullopt;
    const double seconds = double(*freeBytes) / bytesPerSecond;
    // A zero rate ends here: free bytes over 0 give infinity, and 0 over 0 gives not-a-number.
    if (!std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

LowRecordingStorage::Judgement LowRecordingStorage::judgeRunningTake(const RecordingFolderReading& reading,
                                                                     const std::optional<double>& measuredRate,
                                                                     double estimatedRate, bool alreadyWarned)
{
    Judgement judgement;
    // Checked before the free space, so a missing folder stops the take even when no time can be
    // worked out.
    if (!reading.folderExists) {
        judgement.verdict = Verdict::stopFolderGone;
        return judgement;
    }
    const double rate = measuredRate && *measuredRate > 0 ? *measuredRate : estimatedRate;
    judgement.secondsLeft = secondsLeft(reading.freeBytes, rate);
    if (!judgement.secondsLeft)
        return judgement;
    const double seconds = *judgement.secondsLeft;
    // 9,000,000,000 free bytes at 6,000,000 a second leave 1500 seconds, which is above 10 and
    // below 1800, so the verdict is warn. alreadyWarned silences only the warning, not the stop.
    if (seconds <= stopSeconds)
        judgement.verdict = Verdict::stopOutOfSpace;
    else if (seconds < promptSeconds && !alreadyWarned)
        judgement.verdict = Verdict::warn;
    return judgement;
}

QString LowRecordingStorage::formatRecordingTime(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        seconds = 0;
    if (seconds < 3600)
        return QString::asprintf("%.0f minutes", seconds / 60.0);
    return QString::asprintf("%.1f hours", seconds / 3600.0);
}

}  // namespace corvallet
