#pragma once

namespace corvallet {

// The time of the last cue Follow Show fired back: a box held by the playback
// screen's Follow Show controller, so that writing it (every timeline seek,
// every tick) redraws nothing. `value` is seconds of recording time, -1 for
// none (a Follow Show switched off starts again without a remembered cue).
struct LastFiredCueRef {
    static constexpr double none = -1;
    double value = none;
};

}  // namespace corvallet
