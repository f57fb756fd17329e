/*
 * Guards one map with one lock, held for the whole of each call; readers get copies, so a picture
 * handed out stays valid after a later store or clear.
 */
#include "video/PiPFrameStore.h"

namespace corvallet {

PiPFrameStore& PiPFrameStore::shared()
{
    static PiPFrameStore store;
    return store;
}

void PiPFrameStore::store(const QString& key, const QImage& image)
{
    std::lock_guard guard(m_lock);
    m_frames.insert(key, image);
}

std::optional<QImage> PiPFrameStore::image(const QString& key) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_frames.constFind(key);
    if (found == m_frames.cend())
        return std::nullopt;
    return *found;
}

QHash<QString, QImage> PiPFrameStore::frames() const
{
    std::lock_guard guard(m_lock);
    // Qt containers share data until one side writes, so this consistent snapshot is cheap to
    // take.
    return m_frames;
}

void PiPFrameStore::retainOnly(const std::set<QString>& keys)
{
    std::lock_guard guard(m_lock);
    m_frames.removeIf([&keys](const auto& entry) { return keys.count(entry.key()) == 0; });
}

void PiPFrameStore::clear()
{
    std::lock_guard guard(m_lock);
    m_frames.clear();
}

}  // namespace corvallet
