#pragma once

class QWidget;

namespace corvallet {

class AppManagers;

// Talk markers: the trigger hears every track's meter level through the audio
// setup's raw level tap, is armed while a take records, and each talk start
// becomes a "Talk on <track>" note in the live take where the talk began.
void wireTalkMarkers(AppManagers& managers);

// The talk marker settings the "Audio" tab's Input page shows: on or off, the
// watched track (of the audio setup's tracks) and the talk level.
QWidget* makeTalkMarkerSettings(AppManagers& managers, QWidget* parent);

}  // namespace corvallet
