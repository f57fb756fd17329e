#pragma once

#include "platform/midi/MidiBackend.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

// MIDI input from one source at a time. System exclusive and timing messages
// (MTC quarter frames, full frames, MSC) are delivered, not filtered. Our own
// timecode output is never listed nor opened, so the system does not hear the
// MTC it sends. Creation never throws: without a MIDI system the input is
// unavailable and reports why.
class MidiInput {
public:
    // Runs on a MIDI thread (ALSA's through RtMidi; on JACK the input's own
    // delivering thread, never JACK's): hand work on, do not block.
    using Handler = std::function<void(double deltaSeconds, const std::vector<std::uint8_t>& message)>;

    explicit MidiInput(const QString& clientName);
    MidiInput(const QString& clientName, MidiBackend backend);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    bool isAvailable() const { return m_available; }
    QString problem() const { return m_problem; }

    // Sources that can be opened, our own outputs left out.
    QStringList sourceNames() const;
    // The same without an input of one's own: none, with `problem` set, when
    // the MIDI system does not answer. On JACK it looks through the process'
    // one shared JACK client and opens none (every JACK client closed ends
    // libjack's threads for it by an asynchronous cancel, so a client opened
    // only to look and closed again is a risk each time); call from a worker.
    // On ALSA a lister named `clientName` looks and closes again.
    static std::optional<QStringList> listSources(const QString& clientName, MidiBackend backend, QString& problem);
    // Opens the first source whose name equals `name` or contains it. False
    // (with problem() set) when unavailable, not found, or our own output.
    bool open(const QString& name);
    void close();
    bool isOpen() const;
    QString openSourceName() const;

    void setHandler(Handler handler);

    // Whether a source name is one of our own outputs.
    static bool isOwnOutput(const QString& sourceName);

private:
    struct Impl;
    void deliver(double deltaSeconds, const std::vector<std::uint8_t>& message);

    std::unique_ptr<Impl> m_impl;
    mutable std::mutex m_handlerMutex;
    Handler m_handler;
    QString m_clientName;
    QString m_problem;
    QString m_openName;
    bool m_available = false;
};

}  // namespace corvallet
