#include "platform/midi/JackMidiInput.h"

#include "platform/media/JackProbeClient.h"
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
    input->m_deliver = std::move(deliver);
    input->m_ring = jack_ringbuffer_create(kInputRingBytes);
    if (!input->m_ring || sem_init(&input->m_ready, 0, 0) != 0) {
        problem = jackProblemPrefix() + QStringLiteral("no memory for the MIDI input");
        return nullptr;
    }
    input->m_semaphore = true;
    input->m_thread = std::thread([raw = input.get()] { raw->run(); });
    input->m_client = openJackMidiClient(clientName, input->m_sweepsAtOpen, problem);
    if (!input->m_client)
        return nullptr;
    input->m_port =
        jack_port_register(input->m_client, portName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!input->m_port) {
        problem = jackProblemPrefix() + QStringLiteral("cannot make the MIDI port ") + portName;
        return nullptr;
    }
    if (!startJackMidiClient(input->m_client, &JackMidiInput::process, input.get(), QStringLiteral("MIDI input"),
                             problem))
        return nullptr;
    return input;
}

JackMidiInput::~JackMidiInput()
{
    // Closing deactivates the client and ends its thread; only then does the
    // delivering thread stop and the ring go.
    closeJackMidiClient(m_client, m_sweepsAtOpen);
    if (m_thread.joinable()) {
        m_stopping.store(true);
        sem_post(&m_ready);
        m_thread.join();
    }
    if (m_semaphore)
        sem_destroy(&m_ready);
    if (m_ring)
        jack_ringbuffer_free(m_ring);
}

QStringList JackMidiInput::sourcePorts() const
{
    return JackProbeClient::midiSources(m_client);
}

bool JackMidiInput::connect(const QString& source, QString& problem)
{
    const int result = jack_connect(m_client, source.toUtf8().constData(), jack_port_name(m_port));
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
    if (m_port)
        jack_port_disconnect(m_client, m_port);
    m_connected.store(false);
}

int JackMidiInput::process(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<JackMidiInput*>(arg);
    void* buffer = jack_port_get_buffer(self->m_port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    bool wrote = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        if (event.size == 1 && event.buffer[0] == kActiveSensing)
            continue;
        const auto size = InputMessageSize(event.size);
        // A message that finds no room is dropped whole, never cut.
        if (jack_ringbuffer_write_space(self->m_ring) < sizeof size + size)
            continue;
        jack_ringbuffer_write(self->m_ring, reinterpret_cast<const char*>(&size), sizeof size);
        jack_ringbuffer_write(self->m_ring, reinterpret_cast<const char*>(event.buffer), size);
        wrote = true;
    }
    if (wrote)
        sem_post(&self->m_ready);
    return 0;
}

void JackMidiInput::run()
{
    std::vector<std::uint8_t> message;
    std::chrono::steady_clock::time_point last{};
    for (;;) {
        while (sem_wait(&m_ready) != 0) {
        }
        InputMessageSize size = 0;
        while (jack_ringbuffer_peek(m_ring, reinterpret_cast<char*>(&size), sizeof size) == sizeof size
               && jack_ringbuffer_read_space(m_ring) >= sizeof size + size) {
            jack_ringbuffer_read_advance(m_ring, sizeof size);
            message.resize(size);
            jack_ringbuffer_read(m_ring, reinterpret_cast<char*>(message.data()), size);
            const auto now = std::chrono::steady_clock::now();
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
