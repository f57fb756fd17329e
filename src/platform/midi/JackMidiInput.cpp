/*
 * Carries MIDI events from a JACK process callback to a handler on an ordinary thread. The two
 * sides share a Room: process() frames each event as a 4-byte size followed by its bytes, and
 * run() unpacks the frames and times them. The semaphore counts wake-ups, not messages, so run()
 * empties the ring at each one. open() builds in a fixed order: ring and semaphore, delivering
 * thread, client, port, activation. A failure at any step returns null, and the destructor undoes
 * whatever was made.
 */
#include "platform/midi/JackMidiInput.h"

#include "platform/media/JackProbeClient.h"
#include "platform/media/SoundServerCalls.h"
#include "platform/midi/JackMidiClient.h"

#include <jack/midiport.h>

#include <cerrno>
#include <chrono>

namespace corvallet::midi_detail {

namespace {
// Room for about a thousand 10-byte sysex messages not yet handed on.
constexpr std::size_t kInputRingBytes = 16384;
using InputMessageSize = std::uint32_t;
constexpr std::uint8_t kActiveSensing = 0xFE;
}  // namespace

std::unique_ptr<JackMidiInput> JackMidiInput::open(const QString& clientName, const QString& portName, Deliver deliver,
                                                   QString& problem)
{
    std::unique_ptr<JackMidiInput> input(new JackMidiInput);
    // Set before the thread starts and not changed afterwards, so run() reads it without a lock.
    input->m_deliver = std::move(deliver);
    Room& room = *input->m_room;
    room.ring = jack_ringbuffer_create(kInputRingBytes);
    // A failed ring skips sem_init, and `semaphore` then stays false so that ~Room() does not
    // destroy a semaphore that was never initialised.
    if (!room.ring || sem_init(&room.ready, 0, 0) != 0) {
        problem = jackProblemPrefix() + QStringLiteral("no memory for the MIDI input");
        return nullptr;
    }
    room.semaphore = true;
    input->m_thread = std::thread([raw = input.get()] { raw->run(); });
    input->m_client = openJackMidiClient(clientName, input->m_sweepsAtOpen, problem);
    if (!input->m_client)
        return nullptr;
    room.port =
        jack_port_register(input->m_client, portName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!room.port) {
        problem = jackProblemPrefix() + QStringLiteral("cannot make the MIDI port ") + portName;
        return nullptr;
    }
    if (!startJackMidiClient(input->m_client, &JackMidiInput::process, &room, QStringLiteral("MIDI input"),
                             problem))
        return nullptr;
    return input;
}

JackMidiInput::Room::~Room()
{
    if (semaphore)
        sem_destroy(&ready);
    if (ring)
        jack_ringbuffer_free(ring);
}

JackMidiInput::~JackMidiInput()
{
    // Closing deactivates the client and ends its thread; the ring and the
    // wake go with the close's last hold on them.
    if (m_client)
        SoundServerCalls().run([client = m_client, sweeps = m_sweepsAtOpen, room = m_room] {
            // Not closed as the process ends: its callback may still read the
            // room until the process is gone, so the room stays.
            if (!closeJackMidiClient(client, sweeps))
                (void)new std::shared_ptr<Room>(room);
        });
    // Not joinable when open() failed before starting the thread. The flag is set before the post:
    // the other way round, run() could wake, see false and wait again for good, hanging the join.
    // Messages still in the ring are handed on before the join returns.
    if (m_thread.joinable()) {
        m_stopping.store(true);
        sem_post(&m_room->ready);
        m_thread.join();
    }
}

QStringList JackMidiInput::sourcePorts() const
{
    return JackProbeClient::midiSources(m_client);
}

bool JackMidiInput::connect(const QString& source, QString& problem)
{
    const int result = jack_connect(m_client, source.toUtf8().constData(), jack_port_name(m_room->port));
    // EEXIST means the two ports are already connected, which counts as success. Any other failure
    // also drops earlier connections, leaving the input without a source.
    if (result != 0 && result != EEXIST) {
        problem = jackProblemPrefix() + QStringLiteral("cannot connect to ") + source;
        disconnect();
        return false;
    }
    m_connected.store(true);
    return true;
}

void JackMidiInput::disconnect()
{
    if (m_room->port)
        jack_port_disconnect(m_client, m_room->port);
    m_connected.store(false);
}

int JackMidiInput::process(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<Room*>(arg);
    void* buffer = jack_port_get_buffer(self->port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    bool wrote = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        if (event.size == 1 && event.buffer[0] == kActiveSensing)
            continue;
        // A 3-byte note message needs 7 free bytes: 4 for the size and 3 for the data.
        const auto size = InputMessageSize(event.size);
        // A message that finds no room is dropped whole, never cut.
        if (jack_ringbuffer_write_space(self->ring) < sizeof size + size)
            continue;
        jack_ringbuffer_write(self->ring, reinterpret_cast<const char*>(&size), sizeof size);
        jack_ringbuffer_write(self->ring, reinterpret_cast<const char*>(event.buffer), size);
        wrote = true;
    }
    // One post covers the whole cycle's events, and comes after the last is complete.
    if (wrote)
        sem_post(&self->ready);
    return 0;
}

void JackMidiInput::run()
{
    Room& room = *m_room;
    std::vector<std::uint8_t> message;
    std::chrono::steady_clock::time_point last{};
    for (;;) {
        // sem_wait also returns non-zero when a signal interrupts it, so it is tried again.
        while (sem_wait(&room.ready) != 0) {
        }
        InputMessageSize size = 0;
        // Peeking leaves the size in place: if its body is not written yet, the frame stays whole
        // for the wake-up that follows.
        while (jack_ringbuffer_peek(room.ring, reinterpret_cast<char*>(&size), sizeof size) == sizeof size
               && jack_ringbuffer_read_space(room.ring) >= sizeof size + size) {
            jack_ringbuffer_read_advance(room.ring, sizeof size);
            message.resize(size);
            jack_ringbuffer_read(room.ring, reinterpret_cast<char*>(message.data()), size);
            const auto now = std::chrono::steady_clock::now();
            // Measured between hand-overs, not from JACK's event times, so events of one cycle
            // come out almost 0 apart.
            const double delta = last == std::chrono::steady_clock::time_point{}
                                     ? 0.0
                                     : std::chrono::duration<double>(now - last).count();
            last = now;
            if (m_deliver)
                m_deliver(delta, message);
        }
        if (m_stopping.load())
            return;
    }
}

}  // namespace corvallet::midi_detail
