#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

namespace corvallet {

// Thins the player's time reports (30 a second on the playback clock queue)
// to the playhead the screens see: at most one value every 1/12 s, every jump
// back at once, and at most one publish step waiting on the main thread, which
// then takes the latest time. A generation counter, moved by every load and
// unload, drops steps scheduled for the file before. Shared by the clock
// queue and the main thread under one small lock.
class PlayheadPublisher {
public:
    static constexpr double kNothingPublished = std::numeric_limits<double>::lowest();
    static constexpr double kUpdateInterval = 1.0 / 12.0;

    // Clock queue: a reported time. The generation of a publish step the
    // caller must now schedule on the main thread; none when the report is
    // dropped or a scheduled step will take it.
    std::optional<std::uint64_t> report(double time);
    // Main thread, the scheduled step `generation`: the time to publish; none
    // when a load or unload came in between (or nothing is queued).
    std::optional<double> beginPublish(std::uint64_t generation);
    // Main thread, after publishing `time` in step `generation`: true when a
    // newer time arrived meanwhile; the caller then schedules another step.
    bool finishPublish(std::uint64_t generation, double time);

    // The transport published `time` itself (pause, preview seeks).
    void setLastPublished(double time);
    // A seek landed at `time`: the next report is measured from it.
    void setPublishedAndQueued(double time);
    // Load (`forgetPublished` true) and unload: nothing queued or scheduled,
    // and the next generation.
    void reset(bool forgetPublished);

    double lastPublished() const;
    double queued() const;
    bool isScheduled() const;
    std::uint64_t generation() const;

private:
    mutable std::mutex m_mutex;
    double m_lastPublished = kNothingPublished;
    double m_queued = kNothingPublished;
    bool m_scheduled = false;
    std::uint64_t m_generation = 0;
};

}  // namespace corvallet
