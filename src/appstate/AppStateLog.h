#pragma once

#include <QString>

// Log lines of the application state: written to the application log and,
// where a step says "with telemetry", recorded in the telemetry sink with the
// matching kind ("warning" for WARN, "error" for ERROR), the same category
// and no detail.
namespace corvallet::statelog {

void info(const QString& category, const QString& message);
void warn(const QString& category, const QString& message, bool telemetry = false);
void error(const QString& category, const QString& message, bool telemetry = false);

}  // namespace corvallet::statelog
