#pragma once

#include "platform/media/MediaTime.h"

#include <QString>

namespace corvallet {

// One track of a movie file as a reader lists it.
struct MovieTrack {
    enum class Kind { audio, video, subtitle, data, other };

    int index = -1;          // position among the file's tracks, from 0
    Kind kind = Kind::other;
    QString handlerName{};     // how tracks are named and found ("LTC")
    QString title{};
    QString language{};        // ISO 639-2 code as stored, empty when none
    QString codecName{};
    int channelCount = 0;    // audio: channels per frame, 0 when unknown
    int sampleRate = 0;      // audio: frames per second, 0 when unknown
    double nominalFrameRate = 0;  // video: pictures per second it was made at, 0 when unknown
    MediaTime duration{};      // invalid when the file does not say
    // Where its first sample lies on the movie's timeline (a track may start
    // after another); invalid when the file does not say.
    MediaTime start{};
    // Where it ends on the movie's timeline: the file's end of the track
    // (FFmpeg's track duration runs from the file's time 0) less the room a
    // writer left before the first picture (MovieTimeOrigin), so a take's
    // picture ends at its own time; a movie with reordered pictures and no
    // edit list shows its last picture later than its decoding ends, and its
    // end is that picture's; invalid when the file does not say.
    MediaTime end{};

    bool operator==(const MovieTrack&) const = default;
};

}  // namespace corvallet
