#pragma once

// Reading and writing rules of the cue sidecar shared by its records: dates are
// ISO 8601 UTC text with whole seconds, UUIDs upper-case text, and numbers
// must be finite to be written.

#include "foundation/Expected.h"
#include "foundation/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace corvallet {

// A date in the sidecar's form: "yyyy-MM-ddTHH:mm:ss" with "Z" or a numeric
// offset; fractional seconds and every other form are refused.
std::optional<QDateTime> parseSidecarDate(QStringView text);

// The sidecar text of a date, only when the sidecar's own reader reads it
// back: none for an invalid date or one outside the years 0000-9999, which
// would otherwise be written as text that makes the document unreadable.
std::optional<QString> sidecarDateText(const QDateTime& date);

// Typed reads in the sidecar's date form; a present value in any other form
// records an error on the document.
QDateTime readSidecarDate(const JsonValueReader& value, const QDateTime& fallback = {});
std::optional<QDateTime> readOptionalSidecarDate(const JsonValueReader& value);

// Array element reader for records with a static readJson(const JsonReader&):
// an element that is not an object records an error.
template <typename T>
auto objectElements()
{
    return [](const JsonValueReader& value) { return T::readJson(value.toObject()); };
}

// Decodes one object with T::readJson; the first fault is the error.
template <typename T>
Expected<T> decodeObject(const QJsonObject& object)
{
    const JsonReader reader(object);
    T value = T::readJson(reader);
    return reader.result(std::move(value));
}

// A 32-bit float written as the shortest decimal that reads back as the same
// float, so 0.1f is written as 0.1.
QJsonValue floatJsonValue(float value);

// Error when any number in the tree is not finite (JSON cannot hold it).
Expected<void> checkFiniteNumbers(const QJsonValue& value, const QString& path = {});

}  // namespace corvallet
