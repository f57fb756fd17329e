#pragma once

#include <QJsonValue>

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

}  // namespace corvallet
