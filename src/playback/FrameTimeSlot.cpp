/*
 * A process-wide function sits behind one mutex; it is replaced whole, and a lookup copies it out
 * under the lock before calling it.
 */
#include "playback/FrameTimeSlot.h"

#include <mutex>

namespace corvallet {

namespace {

std::mutex& frameTimeSlotMutex()
{
    static std::mutex mutex;
    return mutex;
}

FrameTimeSlot::Function& frameTimeSlotFunction()
{
    static FrameTimeSlot::Function function;
    return function;
}

}  // namespace

void FrameTimeSlot::set(Function function)
{
    std::lock_guard lock(frameTimeSlotMutex());
    frameTimeSlotFunction() = std::move(function);
}

void FrameTimeSlot::clear()
{
    set({});
}

std::optional<std::vector<double>> FrameTimeSlot::frameTimesNear(double time)
{
    // The copy lets the function run unlocked, so a slow call blocks no other thread and may
    // itself use the slot.
    Function function;
    {
        std::lock_guard lock(frameTimeSlotMutex());
        function = frameTimeSlotFunction();
    }
    if (!function)
        return std::nullopt;
    return function(time);
}

bool FrameTimeSlot::isSet()
{
    std::lock_guard lock(frameTimeSlotMutex());
    return static_cast<bool>(frameTimeSlotFunction());
}

}  // namespace corvallet
