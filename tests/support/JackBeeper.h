#pragma once

#include "foundation/Clock.h"
#include "support/JackTestClient.h"

#include <jack/jack.h>

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace corvallet::test {

// A JACK client of the test, the device "JACK:<name>", that beeps on each of
// its ports at every whole second of the host clock: a 1 kHz burst of 100 ms,
// starting at its crest. Each cycle is timed as a capture of the client
// stamps it (the clock when the cycle began), so a beep lies at the host time
// of the cycle that carries it; time the server lost carries no sound, and a
// beep due then is heard late or not at all. A beeper opened on a restarted
// server goes on beeping on the same seconds. It notes the seconds whose beep
// the server cut (time it lost inside the beep, net of a late cycle's early
// successor), and those due wholly inside time it lost: no capture could
// hear those whole.
class JackBeeper : public JackTestClient {
public:
    static constexpr float kLevel = 0.5f;
    static constexpr double kToneHz = 1000;
    static constexpr double kBeepSeconds = 0.1;

    JackBeeper(const QString& name, int channels) : JackTestClient(name, channels, true)
    {
        if (!client())
            return;
        start(&JackBeeper::process, this);
    }
    ~JackBeeper() { close(); }

    // The seconds of the host clock whose beep the server cut, the latest
    // kCutsKept of them, in order.
    std::vector<std::int64_t> cutSeconds() const
    {
        std::vector<std::int64_t> seconds;
        const std::int64_t count = m_cuts.load();
        for (std::int64_t i = std::max<std::int64_t>(0, count - std::int64_t(kCutsKept)); i < count; ++i)
            seconds.push_back(m_cut[std::size_t(i) % kCutsKept].load());
        return seconds;
    }

private:
    static constexpr std::size_t kCutsKept = 256;
    // Time lost inside a beep from this on cuts it; the stamps' own
    // rounding stays below it.
    static constexpr double kLostLimitSeconds = 0.001;

    static int process(jack_nframes_t frames, void* self)
    {
        auto* beeper = static_cast<JackBeeper*>(self);
        // The cycle's start on the host clock, read as the capture reads it:
        // the host clock on both sides of the server's, taken again when the
        // thread was held between them.
        double since = 0;
        double now = 0;
        double closest = 1e9;
        for (int attempt = 0; attempt < 4 && closest > 10e-6; ++attempt) {
            const double before = double(monotonicNow().count()) / 1e9;
            const double frames = double(jack_frames_since_cycle_start(beeper->client()));
            const double after = double(monotonicNow().count()) / 1e9;
            if (after - before < closest) {
                closest = after - before;
                now = (before + after) / 2;
                since = frames / beeper->rate();
            }
        }
        const double cycle = now - since;
        beeper->noteLoss(cycle, double(frames) / beeper->rate());
        for (jack_port_t* port : beeper->ports()) {
            auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i) {
                const double at = cycle + double(i) / beeper->rate();
                const double within = at - std::floor(at);
                out[i] = within < kBeepSeconds ? kLevel * float(std::cos(2 * std::numbers::pi * kToneHz * within)) : 0.0f;
            }
        }
        return 0;
    }

    // The time the server lost before this cycle (its start past the last
    // one's end; a late cycle's early successor gives it back), summed over
    // the cycles that start in each beep (from just before it to just after
    // it); a beep that lost kLostLimitSeconds is noted as cut once its last
    // cycle is past. Process thread only, but for the notes.
    void noteLoss(double cycle, double seconds)
    {
        const double late = m_end > 0 ? cycle - m_end : 0;
        // A beep due wholly inside time the server lost (no cycle started
        // in it: a server that gave no cycles for a while) was never played.
        if (late >= kLostLimitSeconds)
            for (double second = std::ceil(m_end + 0.01); second + kBeepSeconds + 0.01 <= cycle; second += 1.0)
                noteCut(second);
        m_end = cycle + seconds;
        const double second = std::round(cycle);
        const bool inBeep = cycle >= second - 0.01 && cycle < second + kBeepSeconds + 0.01;
        if (m_beep && (!inBeep || second != *m_beep)) {
            if (m_lost >= kLostLimitSeconds)
                noteCut(*m_beep);
            m_beep.reset();
        }
        if (!inBeep)
            return;
        if (!m_beep) {
            m_beep = second;
            m_lost = 0;
        }
        m_lost += late;
    }

    void noteCut(double second)
    {
        const std::int64_t count = m_cuts.load();
        m_cut[std::size_t(count) % kCutsKept].store(std::int64_t(std::llround(second)));
        m_cuts.store(count + 1);
    }

    double m_end = 0;
    std::optional<double> m_beep;
    double m_lost = 0;
    std::array<std::atomic<std::int64_t>, kCutsKept> m_cut{};
    std::atomic<std::int64_t> m_cuts{0};
};

}  // namespace corvallet::test
