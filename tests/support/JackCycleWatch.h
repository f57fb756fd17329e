#pragma once

#include "foundation/Clock.h"
#include "support/JackTestClient.h"

#include <jack/jack.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvallet::test {

// A JACK client of the test that watches its server's cycles: it counts the
// cycles it ran and the xruns the server reports, and plays a sine on its
// output ports, computed in its own process callback (no queue a busy
// machine could leave empty), so a capture of "JACK:<client>" reads a signal
// whose every lost or late cycle shows: a phase that jumps, or silence.
class JackCycleWatch : public JackTestClient {
public:
    static constexpr double kFrequency = 1000.0;
    static constexpr float kAmplitude = 0.5f;

    JackCycleWatch(const QString& client, int channels) : JackTestClient(client, channels, false)
    {
        // JACK's clock against the host clock, read side by side.
        const double before = double(monotonicNow().count());
        const jack_time_t jackNow = jack_get_time();
        const double after = double(monotonicNow().count());
        m_jackMinusHostUsecs = double(jackNow) - (before + after) / 2000.0;
        start(&JackCycleWatch::process, this);
    }
    ~JackCycleWatch() { close(); }

    long cycles() const { return m_cycles.load(); }
    // The times from one cycle to the next that the clock ran at least
    // `usecs` longer than the sound between them (set before they happen):
    // a server that lost that much time, running a cycle late, gave that
    // much less sound than the clock ran, whatever its clients did.
    void countTimeLostBeyond(double usecs) { m_lossUsecs.store(usecs); }
    long timeLosses() const { return m_losses.load(); }
    // When (host seconds, as monotonicSeconds()) the cycle after each of
    // those losses ran: the server lost that time just before it.
    std::vector<double> timeLossesAt() const
    {
        std::vector<double> at;
        const long count = std::min<long>(m_losses.load(), long(m_lossAt.size()));
        for (long i = 0; i < count; ++i)
            at.push_back((double(m_lossAt[std::size_t(i)].load()) - m_jackMinusHostUsecs) / 1e6);
        return at;
    }

    // The time the server lost from host time `from` to `until` (seconds, as
    // monotonicSeconds()): how much longer the clock ran than the sound the
    // server gave between its first cycle at or after `from` and its last
    // one at or before `until`. A late cycle the next one makes up for (its
    // sound came, only late) counts for nothing, small losses add up.
    double timeLostBetween(double from, double until) const
    {
        const long count = std::min<long>(m_cycles.load(), long(m_cycleUsecs.size()));
        const auto host = [this](long i) {
            return (double(m_cycleUsecs[std::size_t(i)].load()) - m_jackMinusHostUsecs) / 1e6;
        };
        long first = 0;
        while (first < count && host(first) < from)
            ++first;
        long last = count - 1;
        while (last > first && host(last) > until)
            --last;
        if (first >= last)
            return 0;
        const double sound = double(m_cycleFrames[std::size_t(last)].load() - m_cycleFrames[std::size_t(first)].load())
                             / rate();
        return host(last) - host(first) - sound;
    }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* watch = static_cast<JackCycleWatch*>(self);
        // The sine's phase follows the server's frame clock, so a cycle this
        // client missed leaves a jump, not a seamless splice.
        const jack_nframes_t first = jack_last_frame_time(watch->client());
        for (jack_port_t* port : watch->ports()) {
            auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i) {
                const std::uint64_t frame = (std::uint64_t(first) + i) % std::uint64_t(watch->rate());
                out[i] = kAmplitude * float(std::sin(2 * std::numbers::pi * kFrequency * double(frame) / watch->rate()));
            }
        }
        // The clock as a capture stamps its cycles (JACK's own cycle times
        // are smoothed over a late cycle and show no loss).
        const jack_time_t cycleUsecs = jack_get_time();
        if (watch->m_lastCycleUsecs != 0)
            watch->m_frames += jack_nframes_t(first - watch->m_lastCycleFrame);
        const long cycle = watch->m_cycles.load();
        if (cycle < long(watch->m_cycleUsecs.size())) {
            watch->m_cycleUsecs[std::size_t(cycle)].store(cycleUsecs);
            watch->m_cycleFrames[std::size_t(cycle)].store(watch->m_frames);
        }
        watch->m_cycles.fetch_add(1);
        if (watch->m_lastCycleUsecs != 0) {
            const double clock = double(cycleUsecs - watch->m_lastCycleUsecs);
            const double sound = double(jack_nframes_t(first - watch->m_lastCycleFrame)) * 1e6 / watch->rate();
            if (clock - sound >= watch->m_lossUsecs.load()) {
                const long index = watch->m_losses.fetch_add(1);
                if (index < long(watch->m_lossAt.size()))
                    watch->m_lossAt[std::size_t(index)].store(cycleUsecs);
            }
        }
        watch->m_lastCycleFrame = first;
        watch->m_lastCycleUsecs = cycleUsecs;
        return 0;
    }
    std::atomic<long> m_cycles{0};
    // The process callback's own.
    jack_nframes_t m_lastCycleFrame = 0;
    jack_time_t m_lastCycleUsecs = 0;
    std::uint64_t m_frames = 0;  // the server's frames from the first cycle on
    std::atomic<double> m_lossUsecs{std::numeric_limits<double>::infinity()};
    std::atomic<long> m_losses{0};
    // Made before the first cycle: the process callback only stores.
    std::vector<std::atomic<jack_time_t>> m_lossAt = std::vector<std::atomic<jack_time_t>>(8192);
    // Each cycle's clock and the server's frames at it, for the first ones.
    std::vector<std::atomic<jack_time_t>> m_cycleUsecs = std::vector<std::atomic<jack_time_t>>(1 << 16);
    std::vector<std::atomic<std::uint64_t>> m_cycleFrames = std::vector<std::atomic<std::uint64_t>>(1 << 16);
    double m_jackMinusHostUsecs = 0;
};

}  // namespace corvallet::test
