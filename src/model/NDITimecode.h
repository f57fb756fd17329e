#pragma once

#include <QString>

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
};

}  // namespace corvallet
