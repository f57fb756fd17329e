/*
 * Picks the MIDI backend by whether the sequencer's device path exists, checked afresh at each
 * call, and supplies the backend names.
 */
#include "platform/midi/MidiBackend.h"

#include <QFileInfo>

namespace corvallet {

MidiBackend MidiSystem::chooseBackend()
{
    return chooseBackend(QStringLiteral("/dev/snd/seq"));
}

MidiBackend MidiSystem::chooseBackend(const QString& sequencerDevicePath)
{
    return QFileInfo::exists(sequencerDevicePath) ? MidiBackend::alsa : MidiBackend::jack;
}

QString MidiSystem::backendName(MidiBackend backend)
{
    switch (backend) {
    case MidiBackend::alsa:
        return QStringLiteral("ALSA");
    case MidiBackend::jack:
        return QStringLiteral("JACK");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

}  // namespace corvallet
