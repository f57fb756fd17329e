#include "foundation/NumberText.h"

#include <QByteArray>

#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

// ASCII only: anything else cannot be part of a number.
std::optional<QByteArray> asciiBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        bytes.append(static_cast<char>(c.unicode()));
    }
    return bytes;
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
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace corvallet
