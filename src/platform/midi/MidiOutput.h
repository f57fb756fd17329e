#pragma once

#include "platform/midi/MidiBackend.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace corvallet {

// Where complete MIDI messages go; the timecode output sends through it so
// tests can watch the bytes without a MIDI system.
class MidiMessageSink {
public:
    virtual ~MidiMessageSink() = default;
    virtual bool isAvailable() const = 0;
    // Why the sink is unavailable; empty when it is available.
    virtual QString problem() const = 0;
    virtual bool send(std::span<const std::uint8_t> message) = 0;
};

// A virtual MIDI source other programs connect to (the MTC output appears as
// "Corvallet Timecode"). Creation never throws: without a MIDI system the
// output is unavailable and reports why, and send() does nothing.
// One thread sends at a time (the owner's queue); sends are also serialised
// here so a stray caller cannot interleave two messages.
class MidiOutput final : public MidiMessageSink {
public:
    MidiOutput(const QString& clientName, const QString& portName);
    MidiOutput(const QString& clientName, const QString& portName, MidiBackend backend);
    ~MidiOutput() override;
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;

    bool isAvailable() const override { return m_available; }
    // Why the output is unavailable; empty when it is available.
    QString problem() const override { return m_problem; }
    QString portName() const { return m_portName; }
    QString clientName() const { return m_clientName; }

    // One complete MIDI message (a 2-byte quarter frame, a 10-byte full-frame
    // sysex, ...). False when unavailable, empty or refused by the system.
    bool send(std::span<const std::uint8_t> message) override;

    // The port name of our timecode output; MIDI inputs never listen to it.
    static QString timecodePortName() { return QStringLiteral("Corvallet Timecode"); }
    static QString timecodeClientName() { return QStringLiteral("com.corvallet.tc-out"); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::mutex m_sendMutex;
    QString m_clientName;
    QString m_portName;
    QString m_problem;
    bool m_available = false;
};

}  // namespace corvallet
