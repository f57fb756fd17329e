#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvallet {

// How much of a requested time-shift window the system disk can hold.
struct TimeshiftBudget {
    enum class Kind { full, limited, off };

    Kind kind = Kind::off;
    int minutes = 0;  // whole minutes that fit, for `limited`

    static TimeshiftBudget full() { return {Kind::full, 0}; }
    static TimeshiftBudget limited(int minutes) { return {Kind::limited, minutes}; }
    static TimeshiftBudget off() { return {Kind::off, 0}; }
    bool operator==(const TimeshiftBudget&) const = default;
};

// Where the ring, its disk plan and the launch sweep work: the temporary
// folder, unless that is a tmpfs (hours of ring would sit in memory), then
// /var/tmp when it is a writable folder.
QString timeshiftTemporaryFolder();
// The same rule over a given temporary folder and file-system probe.
QString timeshiftTemporaryFolderFor(const QString& temporary, const std::function<bool(const QString&)>& isTmpfs,
                                    const QString& fallback);
// Whether `path` lies on a tmpfs (memory-backed) file system.
bool timeshiftIsTmpfs(const QString& path);

// Free bytes for important usage on the volume of the ring's folder; none
// when the file system does not say.
std::optional<std::int64_t> timeshiftFreeBytes();

// 2,000,000,000 bytes always stay free; a take writes 266,000 + 192,000 ×
// tracks bytes a second; below 15 minutes the time-shift is off.
TimeshiftBudget timeshiftBudget(std::int64_t requestedMinutes, std::int64_t audioTracks, std::int64_t freeBytes);

}  // namespace corvallet
