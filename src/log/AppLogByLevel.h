#pragma once

#include <QString>

namespace corvallet::applog {

// A message to the application log by its level's name, as the capture
// managers' log handlers carry it: "ERROR" and "WARN" (told to telemetry when
// asked), any other level as info.
void byLevel(const QString& level, const QString& category, const QString& message, bool telemetry);

}  // namespace corvallet::applog
