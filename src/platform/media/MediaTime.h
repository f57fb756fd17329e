#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace corvallet {

// A rational media time: value / scale seconds. Times are compared exactly
// (cross-multiplied), so two stamps of one track never differ by a rounding
// step. A scale of 0 or less marks an invalid time (a sample without a
// presentation time).
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t scale = 0;

    static constexpr std::int32_t kNanosecondScale = 1'000'000'000;

    static constexpr MediaTime invalid() { return MediaTime{0, 0}; }
    // Rounded to the nearest unit of `scale`; invalid for a value that is not
    // finite or a scale that is not positive.
    static MediaTime fromSeconds(double seconds, std::int32_t scale);
    // A time counted in units of num/den seconds (an FFmpeg time base); none
    // when the product does not fit.
    static std::optional<MediaTime> fromTimeBase(std::int64_t value, int num, int den);

    bool isValid() const { return scale > 0; }
    double seconds() const;
    // The same instant in units of `newScale`, rounded to nearest.
    MediaTime convertedTo(std::int32_t newScale) const;
    // Adds `frames` samples at `sampleRate` (whole samples per second).
    MediaTime advancedBySamples(std::int64_t frames, std::int32_t sampleRate) const;

    // Invalid times sort before every valid one and equal each other.
    std::strong_ordering operator<=>(const MediaTime& other) const;
    bool operator==(const MediaTime& other) const { return (*this <=> other) == std::strong_ordering::equal; }
};

}  // namespace corvallet
