#pragma once

#include "model/LXCue.h"
#include "platform/midi/MidiBackend.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
// left out): MIDI Time Code quarter frames and note-ons are handed on as they
// arrive, on the MIDI system's own thread. Opening and closing the system's
// MIDI client is inter-process work, so it runs on the queue
// "com.corvallet.midi.in"; what it finds out comes back to the main thread.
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
        int channel = 0;  // 1-16
        int note = 0;
        int velocity = 0;
    };

    explicit MIDIInputManager(QObject* parent = nullptr);
    MIDIInputManager(MidiBackend backend, QObject* parent = nullptr);
    ~MIDIInputManager() override;

    // Called on the MIDI thread: hand work on, do not block. Each setter
    // replaces the handler before it; safe while messages arrive.
    using MTCHandler = std::function<void(int piece, std::uint8_t value)>;
    using NoteHandler = std::function<void(int channel, int note, int velocity)>;
    using CueHandler = std::function<void(const LXCue& cue)>;
    void setOnMTC(MTCHandler handler);
    void setOnMIDINote(NoteHandler handler);
    // A MIDI Show Control GO that names a cue.
    void setOnCue(CueHandler handler);
    // level ("INFO", "ERROR"), category, message; on the main thread.
    std::function<void(const QString&, const QString&, const QString&)> log;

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
    // number, as a page-1 cue without label; a GO without a readable number
    // (the desk's "next cue") names no cue and gives none.
    static std::optional<LXCue> showControlGo(std::span<const std::uint8_t> message);

signals:
    void isListeningChanged();
    void sourcesChanged();
    void statusMessageChanged();

private:
    struct Inputs;
    void deliver(const std::vector<std::uint8_t>& message) const;
    void publish(bool listening, const QStringList& sources, const QString& status);

    mutable std::mutex m_handlerMutex;
    std::shared_ptr<const MTCHandler> m_onMTC;
    std::shared_ptr<const NoteHandler> m_onMIDINote;
    std::shared_ptr<const CueHandler> m_onCue;
    MidiBackend m_backend;
    std::unique_ptr<SerialQueue> m_queue;
    // Owned by the queue's work; shared so a closing client outlives nothing.
    std::shared_ptr<Inputs> m_inputs;
    std::shared_ptr<std::function<void(const std::vector<std::uint8_t>&)>> m_deliver;
    // Moves on at every stop, so a start still under way reports nothing.
    quint64 m_generation = 0;
    bool m_isListening = false;
    QStringList m_sources;
    QString m_statusMessage = QStringLiteral("Not listening");
};

}  // namespace corvallet
