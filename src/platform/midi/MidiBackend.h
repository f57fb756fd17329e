#pragma once

#include <QString>

namespace corvallet {

// Which MIDI system the RtMidi layer talks to. ALSA's sequencer when the
// machine has one; JACK otherwise (a JACK server may still be running, with
// MIDI ports of its own). RtMidi's own default throws when ALSA is missing,
// so the choice is always made here, explicitly.
enum class MidiBackend { alsa, jack };

class MidiSystem {
public:
    // ALSA when the sequencer device exists, else JACK.
    static MidiBackend chooseBackend();
    static MidiBackend chooseBackend(const QString& sequencerDevicePath);
    static QString backendName(MidiBackend backend);

    // The text shown for MIDI input and output that cannot be used.
    static QString unavailableText() { return QStringLiteral("unavailable"); }
};

}  // namespace corvallet
