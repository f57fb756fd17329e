#include "platform/midi/MidiInput.h"

#include "platform/media/JackProbeClient.h"
#include "platform/midi/JackMidiInput.h"
#include "platform/midi/MidiOutput.h"
#include "platform/midi/RtMidiSupport.h"

#include <optional>

namespace corvallet {

namespace {
constexpr unsigned int kQueueLimit = 1024;

// The ports an input may open: named, and none of our own outputs.
QStringList openableSources(const QStringList& ports)
{
    QStringList names;
    for (const QString& name : ports)
        if (!name.isEmpty() && !MidiInput::isOwnOutput(name))
            names.append(name);
    return names;
}
}  // namespace

// ALSA through RtMidi; JACK through a client of our own, whose JACK thread
// only copies into a ring (RtMidi's would run the handler there).
struct MidiInput::Impl {
    midi_detail::ErrorSink sink;
    std::unique_ptr<RtMidiIn> port;
    std::unique_ptr<midi_detail::JackMidiInput> jack;
};

MidiInput::MidiInput(const QString& clientName) : MidiInput(clientName, MidiSystem::chooseBackend()) {}

MidiInput::MidiInput(const QString& clientName, MidiBackend backend)
    : m_impl(std::make_unique<Impl>()), m_clientName(clientName)
{
    if (backend == MidiBackend::jack) {
        m_impl->jack = midi_detail::JackMidiInput::open(
            clientName, QStringLiteral("Corvallet MIDI In"),
            [this](double delta, const std::vector<std::uint8_t>& message) { deliver(delta, message); }, m_problem);
        m_available = m_impl->jack != nullptr;
        return;
    }
    m_impl->port = midi_detail::createPort<RtMidiIn>(backend, clientName, m_impl->sink, m_problem, kQueueLimit);
    if (!m_impl->port)
        return;
    try {
        // MTC and MSC travel as timing and sysex messages; active sensing is noise.
        m_impl->port->ignoreTypes(false, false, true);
        m_impl->port->setCallback(
            [](double delta, std::vector<unsigned char>* message, void* userData) {
                if (message)
                    static_cast<MidiInput*>(userData)->deliver(delta, *message);
            },
            this);
    } catch (const std::exception& e) {
        m_problem = QString::fromStdString(e.what());
        m_impl->port.reset();
        return;
    }
    m_available = true;
}

MidiInput::~MidiInput()
{
    // A JACK client's close drops its connections with it: a disconnect
    // first would be one more call that waits on its server unbounded.
    if (!m_impl->jack)
        close();
    // The callback stays set until the MIDI client is gone: closing the port
    // does not wait for the system's thread, which may still be delivering
    // the last messages, and RtMidi clears a callback with plain writes that
    // thread may read half-done (a null function called). Destroying the
    // port closes the client and ends its thread; this object outlives it.
    m_impl->port.reset();
    m_impl->jack.reset();
}

bool MidiInput::isOwnOutput(const QString& sourceName)
{
    return sourceName.contains(MidiOutput::timecodePortName()) || sourceName.contains(MidiOutput::timecodeClientName());
}

QStringList MidiInput::sourceNames() const
{
    QStringList names;
    if (!m_available)
        return names;
    if (m_impl->jack)
        return openableSources(m_impl->jack->sourcePorts());
    try {
        const unsigned int count = m_impl->port->getPortCount();
        for (unsigned int i = 0; i < count; ++i) {
            const QString name = QString::fromStdString(m_impl->port->getPortName(i));
            if (!name.isEmpty() && !isOwnOutput(name))
                names.append(name);
        }
    } catch (...) {
    }
    m_impl->sink.take();
    return names;
}

std::optional<QStringList> MidiInput::listSources(const QString& clientName, MidiBackend backend, QString& problem)
{
    if (backend == MidiBackend::jack) {
        QStringList ports;
        if (!JackProbeClient::withClient([&ports](jack_client_t* client) { ports = JackProbeClient::midiSources(client); })) {
            problem = MidiSystem::backendName(backend) + QStringLiteral(": JACK server not running");
            return std::nullopt;
        }
        return openableSources(ports);
    }
    const MidiInput lister(clientName, backend);
    if (!lister.isAvailable()) {
        problem = lister.problem();
        return std::nullopt;
    }
    return lister.sourceNames();
}

bool MidiInput::open(const QString& name)
{
    if (!m_available) {
        return false;
    }
    if (name.trimmed().isEmpty() || isOwnOutput(name)) {
        m_problem = QStringLiteral("MIDI source not found: ") + name;
        return false;
    }
    close();
    if (m_impl->jack) {
        const QStringList ports = m_impl->jack->sourcePorts();
        QString found = ports.contains(name) ? name : QString();
        for (const QString& port : ports)
            if (found.isEmpty() && port.contains(name) && !isOwnOutput(port))
                found = port;
        if (found.isEmpty()) {
            m_problem = QStringLiteral("MIDI source not found: ") + name;
            return false;
        }
        if (!m_impl->jack->connect(found, m_problem))
            return false;
        m_openName = found;
        m_problem.clear();
        return true;
    }
    try {
        const unsigned int count = m_impl->port->getPortCount();
        std::optional<unsigned int> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            const QString portName = QString::fromStdString(m_impl->port->getPortName(i));
            if (portName == name)
                found = i;
        }
        for (unsigned int i = 0; i < count && !found; ++i) {
            const QString portName = QString::fromStdString(m_impl->port->getPortName(i));
            if (portName.contains(name) && !isOwnOutput(portName))
                found = i;
        }
        if (!found) {
            m_problem = QStringLiteral("MIDI source not found: ") + name;
            return false;
        }
        const QString portName = QString::fromStdString(m_impl->port->getPortName(*found));
        m_impl->port->openPort(*found, "Corvallet MIDI In");
        if (m_impl->sink.failed.load() || !m_impl->port->isPortOpen()) {
            m_problem = m_impl->sink.take();
            return false;
        }
        m_openName = portName;
    } catch (const std::exception& e) {
        m_problem = QString::fromStdString(e.what());
        return false;
    }
    m_problem.clear();
    return true;
}

void MidiInput::close()
{
    if (m_impl->jack) {
        m_impl->jack->disconnect();
        m_openName.clear();
        return;
    }
    if (!m_impl->port)
        return;
    try {
        if (m_impl->port->isPortOpen())
            m_impl->port->closePort();
    } catch (...) {
    }
    m_openName.clear();
}

bool MidiInput::isOpen() const
{
    if (m_impl->jack)
        return m_impl->jack->isConnected();
    return m_impl->port && m_impl->port->isPortOpen();
}

QString MidiInput::openSourceName() const
{
    return m_openName;
}

void MidiInput::setHandler(Handler handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

void MidiInput::deliver(double deltaSeconds, const std::vector<std::uint8_t>& message)
{
    Handler handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_handler;
    }
    if (handler)
        handler(deltaSeconds, message);
}

}  // namespace corvallet
