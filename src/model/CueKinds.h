#pragma once

#include "model/CueEvent.h"

namespace corvallet {

// The kind of cue a source sends: the cue lists, the playhead and the views
// keep lighting, media, audio and fly cues apart. No state; any thread.
bool isLightingSource(CueSource source);
bool isMediaServerSource(CueSource source);
bool isAudioSource(CueSource source);
bool isFlySource(CueSource source);

}  // namespace corvallet
