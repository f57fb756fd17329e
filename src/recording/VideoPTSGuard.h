#pragma once

#include <QList>

#include <limits>
#include <optional>

namespace corvallet {

// Lets only strictly increasing presentation times through to the writer: an
// encoder given a repeated or earlier time fails the whole take. Writer queue
// only; the video path reports the refused count at most every 10 s.
struct VideoPTSGuard {
    QList<double> recent;  // last accepted output times, oldest first, at most 5
    std::optional<double> last;
    int droppedSinceReport = 0;
    double lastReportTime = -std::numeric_limits<double>::infinity();  // host seconds

    bool accept(double seconds);
};

}  // namespace corvallet
