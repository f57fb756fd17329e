#include "recording/FrameCaptureSlot.h"

#include "platform/media/StillImageEncoder.h"

#include <algorithm>

namespace corvallet {

void FrameCaptureSlot::store(const QUuid& key, Callback callback)
{
    // Released outside the lock: one may hold the last reference to its owner.
    std::vector<Callback> previous;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_callbacks.begin(); it != m_callbacks.end();) {
            if (it->first == key) {
                previous.push_back(std::move(it->second));
                it = m_callbacks.erase(it);
            } else {
                ++it;
            }
        }
        while (int(m_callbacks.size()) >= kMostArmed) {
            previous.push_back(std::move(m_callbacks.front().second));
            m_callbacks.erase(m_callbacks.begin());
        }
        if (callback)
            m_callbacks.emplace_back(key, std::move(callback));
    }
}

bool FrameCaptureSlot::isArmed() const
{
    std::lock_guard lock(m_mutex);
    return !m_callbacks.empty();
}

bool FrameCaptureSlot::isArmed(const QUuid& key) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_callbacks.cbegin(), m_callbacks.cend(), [&](const auto& entry) { return entry.first == key; });
}

FrameCaptureSlot::Callback FrameCaptureSlot::take(const QUuid& key)
{
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const auto& entry) { return entry.first == key; });
    if (it == m_callbacks.end())
        return nullptr;
    Callback callback = std::move(it->second);
    m_callbacks.erase(it);
    return callback;
}

void FrameCaptureSlot::clear()
{
    std::vector<std::pair<QUuid, Callback>> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_callbacks);
    }
}

void FrameCaptureSlot::deliver(const VideoFrame& frame)
{
    std::vector<std::pair<QUuid, Callback>> callbacks;
    {
        std::lock_guard lock(m_mutex);
        if (m_callbacks.empty())
            return;
        callbacks.swap(m_callbacks);
    }
    const QByteArray jpeg = StillImageEncoder::jpegData(frame, kMaxHeight, kQuality);
    if (jpeg.isEmpty())
        return;
    for (const auto& entry : callbacks)
        entry.second(jpeg);
}

}  // namespace corvallet
