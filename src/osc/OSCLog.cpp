/*
 * Forwards each call to the shared application log, then hands warnings and errors to the shared
 * telemetry sink if the caller asked for it.
 */
#include "osc/OSCLog.h"

#include "appstate/AppLogManager.h"
#include "shared-client/TelemetrySink.h"

namespace corvallet {

void OSCLog::info(const QString& category, const QString& message)
{
    AppLogManager::shared().info(category, message);
}

void OSCLog::warn(const QString& category, const QString& message, bool withTelemetry)
{
    AppLogManager::shared().warn(category, message);
    // The flag defaults to false, so a call with two arguments stays in the application log.
    if (withTelemetry)
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), category, message);
}

void OSCLog::error(const QString& category, const QString& message, bool withTelemetry)
{
    AppLogManager::shared().error(category, message);
    if (withTelemetry)
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), category, message);
}

}  // namespace corvallet
