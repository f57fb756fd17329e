/*
 * Reads single JSON members without ever failing and gives numbers a stable text form. Each reader
 * checks the member's type before converting it, so no value is coerced from one type to another.
 * identity() relies on crewNumberText(), so the text of a numeric id depends on that format.
 */
#include "CrewJson.h"

#include <QUuid>

#include <charconv>
#include <cmath>

namespace CorvalletKit::CrewJson {

QString text(const QJsonObject& object, const char* key, const QString& fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

double number(const QJsonObject& object, const char* key, double fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

std::optional<double> optionalNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

bool flag(const QJsonObject& object, const char* key, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 8080.5 differs from its truncation and is refused. The lower bound, -2^63, is allowed
    // because it fits; the upper, 2^63, is one too many and would make the cast undefined.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18
        || number >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(number);
}

QString identity(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return CorvalletKit::crewNumberText(value.toDouble());
    // A new value on each call: reading the same element twice gives two identities.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace CorvalletKit::CrewJson

namespace CorvalletKit {

QString crewNumberText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // to_chars() writes 12 as "12", which becomes "12.0"; "1e+22" already has an exponent and
    // stays.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace CorvalletKit
