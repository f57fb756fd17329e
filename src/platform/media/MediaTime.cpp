/*
 * Converts, advances and compares rational times with integer arithmetic, going through double
 * only to and from seconds. Products are formed in 128 bits, where a 64-bit value times a 32-bit
 * scale always fits, and conversions check the range before they narrow. An invalid time passes
 * through conversion and advancing as invalid.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>

namespace corvallet {

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t scale)
{
    if (scale <= 0 || !std::isfinite(seconds))
        return invalid();
    const double units = std::round(seconds * scale);
    // The limit lies just below 2^63 (about 9.223e18), so the cast below stays in range.
    if (std::fabs(units) >= 9.2e18)
        return invalid();
    return MediaTime{static_cast<std::int64_t>(units), scale};
}

std::optional<MediaTime> MediaTime::fromTimeBase(std::int64_t value, int num, int den)
{
    if (num <= 0 || den <= 0)
        return std::nullopt;
    const __int128 product = static_cast<__int128>(value) * num;
    if (product > std::numeric_limits<std::int64_t>::max() || product < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return MediaTime{static_cast<std::int64_t>(product), den};
}

double MediaTime::seconds() const
{
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / static_cast<double>(scale);
}

MediaTime MediaTime::convertedTo(std::int32_t newScale) const
{
    if (!isValid() || newScale <= 0)
        return invalid();
    if (newScale == scale)
        return *this;
    const __int128 numerator = static_cast<__int128>(value) * newScale;
    // Round half away from zero.
    __int128 q = numerator / scale;
    // The remainder has the numerator's sign, hence the absolute value: 1/2 s at scale 1 has q 0
    // and r 1, and 2 * 1 >= 2 moves it to 1, while -1/2 s goes to -1.
    const __int128 r = numerator % scale;
    if (2 * (r < 0 ? -r : r) >= scale)
        q += numerator < 0 ? -1 : 1;
    if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min())
        return invalid();
    return MediaTime{static_cast<std::int64_t>(q), newScale};
}

MediaTime MediaTime::advancedBySamples(std::int64_t frames, std::int32_t sampleRate) const
{
    if (!isValid() || sampleRate <= 0)
        return invalid();
    if (sampleRate == scale)
        return MediaTime{value + frames, scale};
    // At scale 600, 1600 frames at 48000 Hz are exactly 20 units, but 1024 frames are 12.8. In the
    // second case 300/600 becomes 24000/48000, the same instant, and the result is 25024/48000.
    // Callers must therefore expect the scale to change.
    const __int128 delta = static_cast<__int128>(frames) * scale;
    if (delta % sampleRate == 0)
        return MediaTime{value + static_cast<std::int64_t>(delta / sampleRate), scale};
    // Not a whole number of our units: move to the sample rate's scale when it
    // keeps the time exact.
    const MediaTime inRate = convertedTo(sampleRate);
    if (inRate.isValid() && inRate == *this)
        return MediaTime{inRate.value + frames, sampleRate};
    return MediaTime{value + static_cast<std::int64_t>(delta / sampleRate), scale};
}

std::strong_ordering MediaTime::operator<=>(const MediaTime& other) const
{
    // false sorts before true, which puts invalid times first and makes two of them equal.
    if (!isValid() || !other.isValid())
        return isValid() <=> other.isValid();
    const __int128 left = static_cast<__int128>(value) * other.scale;
    const __int128 right = static_cast<__int128>(other.value) * scale;
    return left <=> right;
}

}  // namespace corvallet
