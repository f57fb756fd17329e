#pragma once

#include <optional>

namespace corvallet {

// The television turn-on effect as a function of the time since it started:
// the black collapses to a glowing line by 0.1 s, the line holds, then from
// 0.2 s the black springs shut while the line fades into a white bloom, the
// bloom fades from 0.34 s to 0.74 s, and at 0.8 s the effect is over. Pure.
struct TVTurnOnFrame {
    double blackScaleY = 1;
    double lineOpacity = 0;
    double bloomOpacity = 0;
    bool visible = false;

    static constexpr double durationSeconds = 0.8;

    // The frame `seconds` after the start; none (the overlay hidden) from
    // 0.8 s on and before the start.
    static std::optional<TVTurnOnFrame> at(double seconds);
};

}  // namespace corvallet
