#pragma once

#include "audio/AudioDeviceEnumerator.h"

#include <chrono>
#include <functional>
#include <memory>

namespace corvallet {

class Scheduler;
class Timer;

// Notices hot-plugged devices and a new default output. No sound system here
// tells its clients about either, so the watcher lists the devices every
// `interval` on the enumerator's queue and reports what differs from the
// listing before. Reports run on the main scheduler; the receivers guard their
// own lifetime, so a report that arrives after its receiver is gone does nothing.
class AudioDeviceWatcher {
public:
    struct Handlers {
        std::function<void()> deviceListChanged;
        std::function<void()> defaultOutputChanged;
    };

    AudioDeviceWatcher(AudioDeviceEnumerator& enumerator, Scheduler& mainScheduler, Handlers handlers);
    ~AudioDeviceWatcher();
    AudioDeviceWatcher(const AudioDeviceWatcher&) = delete;
    AudioDeviceWatcher& operator=(const AudioDeviceWatcher&) = delete;

    // Starts (or restarts) polling; a zero interval stops it.
    void start(std::chrono::nanoseconds interval);
    void stop();
    // One look now, outside the schedule.
    void pollNow();

private:
    AudioDeviceEnumerator& m_enumerator;
    Scheduler& m_mainScheduler;
    std::shared_ptr<const Handlers> m_handlers;
    std::unique_ptr<Timer> m_timer;
};

}  // namespace corvallet
