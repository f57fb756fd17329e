#include "audio/AudioDeviceEnumerator.h"

#include "audio/AudioDeviceNumbers.h"
#include "foundation/AppInfo.h"
#include "foundation/SerialQueue.h"
#include "log/AppLogManager.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/SoundServerCalls.h"

namespace corvallet {

struct AudioDeviceEnumerator::State {
    std::shared_ptr<AudioSystem> audioSystem;
    // Queue only.
    std::optional<QList<AudioDeviceInfo>> previousDevices;
    std::optional<QString> previousDefaultOutputUID;
    // Written on the queue, read anywhere.
    mutable std::mutex listingLock;
    std::optional<AudioDeviceListing> lastListing;
    // Set as the enumerator goes: a listing that ends later hands nothing to
    // its scheduler, which may be gone by then. A hand-over holds the lock.
    std::mutex handOverLock;
    bool ended = false;
};

void AudioDeviceEnumerator::handOver(State& state, Scheduler& scheduler, std::function<void()> work)
{
    std::lock_guard guard(state.handOverLock);
    if (!state.ended)
        scheduler.post(std::move(work));
}

AudioDeviceEnumerator::AudioDeviceEnumerator(std::shared_ptr<AudioSystem> audioSystem)
    : m_state(std::make_shared<State>())
    , m_queue(std::make_shared<SerialQueue>(queueLabel()))
{
    m_state->audioSystem = std::move(audioSystem);
}

AudioDeviceEnumerator::~AudioDeviceEnumerator()
{
    {
        std::lock_guard guard(m_state->handOverLock);
        m_state->ended = true;
    }
    // A listing under way may wait on its sound server without a bound (a
    // JACK client opening on a stalled server): the queue drains and ends
    // as a sound server call, never waited for; it holds what its work uses.
    // One still under way at that call's bound is logged.
    SoundServerCalls().post([queue = std::move(m_queue)]() mutable { queue.reset(); }, [] {
        AppLogManager::shared().log(QStringLiteral("WARN"), QStringLiteral("audio.devices"),
                                    QStringLiteral("The audio device listing still waits on its sound server; "
                                                   "left to end when it answers"));
    });
}

QString AudioDeviceEnumerator::queueLabel()
{
    return AppInfo::bundleIdentifier() + QStringLiteral(".audio-enum");
}

void AudioDeviceEnumerator::enumerate(Scheduler& mainScheduler, Delivery deliver)
{
    m_queue->async([state = m_state, scheduler = &mainScheduler, deliver = std::move(deliver)] {
        Changes changes;
        AudioDeviceListing listing = list(*state, changes);
        handOver(*state, *scheduler, [deliver, listing = std::move(listing), changes] { deliver(listing, changes); });
    });
}

void AudioDeviceEnumerator::poll(Scheduler& mainScheduler, Delivery deliverChanges)
{
    m_queue->async([state = m_state, scheduler = &mainScheduler, deliver = std::move(deliverChanges)] {
        Changes changes;
        AudioDeviceListing listing = list(*state, changes);
        if (changes.deviceSet || changes.defaultOutput)
            handOver(*state, *scheduler, [deliver, listing = std::move(listing), changes] { deliver(listing, changes); });
    });
}

std::optional<AudioDeviceListing> AudioDeviceEnumerator::lastListing() const
{
    std::lock_guard lock(m_state->listingLock);
    return m_state->lastListing;
}

AudioDeviceListing AudioDeviceEnumerator::list(State& state, Changes& changes)
{
    QList<AudioDeviceInfo> devices;
    std::optional<QString> defaultOutputUID;
    if (state.audioSystem) {
        devices = state.audioSystem->devices();
        // The device an empty output uid plays on: the one the system marks,
        // else the first with outputs.
        for (const AudioDeviceInfo& info : devices)
            if (info.isDefaultOutput && info.outputChannels > 0 && !defaultOutputUID)
                defaultOutputUID = info.uid;
        for (const AudioDeviceInfo& info : devices)
            if (info.outputChannels > 0 && !defaultOutputUID)
                defaultOutputUID = info.uid;
    }

    if (state.previousDevices) {
        changes.deviceSet = *state.previousDevices != devices;
        changes.defaultOutput = state.previousDefaultOutputUID != defaultOutputUID;
    }
    state.previousDevices = devices;
    state.previousDefaultOutputUID = defaultOutputUID;

    AudioDeviceListing listing;
    for (const AudioDeviceInfo& info : devices) {
        AudioDevice device;
        device.id = AudioDeviceNumbers::numberFor(info.uid);
        device.uid = info.uid;
        device.name = info.name;
        device.inputChannels = std::max(info.inputChannels, 0);
        device.outputChannels = std::max(info.outputChannels, 0);
        device.transportType = info.transportType;
        if (device.inputChannels > 0)
            listing.inputDevices.append(device);
        if (device.outputChannels > 0)
            listing.outputDevices.append(device);
        if (defaultOutputUID == info.uid)
            listing.defaultOutputID = device.id;
    }
    std::lock_guard lock(state.listingLock);
    state.lastListing = listing;
    return listing;
}

}  // namespace corvallet
