#pragma once

#include <QString>

#include <functional>

// One log line: written to the application log and, where the caller asks
// for telemetry, recorded in the telemetry sink with the matching kind
// ("warning" for WARN, "error" for ERROR), the same category and no detail.
// Any thread. The telemetry sink lives above this library, so the application
// installs the recorder at launch; until then telemetry requests are dropped.
namespace corvallet::applog {

using TelemetryRecorder = std::function<void(const QString& kind, const QString& category, const QString& message)>;
void setTelemetryRecorder(TelemetryRecorder recorder);

void info(const QString& category, const QString& message);
void warn(const QString& category, const QString& message, bool telemetry = false);
void error(const QString& category, const QString& message, bool telemetry = false);

}  // namespace corvallet::applog
