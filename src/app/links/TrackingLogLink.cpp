/*
 * Builds the two callbacks that carry tracking messages to the application log and to telemetry.
 */
#include "app/links/TrackingLogLink.h"

#include "shared-client/TelemetrySink.h"
#include "log/AppLogManager.h"

#include <QPointer>

namespace corvallet {

TrackingLog trackingLogFor(AppLogManager& log)
{
    TrackingLog links;
    // Holds a reference: the log must outlive every copy of the returned callbacks.
    links.log = [&log](const QString& level, const QString& category, const QString& message) {
        log.log(level, category, message);
    };
    links.telemetry = [](const QString& kind, const QString& category, const QString& message) {
        CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    };
    return links;
}

}  // namespace corvallet
