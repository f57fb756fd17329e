#pragma once

namespace corvallet {

// The endless sideways scroll of a cue title: two copies of the title a gap
// apart, shifted left by `shift`, which runs linearly from 0 to `cycleWidth`
// in cycleWidth / speed seconds and starts again, so the second copy takes
// the first one's place seamlessly. The cycle starts again from 0 whenever
// the width or the speed changes; a new text of exactly the same width keeps
// the running cycle. Nothing moves while either is 0 or less.
// Times are seconds of any monotonic clock. Any thread (one owner).
class ScrollingTitle {
public:
    // Follows the title's current cycle at `now`: restarts it when the width
    // or the speed differs from the running one.
    void setCycle(double cycleWidth, double speed, double now);
    // The leftward shift at `now`.
    double shift(double now) const;

    double cycleWidth() const { return m_cycleWidth; }
    double speed() const { return m_speed; }

    // The shift `seconds` into a cycle.
    static double shiftAfter(double seconds, double cycleWidth, double speed);

private:
    double m_cycleWidth = 0;
    double m_speed = 0;
    double m_start = 0;
};

}  // namespace corvallet
