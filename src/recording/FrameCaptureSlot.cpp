/*
 * Keeps the waiting callbacks in one vector under a mutex and moves them out of it while locked.
 * They are run or destroyed only after the lock is released, so a callback may call into the slot
 * again. Storing appends at the end, which keeps the vector in order of age.
 */
#include "recording/FrameCaptureSlot.h"

#include "foundation/DeviceShares.h"
#include "platform/media/StillImageEncoder.h"

#include <algorithm>

namespace corvallet {

void FrameCaptureSlot::store(const QUuid& key, Callback callback, const QString& device, GivenWay givenWay)
{
    // Released outside the lock: one may hold the last reference to its owner.
    std::vector<Callback> previous;
    std::vector<GivenWay> putOut;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_callbacks.begin(); it != m_callbacks.end();) {
            if (it->key == key) {
                previous.push_back(std::move(it->callback));
                it = m_callbacks.erase(it);
            } else {
                ++it;
            }
        }
        // The key's old entry has already left, so re-arming a key when 64 wait puts out nobody. A
        // 65th key removes one entry first, and a null callback skips this and only removes its
        // own key.
        while (callback && int(m_callbacks.size()) >= kMostArmed) {
            const auto out = entryGivingWay(m_callbacks.begin(), m_callbacks.end(), device,
                                            [](const Armed& armed) { return armed.device; });
            previous.push_back(std::move(out->callback));
            if (out->givenWay)
                putOut.push_back(std::move(out->givenWay));
            m_callbacks.erase(out);
        }
        if (callback)
            m_callbacks.push_back(Armed{key, device, std::move(callback), std::move(givenWay)});
    }
    // Told after the lock is released: a notice that stores again would otherwise deadlock on the
    // non-recursive mutex.
    for (const GivenWay& told : putOut)
        told();
}

bool FrameCaptureSlot::isArmed() const
{
    std::lock_guard lock(m_mutex);
    return !m_callbacks.empty();
}

bool FrameCaptureSlot::isArmed(const QUuid& key) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_callbacks.cbegin(), m_callbacks.cend(), [&](const Armed& entry) { return entry.key == key; });
}

FrameCaptureSlot::Callback FrameCaptureSlot::take(const QUuid& key)
{
    std::lock_guard lock(m_mutex);
    // store() removes a key's old entry before adding the new one, so the first match is the only
    // one.
    const auto it =
        std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const Armed& entry) { return entry.key == key; });
    if (it == m_callbacks.end())
        return nullptr;
    Callback callback = std::move(it->callback);
    m_callbacks.erase(it);
    return callback;
}

void FrameCaptureSlot::clear()
{
    std::vector<Armed> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_callbacks);
    }
}

void FrameCaptureSlot::deliver(const VideoFrame& frame)
{
    std::vector<Armed> callbacks;
    {
        std::lock_guard lock(m_mutex);
        if (m_callbacks.empty())
            return;
        // One swap empties the slot, so a callback stored during the encode waits for the next
        // frame, and take() can no longer reach these. The frame is encoded once for all of them.
        callbacks.swap(m_callbacks);
    }
    const QByteArray jpeg = StillImageEncoder::jpegData(frame, kMaxHeight, kQuality);
    if (jpeg.isEmpty())
        return;
    for (const Armed& entry : callbacks)
        entry.callback(jpeg);
}

}  // namespace corvallet
