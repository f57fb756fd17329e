#pragma once

#include "support/JackTestClient.h"

#include <jack/jack.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvallet::test {

// A JACK client of the test, the mono device "JACK:<name>", that plays a tape
// (48 kHz samples) in a loop from its own process callback: no queue a busy
// machine could leave empty, so what a capture of it misses is only what the
// server itself lost (a cycle it never ran plays nothing, and the tape goes
// on where it was).
class JackTapePlayer : public JackTestClient {
public:
    // When the tape starts: at once, or at the first cycle its port is
    // connected (silence until then), so a capture that connects to it hears
    // the tape from its start however long the connecting took.
    enum class Start { atOnce, onceConnected };

    JackTapePlayer(const QString& name, std::vector<float> tape, Start from = Start::atOnce)
        : JackTestClient(name, 1, true), m_tape(std::move(tape)), m_waitsForConnection(from == Start::onceConnected)
    {
        if (!m_tape.empty())
            start(&JackTapePlayer::process, this);
    }
    ~JackTapePlayer() { close(); }

    // The samples of its tape it has played so far: how far into it it is,
    // unwrapped (the server's lost cycles play none).
    std::uint64_t playedSamples() const { return m_played.load(std::memory_order_relaxed); }
    // The server's cycles its callback did not run in, as it saw them (its
    // frame clock moved on by more than a cycle's frames): times, and
    // samples in all. A cycle it missed plays nothing of its tape, and what
    // a capture heard from it then is no part of it.
    long missedCycles() const { return m_missedTimes.load(std::memory_order_relaxed); }
    std::uint64_t missedSamples() const { return m_missedSamples.load(std::memory_order_relaxed); }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* player = static_cast<JackTapePlayer*>(self);
        jack_port_t* port = player->ports().front();
        auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
        const jack_nframes_t first = jack_last_frame_time(player->client());
        if (player->m_ran && jack_nframes_t(first - player->m_lastFirst) > player->m_lastFrames) {
            player->m_missedTimes.fetch_add(1, std::memory_order_relaxed);
            player->m_missedSamples.fetch_add(jack_nframes_t(first - player->m_lastFirst) - player->m_lastFrames,
                                              std::memory_order_relaxed);
        }
        player->m_ran = true;
        player->m_lastFirst = first;
        player->m_lastFrames = frames;
        if (player->m_waitsForConnection) {
            if (jack_port_connected(port) == 0) {
                std::fill(out, out + frames, 0.0f);
                return 0;
            }
            player->m_waitsForConnection = false;
        }
        for (jack_nframes_t i = 0; i < frames; ++i, player->m_at = (player->m_at + 1) % player->m_tape.size())
            out[i] = player->m_tape[player->m_at];
        player->m_played.fetch_add(frames, std::memory_order_relaxed);
        return 0;
    }

    std::vector<float> m_tape;
    std::size_t m_at = 0;  // the process callback's own
    bool m_waitsForConnection = false;  // the same
    bool m_ran = false;                 // the same
    jack_nframes_t m_lastFirst = 0;     // the same
    jack_nframes_t m_lastFrames = 0;    // the same
    std::atomic<long> m_missedTimes{0};
    std::atomic<std::uint64_t> m_missedSamples{0};
    std::atomic<std::uint64_t> m_played{0};
};

}  // namespace corvallet::test
