#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace corvallet {

// The process-wide slot for the frame-time function of the loaded file: the
// frame times (seconds, presentation order) from the frame shown at a time
// on. Load and unload clear it; the metadata step of a load fills it. Any
// thread.
class FrameTimeSlot {
public:
    using Function = std::function<std::vector<double>(double)>;

    static void set(Function function);
    static void clear();
    // None while the slot is empty.
    static std::optional<std::vector<double>> frameTimesNear(double time);
    static bool isSet();
};

}  // namespace corvallet
