#pragma once

#include <QString>

namespace corvallet {

// Where the last play started: the playback time and the timecode text shown
// for it, so "play from last start" can go back there.
struct PlayStartMark {
    double time = 0;
    QString label;

    bool operator==(const PlayStartMark&) const = default;

    // The label of a start made where no timecode is known: the playback time
    // itself as non-drop timecode at the file's frame rate (62.12 s at 25 fps
    // is "00:01:02:03").
    static QString timeLabel(double seconds, double fps);
};

}  // namespace corvallet
