#pragma once

#include "model/LXCue.h"
#include "platform/midi/MidiBackend.h"

#include "foundation/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace corvallet {

class MidiInput;
class SerialQueue;

// MIDI input from every source this computer offers (our own timecode output
// left out, so the application never hears the MTC it sends): MIDI Show
// Control GO commands become lighting cues, note-ons and MIDI Time Code
// quarter frames go to their handlers. The MIDI system's threads only hand
// each message to the main thread, where system-exclusive messages split over
// several events are put together again (per source, bounded) and every
// handler is called. Opening and closing the system's MIDI client is
// inter-process work, so it runs on the queue "com.corvallet.midi.in", which
// also looks for sources plugged in later every two seconds while started.
// Looking opens no MIDI client (MidiInput::listSources): only each source's
// input has one, from its opening until the source goes or the stop. The
// manager's end waits for none of that work: a look or open may wait on a
// stalled JACK server for good, so the closes are queued behind it, and the
// queue ends once they are done; nothing reaches the gone manager meanwhile.
class MIDIInputManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    // A quarter frame's piece number (0-7) and its 4-bit value.
    struct QuarterFrame {
        int piece = 0;
        std::uint8_t value = 0;
    };
    struct NoteOn {
        int channel = 0;  // 0-15
        int note = 0;
        int velocity = 0;
    };

    explicit MIDIInputManager(QObject* parent = nullptr);
    MIDIInputManager(MidiBackend backend, QObject* parent = nullptr);
    ~MIDIInputManager() override;

    // Called on the main thread. Each setter replaces the handler before it.
    using MTCHandler = std::function<void(int piece, std::uint8_t value)>;
    using NoteHandler = std::function<void(int channel, int note, int velocity)>;
    using CueHandler = std::function<void(const LXCue& cue)>;
    void setOnMTC(MTCHandler handler);
    void setOnMIDINote(NoteHandler handler);
    // A MIDI Show Control GO that names a cue.
    void setOnCue(CueHandler handler);
    using LogSink = std::function<void(const QString&, const QString&, const QString&)>;
    // level ("INFO", "ERROR"), category, message; on the main thread.
    void setLog(LogSink log) { m_log = std::move(log); }
    // kind ("error"), category, message: the maker's event sink, told once
    // when the MIDI system cannot be opened; on the main thread.
    void setTelemetry(LogSink telemetry) { m_telemetry = std::move(telemetry); }

    // Opens every source present now; a second start looks again for
    // sources that appeared since. Answers on the main thread, later.
    void start();
    // Closes every source and the client; the source list empties.
    void stop();

    bool isListening() const { return m_isListening; }
    QStringList sources() const { return m_sources; }
    QString statusMessage() const { return m_statusMessage; }

    // The message as one of ours, or none (full frames, MSC and anything
    // else are not quarter frames).
    static std::optional<QuarterFrame> quarterFrame(std::span<const std::uint8_t> message);
    // A note-on with a velocity above 0 (a note-on at 0 is a note-off).
    static std::optional<NoteOn> noteOn(std::span<const std::uint8_t> message);
    // A MIDI Show Control GO (any device, any command format) with a cue
    // number above 0 (at most 1,000,000,000), on the page of its cue list
    // (1 when the list is absent, unreadable or not above 1), without label;
    // a GO without a readable number (the desk's "next cue") gives none.
    static std::optional<LXCue> showControlGo(std::span<const std::uint8_t> message);
    // The cue number as the log shows it ("5.0", "12.5").
    static QString cueNumberText(double number);

    // When the last GO became a cue.
    std::optional<QDateTime> lastCueTime() const { return m_lastCueTime; }
    // Messages dropped: unreadable, or a system-exclusive message longer
    // than the assembly buffer takes.
    quint64 droppedMessages() const { return m_dropped; }
    static constexpr int maxSysexBytes = 1024;
    static constexpr std::chrono::seconds rescanInterval{2};

signals:
    void isListeningChanged();
    void sourcesChanged();
    void lastCueTimeChanged();
    void statusMessageChanged();

private:
    struct Inputs;
    // Main thread: one message as the MIDI system delivered it.
    void receive(const QString& source, const std::vector<std::uint8_t>& message);
    void handleComplete(const std::vector<std::uint8_t>& message);
    void publish(bool listening, const QStringList& sources, const QString& status);
    void scan(bool first);

    LogSink m_log;
    LogSink m_telemetry;
    mutable std::mutex m_handlerMutex;
    std::shared_ptr<const MTCHandler> m_onMTC;
    std::shared_ptr<const NoteHandler> m_onMIDINote;
    std::shared_ptr<const CueHandler> m_onCue;
    MidiBackend m_backend;
    // The work queued last at the manager's end holds it to its end.
    std::shared_ptr<SerialQueue> m_queue;
    // Owned by the queue's work; shared so a closing client outlives nothing.
    std::shared_ptr<Inputs> m_inputs;
    // False from the manager's end on: messages an input still delivers
    // then are dropped where they arrive.
    std::shared_ptr<std::atomic<bool>> m_receiving = std::make_shared<std::atomic<bool>>(true);
    // Hands a source's message to the main thread; shared with the inputs.
    std::shared_ptr<std::function<void(const QString&, const std::vector<std::uint8_t>&)>> m_deliver;
    QHash<QString, std::vector<std::uint8_t>> m_sysex;
    std::optional<QDateTime> m_lastCueTime;
    quint64 m_dropped = 0;
    DelayedWork m_rescan;
    // Moves on at every stop, so a start still under way reports nothing.
    quint64 m_generation = 0;
    bool m_isListening = false;
    QStringList m_sources;
    QString m_statusMessage = QStringLiteral("Not listening");
};

}  // namespace corvallet
