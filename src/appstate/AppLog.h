#pragma once

#include <QString>

// One log line: written to the application log and, where the caller asks
// for telemetry, recorded in the telemetry sink with the matching kind
// ("warning" for WARN, "error" for ERROR), the same category and no detail.
// Any thread.
namespace corvallet::applog {

void info(const QString& category, const QString& message);
void warn(const QString& category, const QString& message, bool telemetry = false);
void error(const QString& category, const QString& message, bool telemetry = false);

}  // namespace corvallet::applog
