#pragma once

#include <cmath>
#include <numbers>

namespace corvallet {

// A sideways shake of a view whose call was just rejected: travel x
// sin(progress x 4 pi) points along x, so each whole unit of progress swings
// twice to each side and comes back to rest; no movement for a travel of 0
// or less.
struct ShakeEffect {
    double travel = 0;
    double animatableData = 0;

    double offset() const
    {
        if (!(travel > 0))
            return 0;
        return travel * std::sin(animatableData * std::numbers::pi * 4);
    }
};

}  // namespace corvallet
