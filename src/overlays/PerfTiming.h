#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// Timing marks of slow steps: a process-wide table of open marks by label,
// read on the monotonic clock.
class PerfTiming {
public:
    static void open(const QString& label);
    // Removes the mark. When it was open and at least `thresholdMs` passed,
    // gives the log line "<label>, <ms> ms" (one decimal) that the caller
    // writes at INFO "perf"; otherwise none.
    static std::optional<QString> close(const QString& label, double thresholdMs);
    // The same line for a known duration.
    static QString line(const QString& label, double elapsedMs);
};

}  // namespace corvallet
