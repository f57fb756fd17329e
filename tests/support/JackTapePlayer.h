#pragma once

#include "support/JackTestClient.h"

#include <jack/jack.h>

#include <QString>

#include <cstddef>
#include <vector>

namespace corvallet::test {

// A JACK client of the test, the mono device "JACK:<name>", that plays a tape
// (48 kHz samples) in a loop from its own process callback: no queue a busy
// machine could leave empty, so what a capture of it misses is only what the
// server itself lost (a cycle it never ran plays nothing, and the tape goes
// on where it was).
class JackTapePlayer : public JackTestClient {
public:
    JackTapePlayer(const QString& name, std::vector<float> tape) : JackTestClient(name, 1, true), m_tape(std::move(tape))
    {
        if (!m_tape.empty())
            start(&JackTapePlayer::process, this);
    }
    ~JackTapePlayer() { close(); }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* player = static_cast<JackTapePlayer*>(self);
        auto* out = static_cast<float*>(jack_port_get_buffer(player->ports().front(), frames));
        for (jack_nframes_t i = 0; i < frames; ++i, player->m_at = (player->m_at + 1) % player->m_tape.size())
            out[i] = player->m_tape[player->m_at];
        return 0;
    }

    std::vector<float> m_tape;
    std::size_t m_at = 0;  // the process callback's own
};

}  // namespace corvallet::test
