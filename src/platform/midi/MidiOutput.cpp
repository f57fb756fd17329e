#include "platform/midi/MidiOutput.h"

#include "platform/midi/JackMidiOutput.h"
#include "platform/midi/RtMidiSupport.h"

namespace corvallet {

// ALSA through RtMidi; JACK through a client of our own, since RtMidi's JACK
// output frees the buffer its JACK thread reads before it closes the client.
struct MidiOutput::Impl {
    midi_detail::ErrorSink sink;
    std::unique_ptr<RtMidiOut> port;
    std::unique_ptr<midi_detail::JackMidiOutput> jack;
};

MidiOutput::MidiOutput(const QString& clientName, const QString& portName)
    : MidiOutput(clientName, portName, MidiSystem::chooseBackend())
{
}

MidiOutput::MidiOutput(const QString& clientName, const QString& portName, MidiBackend backend)
    : m_impl(std::make_unique<Impl>()), m_clientName(clientName), m_portName(portName)
{
    if (backend == MidiBackend::jack) {
        m_impl->jack = midi_detail::JackMidiOutput::open(clientName, portName, m_problem);
        m_available = m_impl->jack != nullptr;
        return;
    }
    m_impl->port = midi_detail::createPort<RtMidiOut>(backend, clientName, m_impl->sink, m_problem);
    if (!m_impl->port)
        return;
    try {
        m_impl->port->openVirtualPort(portName.toStdString());
    } catch (const std::exception& e) {
        m_problem = QString::fromStdString(e.what());
        m_impl->port.reset();
        return;
    }
    // A virtual port never counts as "open" in RtMidi; only a reported
    // failure tells that it was not made.
    if (m_impl->sink.failed.load()) {
        m_problem = m_impl->sink.take();
        m_impl->port.reset();
        return;
    }
    m_available = true;
}

MidiOutput::~MidiOutput()
{
    if (m_impl->port) {
        try {
            m_impl->port->closePort();
        } catch (...) {
        }
    }
}

bool MidiOutput::send(std::span<const std::uint8_t> message)
{
    if (!m_available || message.empty())
        return false;
    std::lock_guard lock(m_sendMutex);
    if (m_impl->jack)
        return m_impl->jack->send(message);
    try {
        m_impl->port->sendMessage(message.data(), message.size());
    } catch (...) {
        return false;
    }
    if (m_impl->sink.failed.load()) {
        m_impl->sink.take();
        return false;
    }
    return true;
}

}  // namespace corvallet
