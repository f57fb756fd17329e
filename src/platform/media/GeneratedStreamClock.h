#pragma once

#include <chrono>
#include <optional>

namespace corvallet {

// Puts the pictures of a generated source (FFmpeg's lavfi inputs, paced by
// their "realtime" filter: the Test Pattern) on the host clock. The stream's
// own times count frames from the open and match the host clock only while
// the generator keeps up; on a busy machine it falls behind, then bursts to
// catch up, and a picture stamped by its count would run short of the take's
// clock, its sound and its cues. So a picture keeps its even stream spacing
// while that lies within `tolerance` of the moment it was read, and beyond
// that is moved by whole frames to the frame nearest that moment (the
// previous picture holds over the gap): the pictures stay on one frame grid.
// That grid is the host clock's own (whole frames since its zero; the first
// picture takes its first frame at or after the reading), so a
// source opened again at the same rate (a capture session rebuilt during a
// take) goes on with the grid of the pictures before it, and its pictures lie
// whole frames after theirs, never inside the frame of one of them.
// A picture that would land in the frame of the one before or earlier (the
// tail of a burst) is dropped. Reader thread only.
class GeneratedStreamClock {
public:
    GeneratedStreamClock(std::chrono::nanoseconds frameDuration, std::chrono::nanoseconds tolerance);

    // The host time of the picture at `streamSeconds` of the stream, read at
    // host time `readAt`; none when it is to be dropped.
    std::optional<std::chrono::nanoseconds> stamp(double streamSeconds, std::chrono::nanoseconds readAt);

private:
    std::chrono::nanoseconds m_frameDuration;
    std::chrono::nanoseconds m_tolerance;
    // Host time of stream time 0.
    std::optional<std::chrono::nanoseconds> m_anchor;
    std::optional<std::chrono::nanoseconds> m_last;
};

// Puts the sound of a generated source (lavfi paced by "arealtime") on the
// host clock. Its generator paces the stream from the moment it made its
// first buffer, so the stream's times count from the moment that buffer was
// read, not from when the input was opened (on a busy machine the first read
// comes late, and the sound would lie that much early against the pictures
// and the take). A reader held up reads behind that schedule and catches up
// in a burst: the buffers keep their stream times, so the sound stays where
// the generator made it. Only a reader that falls further behind than
// `tolerance` (where the generator itself starts its schedule again) moves
// the sound to the moment of reading. Reader thread only.
class GeneratedSoundClock {
public:
    explicit GeneratedSoundClock(std::chrono::nanoseconds tolerance);

    // The host time of the sound at `streamSeconds` of the stream, read at
    // host time `readAt`.
    std::chrono::nanoseconds stamp(double streamSeconds, std::chrono::nanoseconds readAt);

private:
    std::chrono::nanoseconds m_tolerance;
    // Host time of stream time 0.
    std::optional<std::chrono::nanoseconds> m_anchor;
};

}  // namespace corvallet
