#pragma once

#include "tracking/TrackingLog.h"

namespace corvallet {

class AppLogManager;

// The tracking managers' log lines go to the application log; their errors
// also become telemetry events of kind "error" with the same text.
TrackingLog trackingLogFor(AppLogManager& log);

}  // namespace corvallet
