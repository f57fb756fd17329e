#pragma once

#include "audio/AudioDevice.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class AudioSystem;
class Scheduler;
class SerialQueue;
struct AudioDeviceInfo;

// What one listing of the machine's audio devices found.
struct AudioDeviceListing {
    // Devices with at least one input (output) channel, in the system's order;
    // a device with both is in both lists with the same id and uid.
    QList<AudioDevice> inputDevices;
    QList<AudioDevice> outputDevices;
    // The system's default output device; 0 when there is none.
    quint32 defaultOutputID = 0;

    bool operator==(const AudioDeviceListing&) const = default;
};

// Lists the audio devices on a serial queue of its own ("<bundle id>.audio-enum"),
// because a device may take its time to answer and the main thread never
// waits for one. Devices are numbered by AudioDeviceNumbers, the table the output
// helpers use too.
// Each listing is compared with the one before it (whichever asked for it), so
// a change of the device set or of the default output is seen exactly once.
//
// Destroying the enumerator lets work already on its queue finish first, as
// a SoundServerCalls call that is never waited for: a listing may wait on a
// stalled sound server for good, and is then left to end by itself (logged
// at that call's bound).
class AudioDeviceEnumerator {
public:
    struct Changes {
        bool deviceSet = false;      // a device came, went, or changed its channels or name
        bool defaultOutput = false;  // another device is the default output
    };
    using Delivery = std::function<void(const AudioDeviceListing& listing, Changes changes)>;

    explicit AudioDeviceEnumerator(std::shared_ptr<AudioSystem> audioSystem);
    ~AudioDeviceEnumerator();
    AudioDeviceEnumerator(const AudioDeviceEnumerator&) = delete;
    AudioDeviceEnumerator& operator=(const AudioDeviceEnumerator&) = delete;

    static QString queueLabel();

    // Lists on the queue, then hands the result to `deliver` on `mainScheduler`
    // (the receiver guards its own lifetime); a listing that ends after the
    // enumerator has gone (one left behind at the end) hands nothing over, so
    // the scheduler need only outlive the enumerator.
    void enumerate(Scheduler& mainScheduler, Delivery deliver);
    // Lists on the queue and hands the result over only when something changed
    // since the last listing; a first listing sets the baseline and says nothing.
    void poll(Scheduler& mainScheduler, Delivery deliverChanges);

    // The most recent listing, or none before the first one finished. Any thread.
    std::optional<AudioDeviceListing> lastListing() const;

    SerialQueue& queue() { return *m_queue; }

private:
    struct State;
    // Queue only.
    static AudioDeviceListing list(State& state, Changes& changes);
    // Hands `work` to `scheduler` unless the enumerator has gone.
    static void handOver(State& state, Scheduler& scheduler, std::function<void()> work);

    std::shared_ptr<State> m_state;
    std::shared_ptr<SerialQueue> m_queue;  // last: drained before the state goes
};

}  // namespace corvallet
