#include "links/MIDIInputManager.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/midi/MidiInput.h"

#include <QPointer>

#include <vector>

namespace corvallet {

namespace {

const QString kMidiInClient = QStringLiteral("Corvallet MIDI In");

}  // namespace

// Queue-owned: one open input per source, by source name.
struct MIDIInputManager::Inputs {
    std::vector<std::unique_ptr<MidiInput>> open;
    QStringList names;
};

MIDIInputManager::MIDIInputManager(QObject* parent) : MIDIInputManager(MidiSystem::chooseBackend(), parent) {}

MIDIInputManager::MIDIInputManager(MidiBackend backend, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.midi.in")))
    , m_inputs(std::make_shared<Inputs>())
{
    m_deliver = std::make_shared<std::function<void(const std::vector<std::uint8_t>&)>>(
        [this](const std::vector<std::uint8_t>& message) { deliver(message); });
}

MIDIInputManager::~MIDIInputManager()
{
    // Every client closes before the handlers they call go away.
    m_queue->sync([inputs = m_inputs] {
        inputs->open.clear();
        inputs->names.clear();
    });
}

std::optional<MIDIInputManager::QuarterFrame> MIDIInputManager::quarterFrame(std::span<const std::uint8_t> message)
{
    if (message.size() != 2 || message[0] != 0xF1 || message[1] > 0x7F)
        return std::nullopt;
    return QuarterFrame{(message[1] >> 4) & 0x07, std::uint8_t(message[1] & 0x0F)};
}

std::optional<MIDIInputManager::NoteOn> MIDIInputManager::noteOn(std::span<const std::uint8_t> message)
{
    if (message.size() != 3 || (message[0] & 0xF0) != 0x90 || message[1] > 0x7F || message[2] > 0x7F
        || message[2] == 0)
        return std::nullopt;
    return NoteOn{(message[0] & 0x0F) + 1, message[1], message[2]};
}

void MIDIInputManager::setOnMTC(MTCHandler handler)
{
    auto shared = handler ? std::make_shared<const MTCHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_handlerMutex);
    m_onMTC = std::move(shared);
}

void MIDIInputManager::setOnMIDINote(NoteHandler handler)
{
    auto shared = handler ? std::make_shared<const NoteHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_handlerMutex);
    m_onMIDINote = std::move(shared);
}

void MIDIInputManager::setOnCue(CueHandler handler)
{
    auto shared = handler ? std::make_shared<const CueHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_handlerMutex);
    m_onCue = std::move(shared);
}

std::optional<LXCue> MIDIInputManager::showControlGo(std::span<const std::uint8_t> message)
{
    // F0 7F <device> 02 <command format> 01 <Q number> [00 <Q list> [00 <Q path>]] F7
    constexpr std::uint8_t kGo = 0x01;
    if (message.size() < 8 || message[0] != 0xF0 || message[1] != 0x7F || message[3] != 0x02 || message[5] != kGo
        || message.back() != 0xF7)
        return std::nullopt;
    QString number;
    for (std::size_t i = 6; i + 1 < message.size() && message[i] != 0x00; ++i) {
        const std::uint8_t byte = message[i];
        if ((byte < '0' || byte > '9') && byte != '.')
            return std::nullopt;
        number.append(QLatin1Char(char(byte)));
    }
    // Bounded text of digits and points only; a second point or no digit at
    // all is no number.
    if (number.isEmpty() || number.size() > 24)
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return makeLXCue(1, value, QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

void MIDIInputManager::deliver(const std::vector<std::uint8_t>& message) const
{
    if (const auto cue = showControlGo(message)) {
        std::shared_ptr<const CueHandler> handler;
        {
            std::lock_guard lock(m_handlerMutex);
            handler = m_onCue;
        }
        if (handler)
            (*handler)(*cue);
        return;
    }
    if (const auto frame = quarterFrame(message)) {
        std::shared_ptr<const MTCHandler> handler;
        {
            std::lock_guard lock(m_handlerMutex);
            handler = m_onMTC;
        }
        if (handler)
            (*handler)(frame->piece, frame->value);
        return;
    }
    if (const auto note = noteOn(message)) {
        std::shared_ptr<const NoteHandler> handler;
        {
            std::lock_guard lock(m_handlerMutex);
            handler = m_onMIDINote;
        }
        if (handler)
            (*handler)(note->channel, note->note, note->velocity);
    }
}

void MIDIInputManager::start()
{
    QPointer<MIDIInputManager> self(this);
    const quint64 generation = m_generation;
    m_queue->async([self, generation, inputs = m_inputs, deliver = m_deliver, backend = m_backend] {
        MidiInput lister(kMidiInClient, backend);
        if (!lister.isAvailable()) {
            const QString problem = lister.problem();
            runOnMain([self, generation, problem] {
                if (!self || self->m_generation != generation)
                    return;
                self->publish(false, {}, QStringLiteral("MIDI unavailable: ") + problem);
                if (self->log)
                    self->log(QStringLiteral("ERROR"), QStringLiteral("midi"), QStringLiteral("MIDI unavailable: ") + problem);
            });
            return;
        }
        QStringList failures;
        for (const QString& name : lister.sourceNames()) {
            if (inputs->names.contains(name))
                continue;
            auto input = std::make_unique<MidiInput>(kMidiInClient, backend);
            // The handler outlives no client: the manager closes them all
            // on this queue before it goes.
            input->setHandler([deliver](double, const std::vector<std::uint8_t>& message) { (*deliver)(message); });
            if (!input->open(name)) {
                failures.append(name + QStringLiteral(": ") + input->problem());
                continue;
            }
            inputs->open.push_back(std::move(input));
            inputs->names.append(name);
        }
        const QStringList names = inputs->names;
        runOnMain([self, generation, names, failures] {
            // A stop since then has the last word.
            if (!self || self->m_generation != generation)
                return;
            self->publish(true, names,
                          names.isEmpty() ? QStringLiteral("Listening, no MIDI sources")
                                          : QStringLiteral("Listening to ") + names.join(QStringLiteral(", ")));
            if (self->log)
                for (const QString& failure : failures)
                    self->log(QStringLiteral("ERROR"), QStringLiteral("midi"), QStringLiteral("Cannot open ") + failure);
        });
    });
}

void MIDIInputManager::stop()
{
    ++m_generation;
    m_queue->async([inputs = m_inputs] {
        inputs->open.clear();
        inputs->names.clear();
    });
    publish(false, {}, QStringLiteral("Not listening"));
}

void MIDIInputManager::publish(bool listening, const QStringList& sources, const QString& status)
{
    if (m_sources != sources) {
        m_sources = sources;
        emit sourcesChanged();
    }
    if (m_statusMessage != status) {
        m_statusMessage = status;
        emit statusMessageChanged();
    }
    if (m_isListening != listening) {
        m_isListening = listening;
        emit isListeningChanged();
    }
}

}  // namespace corvallet
