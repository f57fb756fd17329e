#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace corvallet {

class TakeClock;

// The application's recording time: the movie time of the take being
// recorded, read from the take's clock at the moment it is read, so it
// neither lags nor jumps with the frames on their way to the writer. Read as
// a number of seconds. A value assigned by hand holds until the take clock
// next changes state (a take armed, its first frame, its end); with no clock,
// or before the first take, the assigned value is the time. Assigned and
// followed on the main thread; read there, or from any thread through its
// `reader()`, which reads what the main thread published last. Reads take
// no lock (neither its own nor the clock's), so a real-time reader never
// waits for a thread that happens to be reading or changing it.
class TakeTimestamp {
    struct Published;

public:
    TakeTimestamp();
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
    std::shared_ptr<const TakeClock> clock() const;

    // The same readings from any thread, as long as the handle is kept
    // (also after the timestamp is gone: then its last values).
    class Reader {
    public:
        double seconds() const;
        double at(std::chrono::nanoseconds hostTime) const;

    private:
        friend class TakeTimestamp;
        explicit Reader(std::shared_ptr<const Published> published) : m_published(std::move(published)) {}
        std::shared_ptr<const Published> m_published;
    };
    Reader reader() const { return Reader(m_published); }

private:
    std::shared_ptr<Published> m_published;
};

}  // namespace corvallet
