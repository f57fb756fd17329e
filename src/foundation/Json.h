#pragma once

// JSON conventions shared by every document the application reads and writes:
// dates as ISO 8601 UTC text with whole seconds (sidecars, network) or as real
// seconds since 2001-01-01 UTC (project documents), upper-case UUID text, and
// one typed reader that reports a present value of the wrong type instead of
// silently defaulting the way QJsonValue::toString()/toInt() do.

#include "foundation/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <type_traits>

namespace corvallet {

// "2024-05-01T19:30:00Z": UTC, fraction of a second dropped.
QString isoDateText(const QDateTime& date);
// Accepts "Z" or an offset ("+02:00", "+0200") and fractional seconds; the
// result is UTC. A missing time zone or anything malformed gives none.
std::optional<QDateTime> parseIsoDate(QStringView text);

// Seconds since 2001-01-01T00:00:00Z (negative before), millisecond precision.
double secondsSince2001(const QDateTime& date);
// None for non-finite or out-of-range numbers.
std::optional<QDateTime> dateFromSecondsSince2001(double seconds);

// "0F8FAD5B-D9CB-469F-A165-70867728950E".
QString uuidText(const QUuid& uuid);
// Canonical 36-character form in either case, without braces; otherwise none.
std::optional<QUuid> parseUuid(QStringView text);

// Indented, keys sorted (QJsonObject keeps its keys sorted).
QByteArray jsonPrettySorted(const QJsonObject& object);
QByteArray jsonPrettySorted(const QJsonArray& array);
QByteArray jsonCompact(const QJsonObject& object);
QByteArray jsonCompact(const QJsonArray& array);

// Parses a whole document whose root must be an object.
Expected<QJsonObject> parseJsonObject(const QByteArray& bytes);
Expected<QJsonArray> parseJsonArray(const QByteArray& bytes);

class JsonReader;

// One value inside a document being read, with its path ("cues[3].timecode")
// for error messages. A missing value or null yields the caller's fallback;
// a present value of the wrong type records an error on the document and
// also yields the fallback, so reading can go on and report the first fault.
class JsonValueReader {
public:
    bool isMissing() const { return m_value.isUndefined() || m_value.isNull(); }
    const QString& path() const { return m_path; }
    const QJsonValue& raw() const { return m_value; }

    bool toBool(bool fallback = false) const;
    int toInt(int fallback = 0) const;
    qint64 toInt64(qint64 fallback = 0) const;
    double toDouble(double fallback = 0.0) const;
    QString toString(const QString& fallback = {}) const;
    QUuid toUuid(const QUuid& fallback = {}) const;
    QDateTime toIsoDate(const QDateTime& fallback = {}) const;
    QDateTime toDate2001(const QDateTime& fallback = {}) const;
    QByteArray toData(const QByteArray& fallback = {}) const;  // Base64
    QStringList toStringList(const QStringList& fallback = {}) const;

    std::optional<bool> optionalBool() const;
    std::optional<int> optionalInt() const;
    std::optional<qint64> optionalInt64() const;
    std::optional<double> optionalDouble() const;
    std::optional<QString> optionalString() const;
    std::optional<QUuid> optionalUuid() const;
    std::optional<QDateTime> optionalIsoDate() const;
    std::optional<QDateTime> optionalDate2001() const;
    std::optional<QByteArray> optionalData() const;
    std::optional<QStringList> optionalStringList() const;

    // A nested object; missing or null gives an empty reader whose reads all
    // take their fallbacks.
    JsonReader toObject() const;
    std::optional<JsonReader> optionalObject() const;

    // Elements through fn(const JsonValueReader&) -> R; missing or null gives
    // an empty list, a non-array an error.
    template <typename Fn>
    auto toArray(Fn&& fn) const -> QList<std::invoke_result_t<Fn&, const JsonValueReader&>>;
    template <typename Fn>
    auto optionalArray(Fn&& fn) const
        -> std::optional<QList<std::invoke_result_t<Fn&, const JsonValueReader&>>>;

    // Records "<path>: <message>" on the document (for checks of the caller's
    // own, such as an unknown enumeration text).
    void fail(const QString& message) const;

private:
    friend class JsonReader;
    struct Errors;
    JsonValueReader(QJsonValue value, QString path, std::shared_ptr<Errors> errors)
        : m_value(std::move(value)), m_path(std::move(path)), m_errors(std::move(errors)) {}

    bool expect(bool condition, const char* what) const;
    int arraySize() const;  // -1 when not an array (error recorded), 0 when missing
    JsonValueReader element(int index) const;

    QJsonValue m_value;
    QString m_path;
    std::shared_ptr<Errors> m_errors;
};

// Typed reads of one JSON object. Nested readers share the document's error
// record, so the first fault anywhere is reported by every reader of it:
//
//     JsonReader r(object);
//     cue.name = r.string("name");
//     cue.timecode = r.optionalString("timecode");
//     cue.tags = r.array("tags", [](const JsonValueReader& v) { return v.toString(); });
//     return r.result(std::move(cue));   // Expected<Cue>
class JsonReader {
public:
    JsonReader() : JsonReader(QJsonObject{}) {}
    explicit JsonReader(QJsonObject object);

    bool contains(QStringView key) const;  // present and not null
    // For keys a document must have: records "<path>.<key>: missing required
    // key" unless the key is present and not null.
    bool require(QStringView key) const;
    QStringList keys() const { return m_object.keys(); }
    const QJsonObject& object() const { return m_object; }
    const QString& path() const { return m_path; }
    JsonValueReader at(QStringView key) const;

    bool boolean(QStringView key, bool fallback = false) const { return at(key).toBool(fallback); }
    int integer(QStringView key, int fallback = 0) const { return at(key).toInt(fallback); }
    qint64 integer64(QStringView key, qint64 fallback = 0) const { return at(key).toInt64(fallback); }
    double real(QStringView key, double fallback = 0.0) const { return at(key).toDouble(fallback); }
    QString string(QStringView key, const QString& fallback = {}) const { return at(key).toString(fallback); }
    QUuid uuid(QStringView key, const QUuid& fallback = {}) const { return at(key).toUuid(fallback); }
    QDateTime isoDate(QStringView key, const QDateTime& fallback = {}) const { return at(key).toIsoDate(fallback); }
    QDateTime date2001(QStringView key, const QDateTime& fallback = {}) const { return at(key).toDate2001(fallback); }
    QByteArray data(QStringView key, const QByteArray& fallback = {}) const { return at(key).toData(fallback); }
    QStringList stringList(QStringView key, const QStringList& fallback = {}) const { return at(key).toStringList(fallback); }

    std::optional<bool> optionalBool(QStringView key) const { return at(key).optionalBool(); }
    std::optional<int> optionalInt(QStringView key) const { return at(key).optionalInt(); }
    std::optional<qint64> optionalInt64(QStringView key) const { return at(key).optionalInt64(); }
    std::optional<double> optionalDouble(QStringView key) const { return at(key).optionalDouble(); }
    std::optional<QString> optionalString(QStringView key) const { return at(key).optionalString(); }
    std::optional<QUuid> optionalUuid(QStringView key) const { return at(key).optionalUuid(); }
    std::optional<QDateTime> optionalIsoDate(QStringView key) const { return at(key).optionalIsoDate(); }
    std::optional<QDateTime> optionalDate2001(QStringView key) const { return at(key).optionalDate2001(); }
    std::optional<QByteArray> optionalData(QStringView key) const { return at(key).optionalData(); }
    std::optional<QStringList> optionalStringList(QStringView key) const { return at(key).optionalStringList(); }

    JsonReader child(QStringView key) const { return at(key).toObject(); }
    std::optional<JsonReader> optionalChild(QStringView key) const { return at(key).optionalObject(); }

    template <typename Fn>
    auto array(QStringView key, Fn&& fn) const
    {
        return at(key).toArray(std::forward<Fn>(fn));
    }
    template <typename Fn>
    auto optionalArray(QStringView key, Fn&& fn) const
    {
        return at(key).optionalArray(std::forward<Fn>(fn));
    }
    // An object used as a dictionary: every member through fn.
    template <typename Fn>
    auto map(QStringView key, Fn&& fn) const -> QMap<QString, std::invoke_result_t<Fn&, const JsonValueReader&>>;

    // Records "<path>.<key>: <message>" (or "<path>: <message>" without a key).
    void fail(QStringView key, const QString& message) const { at(key).fail(message); }
    void fail(const QString& message) const;

    // A free-standing value (the root of a document that is an array, say)
    // read with this document's error record; `path` names it in messages.
    JsonValueReader value(const QJsonValue& value, const QString& path = {}) const
    {
        return JsonValueReader(value, path, m_errors);
    }

    bool ok() const;
    // The first fault of the whole document, if any.
    std::optional<Error> error() const;
    QStringList errorMessages() const;

    template <typename T>
    Expected<T> result(T value) const
    {
        if (auto failure = error())
            return *std::move(failure);
        return Expected<T>(std::move(value));
    }

    static QString errorDomain() { return QStringLiteral("json"); }

private:
    friend class JsonValueReader;
    JsonReader(QJsonObject object, QString path, std::shared_ptr<JsonValueReader::Errors> errors)
        : m_object(std::move(object)), m_path(std::move(path)), m_errors(std::move(errors)) {}

    QJsonObject m_object;
    QString m_path;
    std::shared_ptr<JsonValueReader::Errors> m_errors;
};

template <typename Fn>
auto JsonValueReader::toArray(Fn&& fn) const -> QList<std::invoke_result_t<Fn&, const JsonValueReader&>>
{
    QList<std::invoke_result_t<Fn&, const JsonValueReader&>> out;
    const int count = arraySize();
    out.reserve(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i)
        out.append(fn(element(i)));
    return out;
}

template <typename Fn>
auto JsonValueReader::optionalArray(Fn&& fn) const
    -> std::optional<QList<std::invoke_result_t<Fn&, const JsonValueReader&>>>
{
    if (isMissing())
        return std::nullopt;
    if (!m_value.isArray()) {
        expect(false, "an array");
        return std::nullopt;
    }
    return toArray(std::forward<Fn>(fn));
}

template <typename Fn>
auto JsonReader::map(QStringView key, Fn&& fn) const
    -> QMap<QString, std::invoke_result_t<Fn&, const JsonValueReader&>>
{
    QMap<QString, std::invoke_result_t<Fn&, const JsonValueReader&>> out;
    const JsonReader members = child(key);
    for (const QString& name : members.keys())
        out.insert(name, fn(members.at(name)));
    return out;
}

}  // namespace corvallet
