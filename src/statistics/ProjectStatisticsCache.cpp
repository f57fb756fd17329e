/*
 * Keeps, under one mutex, a list of results per path, with one entry for each state of the file
 * that was stored. lookup returns a copy, so the caller's value stays its own after the lock is
 * released.
 */
#include "statistics/ProjectStatisticsCache.h"

namespace corvallet {

ProjectStatisticsCache& ProjectStatisticsCache::shared()
{
    static ProjectStatisticsCache cache;
    return cache;
}

std::optional<ProjectStatisticsCache::Cached> ProjectStatisticsCache::lookup(const Key& key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_items.constFind(key.path);
    if (found == m_items.cend())
        return std::nullopt;
    for (const auto& [stored, value] : *found)
        if (stored == key)
            return value;
    return std::nullopt;
}

void ProjectStatisticsCache::store(const Key& key, const Cached& value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Creates an empty list on a path's first store; an equal key is overwritten below, so keys
    // stay unique in the list.
    QList<QPair<Key, Cached>>& list = m_items[key.path];
    for (auto& entry : list) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    list.append({key, value});
}

int ProjectStatisticsCache::count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    // Two states of one movie count as two.
    for (const auto& list : m_items)
        n += int(list.size());
    return n;
}

void ProjectStatisticsCache::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
}

}  // namespace corvallet
