/*
 * Keeps a lazily made call queue per device UID and hands streams to it to be stopped and dropped
 * there, so the caller doesn't wait.
 */
#include "platform/audio/OutputCallsByDevice.h"

#include "platform/audio/AudioOutputStream.h"
#include "platform/media/SoundServerCalls.h"

#include <utility>

namespace corvallet {

OutputCallsByDevice::OutputCallsByDevice() = default;

OutputCallsByDevice::~OutputCallsByDevice() = default;

SoundServerCalls& OutputCallsByDevice::of(const QString& deviceUID)
{
    // An unseen UID gets a null entry here, filled in place through the reference.
    std::unique_ptr<SoundServerCalls>& calls = m_calls[deviceUID];
    if (!calls)
        calls = std::make_unique<SoundServerCalls>();
    return *calls;
}

void OutputCallsByDevice::release(const QString& deviceUID, std::shared_ptr<AudioOutputStream> stream)
{
    of(deviceUID).post([stream = std::move(stream)]() mutable {
        stream->stop();
        // Drops the call's hold only after the stop; if it is the last, the stream closes here.
        stream.reset();
    });
}

void OutputCallsByDevice::releaseUnowned(std::shared_ptr<AudioOutputStream> stream)
{
    if (!stream)
        return;
    // The temporary queue goes at the end of this statement; the posted call owns the stream
    // itself.
    SoundServerCalls().post([stream = std::move(stream)]() mutable {
        stream->stop();
        stream.reset();
    });
}

bool OutputCallsByDevice::idle() const
{
    // True with no queues yet; of() leaves no entry null.
    for (const auto& [uid, calls] : m_calls)
        if (!calls->idle())
            return false;
    return true;
}

void OutputCallsByDevice::clear()
{
    m_calls.clear();
}

}  // namespace corvallet
