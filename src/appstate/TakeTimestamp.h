#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace corvallet {

class TakeClock;

// The application's recording time: the movie time of the take being
// recorded, read from the take's clock at the moment it is read, so it
// neither lags nor jumps with the frames on their way to the writer. Read as
// a number of seconds. A value assigned by hand holds until the take clock
// next changes state (a take armed, its first frame, its end); with no clock,
// or before the first take, the assigned value is the time. Main thread.
class TakeTimestamp {
public:
    TakeTimestamp() = default;
    TakeTimestamp(const TakeTimestamp&) = delete;
    TakeTimestamp& operator=(const TakeTimestamp&) = delete;

    operator double() const { return seconds(); }
    TakeTimestamp& operator=(double seconds);

    // The take's time now.
    double seconds() const;
    // The take's time at an earlier instant of the host's monotonic clock,
    // such as the arrival of the message a cue came in (never below 0).
    double at(std::chrono::nanoseconds hostTime) const;
    // Reads come from `clock` from now on (none: the assigned value only).
    void follow(std::shared_ptr<const TakeClock> clock);
    const std::shared_ptr<const TakeClock>& clock() const { return m_clock; }

private:
    bool assignedHolds() const;

    std::shared_ptr<const TakeClock> m_clock;
    double m_assigned = 0;
    // The clock's state count when the value was assigned.
    std::uint64_t m_assignedAt = 0;
    bool m_hasAssigned = false;
};

}  // namespace corvallet
