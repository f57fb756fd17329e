/*
 * Converts between JSON bytes or values and typed data: dates, UUIDs, Base64, numbers and nested
 * objects. Bytes go through parseJsonObject or parseJsonArray, which fail with an Expected error
 * before any reader exists. A JsonReader built on the resulting object then hands out
 * JsonValueReader items by key or index, each carrying its path and a shared pointer to one error
 * record. Reads never stop at a fault: they note it in that record and yield nothing or the
 * fallback. A caller therefore has to ask ok() or error() after its last read, not before.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <mutex>

namespace corvallet {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 kReferenceDateMs = 978307200000LL;

// Parses exactly `count` decimal digits at `pos`.
bool readDigits(QStringView text, qsizetype& pos, int count, int& out)
{
    // Checking the length first keeps the loop inside the text. On failure pos and out are left as
    // they were, so a caller may try something else at the same place.
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        // Compared with ASCII bounds rather than isDigit(), which also accepts the digits of other
        // scripts; the arithmetic below holds only for '0' to '9'.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    pos += count;
    out = value;
    return true;
}

// Moves past the character only when it matches, so the call also serves to skip an optional one
// by ignoring the result.
bool readChar(QStringView text, qsizetype& pos, char expected)
{
    if (pos >= text.size() || text[pos] != QLatin1Char(expected))
        return false;
    ++pos;
    return true;
}

}  // namespace

QString isoDateText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    QDateTime utc = date.toUTC();
    // The time component is already floored for dates before 1970, so dropping
    // the milliseconds truncates towards the past in both directions.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

// Reads left to right with one shared position: date and time, optional fraction, then a zone that
// must be there. Field widths are fixed, so "2024-5-1" is refused, as is a space in place of the
// 'T'.
std::optional<QDateTime> parseIsoDate(QStringView text)
{
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !readChar(text, pos, '-') || !readDigits(text, pos, 2, month)
        || !readChar(text, pos, '-') || !readDigits(text, pos, 2, day) || !readChar(text, pos, 'T')
        || !readDigits(text, pos, 2, hour) || !readChar(text, pos, ':') || !readDigits(text, pos, 2, minute)
        || !readChar(text, pos, ':') || !readDigits(text, pos, 2, second))
        return std::nullopt;

    int msec = 0;
    if (pos < text.size() && (text[pos] == QLatin1Char('.') || text[pos] == QLatin1Char(','))) {
        ++pos;
        int digits = 0;
        int scale = 100;
        while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
            // For ".25" this adds 2 * 100, then 5 * 10, giving 250. From the fourth digit on,
            // scale has been divided down to 0, so further digits are consumed but add nothing.
            msec += (text[pos].unicode() - '0') * scale;  // digits past the millisecond are dropped
            scale /= 10;
            ++digits;
            ++pos;
        }
        // A separator with no digit after it, as in "19:30:00.Z", is malformed.
        if (digits == 0)
            return std::nullopt;
    }

    int offsetSeconds = 0;
    if (pos >= text.size())
        return std::nullopt;  // a time without a zone is ambiguous
    if (text[pos] == QLatin1Char('Z')) {
        ++pos;
    } else if (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')) {
        const int sign = text[pos] == QLatin1Char('-') ? -1 : 1;
        ++pos;
        int offHours = 0, offMinutes = 0;
        if (!readDigits(text, pos, 2, offHours))
            return std::nullopt;
        // The result is ignored on purpose: the colon is optional, and without one pos stays put,
        // so "+0200" and "+02:00" both read on to the minutes.
        readChar(text, pos, ':');
        if (!readDigits(text, pos, 2, offMinutes) || offHours > 23 || offMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offHours * 3600 + offMinutes * 60);
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole date invalid.
    if (pos != text.size())
        return std::nullopt;

    // Until here only the digit count was checked. A 30 February, an hour of 24 or a second of 60
    // is caught by these two types.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is taken away: 19:30 at +02:00 has
    // an offset of 7200 and becomes 17:30 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

double secondsSince2001(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSince2001(double seconds)
{
    // About ±285 000 years: beyond that the millisecond count no longer fits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12)
        return std::nullopt;
    // At the limit above the product is 9.0e15, just under 2^53, so a double still tells single
    // milliseconds apart. Rounding rather than truncating brings back the millisecond that
    // secondsSince2001 wrote, even when the decimal fraction has no exact binary form.
    const qint64 ms = std::llround(seconds * 1000.0) + kReferenceDateMs;
    QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// The shape is checked by hand because QUuid::fromString also accepts other spellings, such as one
// in braces.
std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool dashPlace = (i == 8 || i == 13 || i == 18 || i == 23);
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (dashPlace ? c != QLatin1Char('-') : !hex)
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // A null result is also how fromString reports text it cannot read, so it is accepted only
    // when the text is this literal.
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

QByteArray jsonPrettySorted(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Elements keep their order; only the keys of objects inside them come out sorted.
QByteArray jsonPrettySorted(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray jsonCompact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray jsonCompact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

namespace {
// Error codes in this domain: 1 for text that is not JSON, 2 for a root of the wrong kind, 3 for a
// fault recorded while reading values.
Expected<QJsonDocument> parseDocument(const QByteArray& bytes)
{
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(JsonReader::errorDomain(), 1,
                         QStringLiteral("malformed JSON at offset %1: %2")
                             .arg(parseError.offset)
                             .arg(parseError.errorString()));
    return document;
}
}  // namespace

Expected<QJsonObject> parseJsonObject(const QByteArray& bytes)
{
    auto document = parseDocument(bytes);
    if (!document)
        return document.error();
    if (!document->isObject())
        return makeError(JsonReader::errorDomain(), 2, QStringLiteral("expected a JSON object at the top level"));
    return document->object();
}

Expected<QJsonArray> parseJsonArray(const QByteArray& bytes)
{
    auto document = parseDocument(bytes);
    if (!document)
        return document.error();
    if (!document->isArray())
        return makeError(JsonReader::errorDomain(), 2, QStringLiteral("expected a JSON array at the top level"));
    return document->array();
}

// ---------------------------------------------------------------------------

struct JsonValueReader::Errors {
    std::mutex mutex;  // readers of one document may be spread over worker threads
    QStringList messages;
};

namespace {
// Later faults are dropped, so a long array of bad items cannot grow the record without end. The
// first fault is kept, and that is the one error() reports.
constexpr int kMaxRecordedErrors = 50;

// At the root the key stands alone; below it, "cues[3]" and "timecode" give "cues[3].timecode".
QString joinKey(const QString& path, QStringView key)
{
    if (path.isEmpty())
        return key.toString();
    return path + QLatin1Char('.') + key.toString();
}

QString describe(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    default: return QStringLiteral("null");
    }
}

// The exact integer a JSON number stands for, or none for fractions and
// numbers outside [lowest, highest].
std::optional<qint64> exactInteger(const QJsonValue& value, qint64 lowest, qint64 highest)
{
    // toInteger() gives its fallback for fractions and numbers beyond qint64;
    // two different fallbacks tell that apart from a real 0 or 1.
    const qint64 a = value.toInteger(0);
    // For 2.5 the two calls give 0 and 1, which differ, so there is no integer. A number written
    // as 7.0 gives 7 both times and is accepted.
    if (a != value.toInteger(1) || a < lowest || a > highest)
        return std::nullopt;
    return a;
}
}  // namespace

// Const because it changes only the shared record, not this reader. The mutex is not recursive, so
// this must not be called while it is held.
void JsonValueReader::fail(const QString& message) const
{
    const QString text = m_path.isEmpty() ? message : m_path + QStringLiteral(": ") + message;
    std::lock_guard lock(m_errors->mutex);
    if (m_errors->messages.size() < kMaxRecordedErrors)
        m_errors->messages.append(text);
}

// Returns the condition so that callers can write isMissing() || !expect(...): a missing value
// leaves before the check and is no fault, while a wrong type is recorded on the way out.
bool JsonValueReader::expect(bool condition, const char* what) const
{
    if (!condition)
        fail(QStringLiteral("expected %1, found %2").arg(QLatin1String(what), describe(m_value)));
    return condition;
}

// Like the other to... methods for single values, takes its answer from the optional form. The
// fallback thus covers both a missing value and a faulty one; only the error record tells them
// apart.
bool JsonValueReader::toBool(bool fallback) const
{
    return optionalBool().value_or(fallback);
}

std::optional<bool> JsonValueReader::optionalBool() const
{
    if (isMissing() || !expect(m_value.isBool(), "a Boolean"))
        return std::nullopt;
    return m_value.toBool();
}

int JsonValueReader::toInt(int fallback) const
{
    return optionalInt().value_or(fallback);
}

std::optional<int> JsonValueReader::optionalInt() const
{
    if (isMissing() || !expect(m_value.isDouble(), "an integer"))
        return std::nullopt;
    if (auto v = exactInteger(m_value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
        return static_cast<int>(*v);
    // Picks the message that fits: 5000000000 has no fraction and is reported as out of range,
    // while 2.5 is reported as not an integer.
    const double d = m_value.toDouble();
    fail(std::trunc(d) == d ? QStringLiteral("integer out of range")
                            : QStringLiteral("expected an integer, found %1").arg(d));
    return std::nullopt;
}

qint64 JsonValueReader::toInt64(qint64 fallback) const
{
    return optionalInt64().value_or(fallback);
}

std::optional<qint64> JsonValueReader::optionalInt64() const
{
    if (isMissing() || !expect(m_value.isDouble(), "an integer"))
        return std::nullopt;
    // The bounds are those of the type itself, so they turn nothing away here; a number such as
    // 1e19 is refused because exactInteger's two fallbacks disagree.
    if (auto v = exactInteger(m_value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
        return v;
    const double d = m_value.toDouble();
    fail(std::trunc(d) == d ? QStringLiteral("integer out of range")
                            : QStringLiteral("expected an integer, found %1").arg(d));
    return std::nullopt;
}

double JsonValueReader::toDouble(double fallback) const
{
    return optionalDouble().value_or(fallback);
}

std::optional<double> JsonValueReader::optionalDouble() const
{
    if (isMissing() || !expect(m_value.isDouble(), "a number"))
        return std::nullopt;
    return m_value.toDouble();
}

QString JsonValueReader::toString(const QString& fallback) const
{
    return optionalString().value_or(fallback);
}

std::optional<QString> JsonValueReader::optionalString() const
{
    if (isMissing() || !expect(m_value.isString(), "a string"))
        return std::nullopt;
    return m_value.toString();
}

QUuid JsonValueReader::toUuid(const QUuid& fallback) const
{
    return optionalUuid().value_or(fallback);
}

std::optional<QUuid> JsonValueReader::optionalUuid() const
{
    if (isMissing() || !expect(m_value.isString(), "a UUID string"))
        return std::nullopt;
    auto uuid = parseUuid(m_value.toString());
    // The quoted text is cut to 64 characters so that a huge string in the document does not end
    // up in the error message.
    if (!uuid)
        fail(QStringLiteral("invalid UUID \"%1\"").arg(m_value.toString().left(64)));
    return uuid;
}

QDateTime JsonValueReader::toIsoDate(const QDateTime& fallback) const
{
    return optionalIsoDate().value_or(fallback);
}

std::optional<QDateTime> JsonValueReader::optionalIsoDate() const
{
    if (isMissing() || !expect(m_value.isString(), "an ISO 8601 date string"))
        return std::nullopt;
    auto date = parseIsoDate(m_value.toString());
    if (!date)
        fail(QStringLiteral("invalid ISO 8601 date \"%1\"").arg(m_value.toString().left(64)));
    return date;
}

QDateTime JsonValueReader::toDate2001(const QDateTime& fallback) const
{
    return optionalDate2001().value_or(fallback);
}

std::optional<QDateTime> JsonValueReader::optionalDate2001() const
{
    if (isMissing() || !expect(m_value.isDouble(), "a number of seconds"))
        return std::nullopt;
    auto date = dateFromSecondsSince2001(m_value.toDouble());
    if (!date)
        fail(QStringLiteral("date out of range"));
    return date;
}

QByteArray JsonValueReader::toData(const QByteArray& fallback) const
{
    return optionalData().value_or(fallback);
}

std::optional<QByteArray> JsonValueReader::optionalData() const
{
    if (isMissing() || !expect(m_value.isString(), "a Base64 string"))
        return std::nullopt;
    // The default decoding skips characters that are not Base64 and would return damaged bytes as
    // if they were good; this option makes them a failure.
    auto decoded = QByteArray::fromBase64Encoding(m_value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        fail(QStringLiteral("invalid Base64 data"));
        return std::nullopt;
    }
    return *std::move(decoded);
}

QStringList JsonValueReader::toStringList(const QStringList& fallback) const
{
    return optionalStringList().value_or(fallback);
}

std::optional<QStringList> JsonValueReader::optionalStringList() const
{
    if (isMissing() || !expect(m_value.isArray(), "an array of strings"))
        return std::nullopt;
    const QJsonArray array = m_value.toArray();
    QStringList out;
    out.reserve(array.size());
    bool allStrings = true;
    for (int i = 0; i < array.size(); ++i) {
        const JsonValueReader item = element(i);
        // Tested directly rather than through optionalString(), which would pass over a null in
        // silence. Here a null element is a fault like any other non-string.
        if (!item.m_value.isString()) {
            item.expect(false, "a string");
            // The loop goes on so that each bad element is recorded under its own index, though
            // one is enough to refuse the whole list.
            allStrings = false;
            continue;
        }
        out.append(item.m_value.toString());
    }
    if (!allStrings)
        return std::nullopt;
    return out;
}

// A wrong type also gives an empty reader, with the fault recorded once here; reads from it then
// find their keys missing and add no further type errors. Use optionalObject() where absence must
// be told from an empty object.
JsonReader JsonValueReader::toObject() const
{
    if (isMissing() || !expect(m_value.isObject(), "an object"))
        return JsonReader(QJsonObject{}, m_path, m_errors);
    return JsonReader(m_value.toObject(), m_path, m_errors);
}

std::optional<JsonReader> JsonValueReader::optionalObject() const
{
    if (isMissing() || !expect(m_value.isObject(), "an object"))
        return std::nullopt;
    return JsonReader(m_value.toObject(), m_path, m_errors);
}

int JsonValueReader::arraySize() const
{
    if (isMissing())
        return 0;
    // The caller's loop counts up from 0, so -1 runs it no times, just as 0 does.
    if (!expect(m_value.isArray(), "an array"))
        return -1;
    return static_cast<int>(m_value.toArray().size());
}

JsonValueReader JsonValueReader::element(int index) const
{
    // An index past the end, or a value that is no array, gives an undefined value, which the new
    // reader treats as missing.
    return JsonValueReader(m_value.toArray().at(index),
                           m_path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'), m_errors);
}

// ---------------------------------------------------------------------------

JsonReader::JsonReader(QJsonObject object)
    : m_object(std::move(object)), m_errors(std::make_shared<JsonValueReader::Errors>())
{
}

bool JsonReader::contains(QStringView key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

bool JsonReader::require(QStringView key) const
{
    if (contains(key))
        return true;
    // Only records the fault; the caller may go on reading and collect more.
    fail(key, QStringLiteral("missing required key"));
    return false;
}

JsonValueReader JsonReader::at(QStringView key) const
{
    // An absent key still gives a reader with its full path, which is what lets fail(key, ...)
    // name a key that is not there.
    return JsonValueReader(m_object.value(key), joinKey(m_path, key), m_errors);
}

void JsonReader::fail(const QString& message) const
{
    JsonValueReader(QJsonValue(m_object), m_path, m_errors).fail(message);
}

// Answers for the whole document: a child reader returns false after a fault in an unrelated
// branch too.
bool JsonReader::ok() const
{
    std::lock_guard lock(m_errors->mutex);
    return m_errors->messages.isEmpty();
}

std::optional<Error> JsonReader::error() const
{
    std::lock_guard lock(m_errors->mutex);
    if (m_errors->messages.isEmpty())
        return std::nullopt;
    // First means first recorded. When several threads read parts of one document, that need not
    // be the earliest fault in the text.
    return makeError(errorDomain(), 3, m_errors->messages.first());
}

QStringList JsonReader::errorMessages() const
{
    // The list is copied under the lock, so the caller can go through it while other readers still
    // add messages.
    std::lock_guard lock(m_errors->mutex);
    return m_errors->messages;
}

}  // namespace corvallet
