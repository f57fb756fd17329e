#pragma once

#include <QString>

#include <cstdint>
#include <variant>

namespace corvallet {

// What the timecode of one received NDI video frame says.
struct NDITimecode {
    // The frame's embedded timecode as an "HH:MM:SS:FF" label.
    struct Timecode {
        QString text;
        bool operator==(const Timecode&) const = default;
    };
    // Frames arrive without embedded timecode.
    struct NoTimecode {
        bool operator==(const NoTimecode&) const = default;
    };
    // The frame rate is not a whole number, so no label can be made.
    struct UnsupportedRate {
        bool operator==(const UnsupportedRate&) const = default;
    };

    using Reading = std::variant<Timecode, NoTimecode, UnsupportedRate>;

    // The reading of one frame: its timecode in 100-nanosecond units and its
    // frame rate as numerator and denominator. Whole-number rates up to 240
    // and times within one day give a label; anything else says why not.
    // Pure; any thread.
    static Reading reading(std::int64_t timecode, std::int32_t rateN, std::int32_t rateD);
};

}  // namespace corvallet
