/*
 * Passes each line to the shared log manager and then, for a warning or an error whose caller asks
 * for it, to the telemetry sink. Info lines have no telemetry path.
 */
#include "appstate/AppLog.h"

#include "appstate/AppLogManager.h"
#include "shared-client/TelemetrySink.h"

namespace corvallet::applog {

namespace {

void recordTelemetry(const QString& kind, const QString& category, const QString& message)
{
    CorvalletKit::TelemetrySink::shared().record(kind, category, message);
}

}  // namespace

void info(const QString& category, const QString& message)
{
    AppLogManager::shared().info(category, message);
}

void warn(const QString& category, const QString& message, bool telemetry)
{
    AppLogManager::shared().warn(category, message);
    // The log line above is written whether or not telemetry is wanted.
    if (telemetry)
        recordTelemetry(QStringLiteral("warning"), category, message);
}

void error(const QString& category, const QString& message, bool telemetry)
{
    AppLogManager::shared().error(category, message);
    if (telemetry)
        recordTelemetry(QStringLiteral("error"), category, message);
}

}  // namespace corvallet::applog
