#pragma once

#include <QJsonObject>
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

}  // namespace CrewJson

}  // namespace CorvalletKit
