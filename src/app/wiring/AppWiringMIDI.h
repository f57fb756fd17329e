#pragma once

class QObject;

namespace corvallet {

class AppManagers;
class Subscriptions;

// MIDI input: MIDI Time Code from any source reaches the timecode input on
// the main thread, a MIDI Show Control GO becomes the current lighting cue
// (and a cue of the take), a note-on a quick note of the take. The MIDI
// client is open only while MTC input is switched on, so a computer that
// does not use MIDI never starts one.
void wireMIDI(AppManagers& managers, Subscriptions& subscriptions, QObject* context);

}  // namespace corvallet
