#include "foundation/NumberText.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

// ASCII only: anything else cannot be part of a number. On the stack for
// the lengths numbers have, so a cue input's real-time thread reads its
// numbers without the heap.
using AsciiBytes = QVarLengthArray<char, 64>;
std::optional<AsciiBytes> asciiBytes(QStringView text)
{
    AsciiBytes bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        bytes.append(static_cast<char>(c.unicode()));
    }
    return bytes;
}

// Where the first non-zero digit of a decimal text stands: 1 for "1.5",
// 3 for "123", -2 for "0.001", plus the exponent. Above 0 the value is at
// least 1, so a reading out of range was an overflow rather than an underflow.
qint64 decimalOrder(const char* begin, const char* end)
{
    const char* p = begin;
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    qint64 order = 0;
    bool point = false;
    bool nonZero = false;
    for (; p != end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!point) {
            nonZero = nonZero || *p != '0';
            if (nonZero)
                ++order;
        } else if (!nonZero) {
            if (*p != '0')
                nonZero = true;
            else
                --order;
        }
    }
    if (p == end)
        return order;
    ++p;
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    qint64 exponent = 0;
    for (; p != end && exponent < 1000000000; ++p)
        exponent = exponent * 10 + (*p - '0');
    return order + (negative ? -exponent : exponent);
}

}  // namespace

std::optional<qint64> parseInteger(QStringView text)
{
    const auto bytes = asciiBytes(text);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    const char* begin = bytes->constData();
    const char* end = begin + bytes->size();
    const char* digits = (*begin == '+' || *begin == '-') ? begin + 1 : begin;
    if (digits == end)
        return std::nullopt;
    for (const char* p = digits; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
    }
    // from_chars takes a minus sign but not a plus sign.
    const char* from = *begin == '+' ? digits : begin;
    qint64 value = 0;
    const auto result = std::from_chars(from, end, value, 10);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> parseFiniteDouble(QStringView text)
{
    const auto value = parseDouble(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(QStringView text)
{
    const auto bytes = asciiBytes(text);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    const char* begin = bytes->constData();
    const char* end = begin + bytes->size();
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+')
            return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ptr != end)
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range)
        return decimalOrder(begin, end) > 0 ? (*begin == '-' ? -HUGE_VAL : HUGE_VAL) : 0.0;
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

}  // namespace corvallet
