#include "platform/midi/RtMidiSupport.h"

namespace corvallet::midi_detail {

RtMidi::Api toRtMidiApi(MidiBackend backend)
{
    switch (backend) {
    case MidiBackend::alsa:
        return RtMidi::LINUX_ALSA;
    case MidiBackend::jack:
        return RtMidi::UNIX_JACK;
    }
    return RtMidi::UNIX_JACK;
}

void ErrorSink::callback(RtMidiError::Type type, const std::string& text, void* userData)
{
    auto* sink = static_cast<ErrorSink*>(userData);
    if (!sink)
        return;
    std::lock_guard lock(sink->mutex);
    sink->lastError = QString::fromStdString(text);
    // Debug output is chatter; every warning or error means the call did not
    // do what it was asked.
    if (type != RtMidiError::DEBUG_WARNING)
        sink->failed.store(true);
}

QString ErrorSink::take()
{
    std::lock_guard lock(mutex);
    failed.store(false);
    QString text = lastError;
    lastError.clear();
    return text.isEmpty() ? QStringLiteral("MIDI system not running") : text;
}

}  // namespace corvallet::midi_detail
