#pragma once

#include <QString>

namespace corvallet {

class AppManagers;

// The memory watchdog: its context text (what the application is doing) from
// the managers, and its once-a-minute sampling started.
void wireMemoryWatchdog(AppManagers& managers);

// "mode live, recording, live-notes listening, cloud code set, companion
// polling", the parts that apply, from the managers still alive.
QString memoryWatchdogContext(AppManagers& managers);

}  // namespace corvallet
