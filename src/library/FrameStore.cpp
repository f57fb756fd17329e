/*
 * Keeps hover frames in one bounded cache, where each access, size() included, holds the same
 * mutex for the whole call. frame() and insert() both build their key through key(), so they
 * always agree on it.
 */
#include "library/FrameStore.h"

namespace corvallet {

FrameStore::FrameStore(int limit) : m_frames(limit) {}

FrameStore& FrameStore::shared()
{
    static FrameStore instance;
    return instance;
}

QString FrameStore::key(const QString& moviePath, int bucket)
{
    // Bucket 12 of "/a/b.mov" becomes "/a/b.mov#12". The number holds no '#', so two different
    // pairs cannot share a key even when a path contains one.
    return moviePath + QLatin1Char('#') + QString::number(bucket);
}

std::optional<QImage> FrameStore::frame(const QString& moviePath, int bucket)
{
    std::lock_guard lock(m_mutex);
    return m_frames.get(key(moviePath, bucket));
}

void FrameStore::insert(const QString& moviePath, int bucket, const QImage& image)
{
    std::lock_guard lock(m_mutex);
    m_frames.set(key(moviePath, bucket), image);
}

qsizetype FrameStore::size() const
{
    std::lock_guard lock(m_mutex);
    return m_frames.size();
}

void FrameStore::clear()
{
    std::lock_guard lock(m_mutex);
    m_frames.clear();
}

}  // namespace corvallet
