#include "links/MIDIInputManager.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/midi/MidiInput.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvallet {

namespace {

const QString kMidiInClient = QStringLiteral("Corvallet MIDI In");

// The ASCII text of one MSC field; none when a byte is not 7-bit.
std::optional<QString> midiFieldText(std::span<const std::uint8_t> field)
{
    QString text;
    for (const std::uint8_t byte : field) {
        if (byte > 0x7F)
            return std::nullopt;
        text.append(QLatin1Char(char(byte)));
    }
    return text;
}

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
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.midi.in")))
    , m_inputs(std::make_shared<Inputs>())
{
    // Runs on the MIDI system's threads: only the hop to the main thread. The
    // inputs may outlive the manager (they close on its queue, later), so
    // this holds nothing of it but the guard read on the main thread.
    m_deliver = std::make_shared<std::function<void(const QString&, const std::vector<std::uint8_t>&)>>(
        [self = QPointer<MIDIInputManager>(this), receiving = m_receiving](const QString& source,
                                                                           const std::vector<std::uint8_t>& message) {
            if (!receiving->load())
                return;
            runOnMain([self, source, message] {
                if (self)
                    self->receive(source, message);
            });
        });
}

MIDIInputManager::~MIDIInputManager()
{
    m_rescan.cancel();
    ++m_generation;
    m_receiving->store(false);
    // The clients close on the queue, behind any look or open under way there,
    // which may wait on a stalled JACK server for as long as it stays so:
    // nothing here waits for them. That work takes the queue's last hold with
    // it, so the queue ends by itself once its work is done.
    SerialQueue& queue = *m_queue;
    queue.async([inputs = m_inputs, own = std::move(m_queue)]() mutable {
        inputs->open.clear();
        inputs->names.clear();
        own.reset();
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
    return NoteOn{message[0] & 0x0F, message[1], message[2]};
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
    const std::span<const std::uint8_t> body = message.subspan(6, message.size() - 7);
    std::vector<std::span<const std::uint8_t>> fields;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == 0x00) {
            fields.push_back(body.subspan(begin, i - begin));
            begin = i + 1;
        }
    }
    if (begin < body.size())
        fields.push_back(body.subspan(begin));
    if (fields.empty())
        return std::nullopt;

    // The number: digits and at most one point, as MSC writes it; a bounded
    // text, so no run of digits is read as a huge number.
    const std::optional<QString> number = midiFieldText(fields[0]);
    if (!number || number->isEmpty() || number->size() > 24)
        return std::nullopt;
    for (const QChar c : *number)
        if (!c.isDigit() && c != QLatin1Char('.'))
            return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(*number, &ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;

    int page = 1;
    if (fields.size() > 1) {
        if (const std::optional<QString> list = midiFieldText(fields[1]); list && !list->isEmpty()) {
            bool listOk = false;
            const int parsed = QLocale::c().toInt(*list, &listOk);
            if (listOk && parsed > 1)
                page = parsed;
        }
    }
    return makeLXCue(page, std::min(value, 1'000'000'000.0), QString(), std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt);
}

QString MIDIInputManager::cueNumberText(double number)
{
    QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

void MIDIInputManager::receive(const QString& source, const std::vector<std::uint8_t>& message)
{
    if (message.empty())
        return;
    // A system-exclusive message may come in pieces: the first starts with
    // F0 and lacks F7, the last ends with F7 and has no status of its own.
    const bool starts = message.front() == 0xF0;
    const bool ends = message.back() == 0xF7;
    auto pending = m_sysex.find(source);
    if (starts && ends) {
        if (pending != m_sysex.end())
            m_sysex.erase(pending);
        handleComplete(message);
        return;
    }
    if (starts) {
        if (message.size() > std::size_t(maxSysexBytes)) {
            ++m_dropped;
            return;
        }
        m_sysex.insert(source, message);
        return;
    }
    if (pending != m_sysex.end() && message.front() < 0x80) {
        if (pending->size() + message.size() > std::size_t(maxSysexBytes)) {
            m_sysex.erase(pending);
            ++m_dropped;
            return;
        }
        pending->insert(pending->end(), message.begin(), message.end());
        if (ends) {
            const std::vector<std::uint8_t> whole = std::move(*pending);
            m_sysex.erase(pending);
            handleComplete(whole);
        }
        return;
    }
    handleComplete(message);
}

void MIDIInputManager::handleComplete(const std::vector<std::uint8_t>& message)
{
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
        return;
    }
    if (message.front() != 0xF0)
        return;
    const auto cue = showControlGo(message);
    if (!cue)
        return;
    if (m_log)
        m_log(QStringLiteral("INFO"), QStringLiteral("midi"),
            QStringLiteral("MSC GO → page %1 cue %2").arg(cue->page).arg(cueNumberText(cue->cueNumber)));
    m_lastCueTime = QDateTime::currentDateTimeUtc();
    emit lastCueTimeChanged();
    std::shared_ptr<const CueHandler> handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_onCue;
    }
    if (handler)
        (*handler)(*cue);
}

void MIDIInputManager::start()
{
    scan(true);
}

void MIDIInputManager::scan(bool first)
{
    QPointer<MIDIInputManager> self(this);
    const quint64 generation = m_generation;
    m_queue->async([self, generation, first, inputs = m_inputs, deliver = m_deliver, backend = m_backend] {
        // Looking opens no MIDI client on JACK (each one closed is a risk to
        // the process); only an input per source has one, for as long as
        // that source is there.
        QString problem;
        const std::optional<QStringList> listed = MidiInput::listSources(kMidiInClient, backend, problem);
        if (!listed) {
            runOnMain([self, generation, problem, first] {
                if (!self || self->m_generation != generation)
                    return;
                self->publish(false, {}, QStringLiteral("MIDI unavailable: ") + problem);
                if (first && self->m_log)
                    self->m_log(QStringLiteral("ERROR"), QStringLiteral("midi"),
                                QStringLiteral("MIDI unavailable: ") + problem);
                if (first && self->m_telemetry)
                    self->m_telemetry(QStringLiteral("error"), QStringLiteral("midi"),
                                      QStringLiteral("MIDI unavailable: ") + problem);
            });
            return;
        }
        QStringList failures;
        QStringList opened;
        const QStringList& present = *listed;
        // Sources that went away close, so one plugged in again reopens.
        for (std::size_t i = inputs->open.size(); i-- > 0;) {
            if (!present.contains(inputs->names.at(qsizetype(i)))) {
                inputs->open.erase(inputs->open.begin() + std::ptrdiff_t(i));
                inputs->names.removeAt(qsizetype(i));
            }
        }
        for (const QString& name : present) {
            if (inputs->names.contains(name))
                continue;
            auto input = std::make_unique<MidiInput>(kMidiInClient, backend);
            // The hand-on is shared with the input, which may close after
            // the manager has gone.
            input->setHandler([deliver, name](double, const std::vector<std::uint8_t>& message) { (*deliver)(name, message); });
            if (!input->open(name)) {
                failures.append(name + QStringLiteral(": ") + input->problem());
                continue;
            }
            inputs->open.push_back(std::move(input));
            inputs->names.append(name);
            opened.append(name);
        }
        const QStringList names = inputs->names;
        runOnMain([self, generation, names, failures, opened] {
            // A stop since then has the last word.
            if (!self || self->m_generation != generation)
                return;
            self->publish(!names.isEmpty(), names,
                          names.isEmpty() ? QStringLiteral("Listening, no MIDI sources")
                                          : QStringLiteral("Listening to ") + names.join(QStringLiteral(", ")));
            if (self->m_log) {
                for (const QString& name : opened)
                    self->m_log(QStringLiteral("INFO"), QStringLiteral("midi"),
                                QStringLiteral("Connected → ") + name);
                for (const QString& failure : failures)
                    self->m_log(QStringLiteral("ERROR"), QStringLiteral("midi"),
                                QStringLiteral("Cannot open ") + failure);
            }
            self->m_rescan.cancel();
            self->m_rescan = self->m_queue->asyncAfter(rescanInterval, [self, generation] {
                runOnMain([self, generation] {
                    if (self && self->m_generation == generation)
                        self->scan(false);
                });
            });
        });
    });
}

void MIDIInputManager::stop()
{
    ++m_generation;
    m_rescan.cancel();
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
