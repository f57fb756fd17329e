/*
 * Compares the level name exactly, so "warn" in lower case goes to info(), where the telemetry
 * flag has no effect.
 */
#include "log/AppLogByLevel.h"

#include "log/AppLog.h"

namespace corvallet::applog {

void byLevel(const QString& level, const QString& category, const QString& message, bool telemetry)
{
    if (level == QStringLiteral("ERROR"))
        error(category, message, telemetry);
    else if (level == QStringLiteral("WARN"))
        warn(category, message, telemetry);
    else
        info(category, message);
}

}  // namespace corvallet::applog
