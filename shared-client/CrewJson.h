#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace CorvalletKit {

// Lenient readers of host documents: a member that is missing, null or of the
// wrong JSON type gives the default (or none) instead of failing.
namespace CrewJson {

QString text(const QJsonObject& object, const char* key, const QString& fallback = {});
std::optional<QString> optionalText(const QJsonObject& object, const char* key);
double number(const QJsonObject& object, const char* key, double fallback = 0);
std::optional<double> optionalNumber(const QJsonObject& object, const char* key);
bool flag(const QJsonObject& object, const char* key, bool fallback = false);
// A whole number within 64 bits; 8080.5 or a string is the wrong type.
std::optional<qint64> integer(const QJsonValue& value);
// "id" members: a string unchanged, a number as its shortest text ("42.0"),
// anything else a fresh upper-case UUID.
QString identity(const QJsonValue& value);

// A list member read as a whole: one element that cannot be read empties it;
// a missing member or one that is not an array is empty too.
template <typename T, typename Read>
QList<T> wholeList(const QJsonObject& object, const char* key, Read read)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        return {};
    QList<T> out;
    for (const QJsonValue& element : value.toArray()) {
        std::optional<T> item = read(element);
        if (!item)
            return {};
        out.append(std::move(*item));
    }
    return out;
}

}  // namespace CrewJson

// A number as the shortest text that reads back to the same double, always with
// a fractional part or an exponent (12 is "12.0").
QString crewNumberText(double value);

}  // namespace CorvalletKit
