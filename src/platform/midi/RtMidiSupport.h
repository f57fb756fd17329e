#pragma once

// Internal to the MIDI layer: the only place RtMidi's header is seen.

#include "platform/midi/MidiBackend.h"

#include <RtMidi.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace corvallet::midi_detail {

RtMidi::Api toRtMidiApi(MidiBackend backend);

// Collects RtMidi's warnings and errors. Installed right after construction,
// it also keeps RtMidi from throwing later: with a callback set, errors are
// reported through it instead.
struct ErrorSink {
    std::mutex mutex;
    QString lastError;
    std::atomic<bool> failed{false};

    static void callback(RtMidiError::Type type, const std::string& text, void* userData);
    QString take();
};

// Creates an RtMidiIn/RtMidiOut on `backend` and checks that the MIDI system
// answers. Never throws; on failure returns null with `problem` set.
template <typename T, typename... Args>
std::unique_ptr<T> createPort(MidiBackend backend, const QString& clientName, ErrorSink& sink, QString& problem,
                              Args&&... args)
{
    std::unique_ptr<T> port;
    try {
        port = std::make_unique<T>(toRtMidiApi(backend), clientName.toStdString(), std::forward<Args>(args)...);
        port->setErrorCallback(&ErrorSink::callback, &sink);
        // The JACK backend only warns when no server runs; asking for the
        // ports connects again and reports the failure through the sink.
        port->getPortCount();
    } catch (const std::exception& e) {
        problem = MidiSystem::backendName(backend) + QStringLiteral(": ") + QString::fromStdString(e.what());
        return nullptr;
    } catch (...) {
        problem = MidiSystem::backendName(backend) + QStringLiteral(": MIDI system failed");
        return nullptr;
    }
    if (sink.failed.load()) {
        problem = MidiSystem::backendName(backend) + QStringLiteral(": ") + sink.take();
        return nullptr;
    }
    return port;
}

}  // namespace corvallet::midi_detail
