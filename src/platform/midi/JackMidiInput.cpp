#include "platform/midi/JackMidiInput.h"

#include "platform/midi/MidiBackend.h"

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

std::unique_ptr<JackMidiInput> JackMidiInput::open(const QString& clientName, Deliver deliver, QString& problem)
{
    const QString prefix = MidiSystem::backendName(MidiBackend::jack) + QStringLiteral(": ");
    std::unique_ptr<JackMidiInput> input(new JackMidiInput);
    input->m_deliver = std::move(deliver);
    input->m_ring = jack_ringbuffer_create(kInputRingBytes);
    if (!input->m_ring || sem_init(&input->m_ready, 0, 0) != 0) {
        problem = prefix + QStringLiteral("no memory for the MIDI input");
        return nullptr;
    }
    input->m_semaphore = true;
    input->m_thread = std::thread([raw = input.get()] { raw->run(); });
    jack_status_t status{};
    input->m_client = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, &status);
    if (!input->m_client) {
        problem = prefix + QStringLiteral("JACK server not running");
        return nullptr;
    }
    if (jack_set_process_callback(input->m_client, &JackMidiInput::process, input.get()) != 0
        || jack_activate(input->m_client) != 0) {
        problem = prefix + QStringLiteral("cannot start the MIDI input");
        return nullptr;
    }
    return input;
}

JackMidiInput::~JackMidiInput()
{
    // Closing deactivates the client and ends its thread; only then does the
    // delivering thread stop and the ring go.
    if (m_client)
        jack_client_close(m_client);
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
    QStringList names;
    const char** ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (!ports)
        return names;
    for (const char** p = ports; *p; ++p)
        names << QString::fromUtf8(*p);
    jack_free(ports);
    return names;
}

bool JackMidiInput::connect(const QString& source, const QString& portName, QString& problem)
{
    const QString prefix = MidiSystem::backendName(MidiBackend::jack) + QStringLiteral(": ");
    jack_port_t* port = m_port.load();
    if (!port) {
        port = jack_port_register(m_client, portName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!port) {
            problem = prefix + QStringLiteral("cannot make the MIDI port ") + portName;
            return false;
        }
        m_port.store(port);
    }
    const int result = jack_connect(m_client, source.toUtf8().constData(), jack_port_name(port));
    if (result != 0 && result != EEXIST) {
        problem = prefix + QStringLiteral("cannot connect to ") + source;
        disconnect();
        return false;
    }
    return true;
}

void JackMidiInput::disconnect()
{
    jack_port_t* port = m_port.exchange(nullptr);
    if (port)
        jack_port_unregister(m_client, port);
}

int JackMidiInput::process(jack_nframes_t frames, void* arg)
{
    auto* self = static_cast<JackMidiInput*>(arg);
    jack_port_t* port = self->m_port.load();
    if (!port)
        return 0;
    void* buffer = jack_port_get_buffer(port, frames);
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
