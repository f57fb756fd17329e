#pragma once

#include <optional>

namespace corvallet {

// The loop between loop in and loop out: its points and whether it is active.
// The points are kept inside the file and in order; the loop is active only
// over a valid pair (in before out).
class PlaybackLoop {
public:
    std::optional<double> loopIn() const { return m_in; }
    std::optional<double> loopOut() const { return m_out; }
    bool isLooping() const { return m_looping; }

    // Each returns whether the pair is now valid, in which case the loop has
    // been made active (the caller then jumps to loop in); otherwise the loop
    // is made inactive.
    bool setLoopIn(double time, double duration);
    bool setLoopOut(double time, double duration);

    bool hasValidLoop() const;
    // Inverts the loop when the pair is valid; false when nothing changed.
    bool toggleLoop();
    void setLooping(bool on);
    void clearLoop();
    // Active, valid, and `time` lies before loop in or at or after loop out.
    bool isOutside(double time) const;

private:
    bool armIfValid();

    std::optional<double> m_in;
    std::optional<double> m_out;
    bool m_looping = false;
};

}  // namespace corvallet
