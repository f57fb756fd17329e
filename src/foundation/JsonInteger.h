#pragma once

#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace corvallet {

// The whole number a JSON value holds when it lies in [lowest, highest]; none
// for anything else (a fraction, a number past the range, not a number). The
// range is checked before any conversion, so 3e9 is no int and 1e19 no qint64:
// every number from a file or an answer goes through here before it becomes
// an integer.
inline std::optional<qint64> jsonInteger(const QJsonValue& value, qint64 lowest, qint64 highest)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() gives its fallback for fractions and numbers beyond qint64;
    // two different fallbacks tell that apart from a real 0 or 1.
    const qint64 whole = value.toInteger(0);
    if (whole != value.toInteger(1) || whole < lowest || whole > highest)
        return std::nullopt;
    return whole;
}

template <typename Int>
    requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>) && (sizeof(Int) < 8 || std::is_signed_v<Int>)
std::optional<Int> jsonInteger(const QJsonValue& value)
{
    if (const std::optional<qint64> whole =
            jsonInteger(value, qint64(std::numeric_limits<Int>::min()), qint64(std::numeric_limits<Int>::max())))
        return Int(*whole);
    return std::nullopt;
}

// The whole number nearest `value` when it lies in [lowest, highest]; none for
// NaN, an infinity or anything past the range. The range is checked on the
// double before it is converted: a double past qint64 converted is undefined
// (1.27e38 seconds from a peer, 1e300 from a file).
inline std::optional<qint64> roundedInteger(double value, qint64 lowest, qint64 highest)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::round(value);
    // 2^63 is the first double past qint64; every double below it converts.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return std::nullopt;
    const qint64 converted = qint64(whole);
    if (converted < lowest || converted > highest)
        return std::nullopt;
    return converted;
}

// The milliseconds in a time given in seconds by a peer, a file or a message
// (an epoch, an elapsed time), none past 2^53 ms either way (about 285,000
// years, where a double still tells every millisecond apart).
inline std::optional<qint64> millisecondsOf(double seconds)
{
    constexpr qint64 kLimit = qint64(1) << 53;
    return roundedInteger(seconds * 1000.0, -kLimit, kLimit);
}

// The float nearest a number from a file or a peer that lies within a
// float's range; none for NaN, an infinity or anything past it (1e39 as a
// float is an infinity, which no record can write again).
inline std::optional<float> floatOf(double value)
{
    if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

}  // namespace corvallet
