#include "platform/midi/JackMidiOutput.h"

#include "platform/media/SoundServerCalls.h"
#include "platform/midi/JackMidiClient.h"

#include <jack/midiport.h>

namespace corvallet::midi_detail {

namespace {
// Room for a burst of about a thousand 10-byte sysex messages.
constexpr std::size_t kRingBytes = 16384;
using MessageSize = std::uint32_t;
}  // namespace

std::unique_ptr<JackMidiOutput> JackMidiOutput::open(const QString& clientName, const QString& portName, QString& problem)
{
    std::unique_ptr<JackMidiOutput> output(new JackMidiOutput);
    Room& room = *output->m_room;
    room.ring = jack_ringbuffer_create(kRingBytes);
    if (!room.ring) {
        problem = jackProblemPrefix() + QStringLiteral("no memory for the MIDI output");
        return nullptr;
    }
    output->m_client = openJackMidiClient(clientName, output->m_sweepsAtOpen, problem);
    if (!output->m_client)
        return nullptr;
    room.port =
        jack_port_register(output->m_client, portName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!room.port) {
        problem = jackProblemPrefix() + QStringLiteral("cannot make the MIDI port ") + portName;
        return nullptr;
    }
    if (!startJackMidiClient(output->m_client, &JackMidiOutput::process, &room, QStringLiteral("MIDI output"),
                             problem))
        return nullptr;
    return output;
}

JackMidiOutput::Room::~Room()
{
    if (ring)
        jack_ringbuffer_free(ring);
}

JackMidiOutput::~JackMidiOutput()
{
    // Closing deactivates the client and ends its thread; only then is the
    // ring the callback reads let go, by the close's last hold on it.
    if (m_client)
        SoundServerCalls().run([client = m_client, sweeps = m_sweepsAtOpen, room = m_room] {
            // Not closed as the process ends: its callback may still read the
            // room until the process is gone, so the room stays.
            if (!closeJackMidiClient(client, sweeps))
                (void)new std::shared_ptr<Room>(room);
        });
}

bool JackMidiOutput::send(std::span<const std::uint8_t> message)
{
    if (message.empty())
        return false;
    const auto size = MessageSize(message.size());
    jack_ringbuffer_t* ring = m_room->ring;
    if (jack_ringbuffer_write_space(ring) < sizeof size + size)
        return false;
    // The size goes first; the callback takes a message only once all of it
    // is in the ring.
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&size), sizeof size);
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(message.data()), size);
    return true;
}

int JackMidiOutput::process(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<Room*>(arg);
    void* buffer = jack_port_get_buffer(self->port, frames);
    jack_midi_clear_buffer(buffer);
    MessageSize size = 0;
    bool wrote = false;
    while (jack_ringbuffer_peek(self->ring, reinterpret_cast<char*>(&size), sizeof size) == sizeof size
           && jack_ringbuffer_read_space(self->ring) >= sizeof size + size) {
        jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, size);
        if (!data && wrote)
            break;  // the port's buffer is full for this cycle: the rest goes in the next
        jack_ringbuffer_read_advance(self->ring, sizeof size);
        if (data)
            jack_ringbuffer_read(self->ring, reinterpret_cast<char*>(data), size);
        else
            jack_ringbuffer_read_advance(self->ring, size);  // larger than a whole cycle's buffer
        wrote = wrote || data;
    }
    return 0;
}

}  // namespace corvallet::midi_detail
