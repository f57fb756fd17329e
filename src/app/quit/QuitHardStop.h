#pragma once

#include <chrono>
#include <functional>

namespace corvallet {

class AppLogManager;

// The last resort of quitting: once the teardown has begun, a quit that has
// not finished within 10 seconds (a device driver, a capture session or a
// network call hanging) ends the process. The log is written out first, so
// the reason is on disk; a thread held in a call on a folder that does not
// answer keeps the process until the folder answers, and the log then says
// so and what waits (QuitWaits).
class QuitHardStop {
public:
    struct Options {
        std::chrono::milliseconds delay{10000};
        // Default: ends the process at once, without running destructors.
        std::function<void(int status)> exitProcess;
    };

    // Starts the detached watch thread; it touches only the log, the
    // telemetry sink and the process exit. Never cancelled.
    static void start(AppLogManager& log, Options options);
    static void start(AppLogManager& log) { start(log, Options{}); }
};

}  // namespace corvallet
