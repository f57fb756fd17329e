#pragma once

#include "foundation/Clock.h"
#include "support/JackTestClient.h"

#include <jack/jack.h>

#include <QString>

#include <cmath>
#include <numbers>

namespace corvallet::test {

// A JACK client of the test, the device "JACK:<name>", that beeps on each of
// its ports at every whole second of the host clock: a 1 kHz burst of 100 ms,
// starting at its crest. Each cycle is timed as a capture of the client
// stamps it (the clock when the cycle began), so a beep lies at the host time
// of the cycle that carries it; time the server lost carries no sound, and a
// beep due then is heard late or not at all. A beeper opened on a restarted
// server goes on beeping on the same seconds.
class JackBeeper : public JackTestClient {
public:
    static constexpr float kLevel = 0.5f;
    static constexpr double kToneHz = 1000;
    static constexpr double kBeepSeconds = 0.1;

    JackBeeper(const QString& name, int channels) : JackTestClient(name, channels, true)
    {
        if (!client())
            return;
        // JACK's clock against the host clock, read side by side.
        const double before = double(monotonicNow().count());
        const jack_time_t jackNow = jack_get_time();
        const double after = double(monotonicNow().count());
        m_jackMinusHostUsecs = double(jackNow) - (before + after) / 2000.0;
        start(&JackBeeper::process, this);
    }
    ~JackBeeper() { close(); }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* beeper = static_cast<JackBeeper*>(self);
        const double since = double(jack_frames_since_cycle_start(beeper->client())) * 1e6 / beeper->rate();
        const double cycle = (double(jack_get_time()) - since - beeper->m_jackMinusHostUsecs) / 1e6;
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

    double m_jackMinusHostUsecs = 0;
};

}  // namespace corvallet::test
