#pragma once

// Internal to the MIDI layer: a virtual MIDI source on JACK over libjack.

#include <QString>

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <cstdint>
#include <memory>
#include <span>

namespace corvallet::midi_detail {

// One JACK client with one MIDI output port. Messages go through a lock-free
// ring to the process callback, which writes them into the port's buffer in
// order and leaves what no longer fits for the next cycle. The callback takes
// no lock and allocates nothing: libjack ends a closing client's threads by an
// asynchronous cancel, which is harmless only there. Closing closes the
// client first, so its thread has ended before the ring goes; the close
// waits on the server, so it is made on a thread of its own, waited for at
// most SoundServerCalls' bound (not at all on the main thread), and holds the ring and port the callback
// reads until it has returned (a stalled server holds only that thread).
class JackMidiOutput {
public:
    // Null, with `problem` set, when no JACK server answers or the port
    // cannot be made.
    static std::unique_ptr<JackMidiOutput> open(const QString& clientName, const QString& portName, QString& problem);
    ~JackMidiOutput();
    JackMidiOutput(const JackMidiOutput&) = delete;
    JackMidiOutput& operator=(const JackMidiOutput&) = delete;

    // One complete message. One caller at a time. False when the ring
    // lacks room for it (the server stopped taking messages) or it is empty.
    bool send(std::span<const std::uint8_t> message);

private:
    JackMidiOutput() = default;
    static int process(jack_nframes_t frames, void* arg);

    // What the process callback reads, kept by the close until it returns.
    struct Room {
        jack_port_t* port = nullptr;
        jack_ringbuffer_t* ring = nullptr;
        ~Room();
    };

    jack_client_t* m_client = nullptr;
    // libjack's sweep count when the client opened.
    unsigned m_sweepsAtOpen = 0;
    std::shared_ptr<Room> m_room = std::make_shared<Room>();
};

}  // namespace corvallet::midi_detail
