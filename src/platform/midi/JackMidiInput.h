#pragma once

// Internal to the MIDI layer: MIDI input from one JACK source over libjack.

#include <QString>
#include <QStringList>

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace corvallet::midi_detail {

// One JACK client with one MIDI input port, connected to one source at a
// time. The port is made before the client is activated and is never let go
// while it runs (closing the client drops it): libjack walks a client's list
// of ports without a lock on its notification thread, for every latency
// notice, and a port made or let go meanwhile on another thread breaks that
// walk. The process callback only copies each event into a lock-free ring and
// wakes a thread of this object, which hands the messages on in order: the
// JACK thread takes no lock and allocates nothing, which is all libjack's
// asynchronous cancel of a closing client's threads leaves harmless. Active
// sensing is left out. Closing closes the client first, so its thread has
// ended before the ring goes; the close waits on the server, so it is made
// on a thread of its own, waited for at most SoundServerCalls' bound (not
// at all on the main thread), and holds what the callback touches (the port, the ring, the wake) until it has
// returned. The delivering thread stops after it either way: nothing is
// handed on once this object has gone.
class JackMidiInput {
public:
    // On this object's own thread, one message at a time, with the seconds
    // since the one before (0 for the first).
    using Deliver = std::function<void(double deltaSeconds, const std::vector<std::uint8_t>& message)>;

    // Its port is `portName`. Null, with `problem` set, when no JACK server
    // answers.
    static std::unique_ptr<JackMidiInput> open(const QString& clientName, const QString& portName, Deliver deliver,
                                               QString& problem);
    ~JackMidiInput();
    JackMidiInput(const JackMidiInput&) = delete;
    JackMidiInput& operator=(const JackMidiInput&) = delete;

    // The server's MIDI output ports.
    QStringList sourcePorts() const;
    // Connects `source` to the input port.
    bool connect(const QString& source, QString& problem);
    // Disconnects the port from everything; nothing more is delivered.
    void disconnect();
    bool isConnected() const { return m_connected.load(); }

private:
    JackMidiInput() = default;
    static int process(jack_nframes_t frames, void* arg);
    void run();

    // What the process callback touches, kept by the close until it returns.
    struct Room {
        jack_port_t* port = nullptr;  // set before the client is activated
        jack_ringbuffer_t* ring = nullptr;
        sem_t ready{};
        bool semaphore = false;
        ~Room();
    };

    jack_client_t* m_client = nullptr;
    // libjack's sweep count when the client opened.
    unsigned m_sweepsAtOpen = 0;
    std::shared_ptr<Room> m_room = std::make_shared<Room>();
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopping{false};
    Deliver m_deliver;
    std::thread m_thread;
};

}  // namespace corvallet::midi_detail
