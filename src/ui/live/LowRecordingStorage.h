#pragma once

#include "ui/live/RecordingFreeSpaceProbe.h"

#include <QString>

#include <optional>

namespace corvallet {

// The rules of the recording time left on the recording folder's disk, shared
// by the start's prompt and the running take's watch. Pure: no disk, no state.
class LowRecordingStorage {
public:
    // Below this a start asks first and a running take warns once.
    static constexpr double promptSeconds = 1800;
    // At or below this a running take is stopped.
    static constexpr double stopSeconds = 10;

    enum class Verdict { none, warn, stopOutOfSpace, stopFolderGone };

    struct Judgement {
        Verdict verdict = Verdict::none;
        // Seconds of recording left; none when they cannot be worked out
        // (free space unknown, or no usable rate).
        std::optional<double> secondsLeft;
    };

    // Seconds left at `bytesPerSecond`; none for unknown free space or a rate
    // that gives no finite answer.
    static std::optional<double> secondsLeft(const std::optional<qint64>& freeBytes, double bytesPerSecond);

    // One check of a running take. A measured rate above 0 wins over the
    // estimate. Free space that cannot be read is unknown and neither warns
    // nor stops; only a folder that is gone stops the take then.
    static Judgement judgeRunningTake(const RecordingFolderReading& reading, const std::optional<double>& measuredRate,
                                      double estimatedRate, bool alreadyWarned);

    // "%.0f minutes" below an hour, "%.1f hours" from an hour on; a negative
    // or not-a-number value counts as 0.
    static QString formatRecordingTime(double seconds);
};

}  // namespace corvallet
