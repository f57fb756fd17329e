#pragma once

#include <QObject>

namespace corvallet {

// What the live screen uses of the time-shift buffer's TimeWarp player: its
// playhead as a time of the take, stepping, seeking, play and pause, and the
// scrub audio mute. Held weakly (a QPointer) by the screen and its key monitor.
class LiveTimeWarpBuffer : public QObject {
public:
    using QObject::QObject;
    ~LiveTimeWarpBuffer() override = default;

    // The scrub position mapped to a time of the take, in seconds.
    virtual double currentTakeTime() const = 0;
    // Frame rate of the segment under the playhead.
    virtual double segmentFrameRate() const = 0;
    // Steps by whole frames (negative: backwards); pauses and leaves the live edge.
    virtual void stepFrames(int frames) = 0;
    // Seeks to a time of the take (the buffer lands a quarter second after it).
    virtual void seek(double takeTime) = 0;
    virtual double playerRate() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool userMuted() const = 0;
    virtual void setUserMuted(bool muted) = 0;
};

}  // namespace corvallet
