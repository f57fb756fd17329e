/*
 * Checks and converts the sidecar's dates, and prepares numbers for JSON. Reading and writing a
 * date meet in parseSidecarDate: the typed readers call it on a document's text, and
 * sidecarDateText calls it on its own output, so a date that would not read back is never handed
 * out. The shape is tested here position by position; turning it into a date is left to
 * parseIsoDate. For numbers, floatJsonValue converts single values, while checkFiniteNumbers walks
 * a whole tree and names the place of the first one JSON cannot hold.
 */
#include "model/SidecarJson.h"

#include <QJsonArray>

#include <array>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

// The length is tested first, so a short text gives false instead of a read past its end. Only
// ASCII 0-9 count, not the other digits of Unicode.
bool digitsAt(QStringView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return false;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool charAt(QStringView text, qsizetype pos, char expected)
{
    return pos < text.size() && text[pos] == QLatin1Char(expected);
}

}  // namespace

std::optional<QDateTime> parseSidecarDate(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss = 19 characters, then the zone.
    if (!(digitsAt(text, 0, 4) && charAt(text, 4, '-') && digitsAt(text, 5, 2) && charAt(text, 7, '-')
          && digitsAt(text, 8, 2) && charAt(text, 10, 'T') && digitsAt(text, 11, 2) && charAt(text, 13, ':')
          && digitsAt(text, 14, 2) && charAt(text, 16, ':') && digitsAt(text, 17, 2)))
        return std::nullopt;
    // The tests above reached index 18, so at least 19 characters are there and the rest is the
    // zone. A fraction such as ".250Z" fits none of the three zone forms and is refused that way.
    const QStringView zone = text.mid(19);
    const bool zulu = zone == u"Z";
    const bool colonOffset = zone.size() == 6 && (charAt(zone, 0, '+') || charAt(zone, 0, '-'))
                             && digitsAt(zone, 1, 2) && charAt(zone, 3, ':') && digitsAt(zone, 4, 2);
    const bool plainOffset = zone.size() == 5 && (charAt(zone, 0, '+') || charAt(zone, 0, '-'))
                             && digitsAt(zone, 1, 4);
    if (!zulu && !colonOffset && !plainOffset)
        return std::nullopt;
    // The shape tests accept month 13, so the result for such values is whatever parseIsoDate
    // gives.
    return parseIsoDate(text);
}

std::optional<QString> sidecarDateText(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    QString text = isoDateText(date);
    if (!parseSidecarDate(text))
        return std::nullopt;
    return text;
}

QDateTime readSidecarDate(const JsonValueReader& value, const QDateTime& fallback)
{
    // The fallback serves a missing value and a malformed one alike; for the malformed one the
    // error is already recorded.
    if (auto date = readOptionalSidecarDate(value))
        return *date;
    return fallback;
}

std::optional<QDateTime> readOptionalSidecarDate(const JsonValueReader& value)
{
    if (value.isMissing())
        return std::nullopt;
    if (!value.raw().isString()) {
        value.fail(QStringLiteral("expected an ISO 8601 date string"));
        return std::nullopt;
    }
    const QString text = value.raw().toString();
    auto date = parseSidecarDate(text);
    // Quotes at most 64 characters, so a huge string in the document does not end up whole in the
    // message.
    if (!date)
        value.fail(QStringLiteral("invalid ISO 8601 date \"%1\"").arg(text.left(64)));
    return date;
}

QJsonValue floatJsonValue(float value)
{
    // No decimal text stands for these; the value stays a non-finite double that
    // checkFiniteNumbers can find.
    if (!std::isfinite(value))
        return QJsonValue(static_cast<double>(value));
    std::array<char, 32> buffer{};
    // Widening 0.1f directly gives 0.10000000149011612. Going through its shortest text "0.1"
    // gives the double nearest 0.1 instead. 32 characters hold the shortest form of any float.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    double widened = 0;
    std::from_chars(buffer.data(), written.ptr, widened);
    return QJsonValue(widened);
}

namespace {

// A step from a value to one inside it: an array's index, or an object's key.
struct JsonStep {
    // -1 marks a step by key; array steps count from 0.
    qsizetype index = -1;
    QString key;
};

// Whether `value` holds a number that is not finite; then `steps` gets the
// way to it, innermost first. Nothing is allocated on the way through a
// value that holds none.
bool holdsNonFinite(const QJsonValue& value, QList<JsonStep>& steps)
{
    if (value.isDouble())
        return !std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            if (holdsNonFinite(array.at(i), steps)) {
                // Added while the recursion returns, which is why the innermost step comes first.
                // The first hit ends the search.
                steps.append(JsonStep{i, {}});
                return true;
            }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (holdsNonFinite(it.value(), steps)) {
                steps.append(JsonStep{-1, it.key()});
                return true;
            }
    }
    return false;
}

}  // namespace

Expected<void> checkFiniteNumbers(const QJsonValue& value, const QString& path)
{
    QList<JsonStep> steps;
    if (!holdsNonFinite(value, steps))
        return {};
    QString where = path;
    // Runs backwards, from the outermost step in: with an empty path, "cues", 2 and "x" grow to
    // "cues", "cues[2]" and "cues[2].x". A leading key gets no dot.
    for (auto step = steps.crbegin(); step != steps.crend(); ++step)
        where = step->index >= 0 ? where + QLatin1Char('[') + QString::number(step->index) + QLatin1Char(']')
                : where.isEmpty() ? step->key
                                  : where + QLatin1Char('.') + step->key;
    return makeError(JsonReader::errorDomain(), 4,
                     QStringLiteral("%1: a number that is not finite cannot be written")
                         .arg(where.isEmpty() ? QStringLiteral("value") : where));
}

}  // namespace corvallet
