/*
 * Passes the captured buffers of one chosen device on to the server behind a shared entry and
 * drops the rest.
 */
#include "app/links/ShowAudioTap.h"

namespace corvallet {

void ShowAudioTap::setServer(std::shared_ptr<CorvalletLiveServer::FrameEntry> entry)
{
    std::lock_guard lock(m_mutex);
    m_entry = std::move(entry);
}

void ShowAudioTap::setDeviceUID(const QString& uid)
{
    std::lock_guard lock(m_mutex);
    m_uid = uid;
}

QString ShowAudioTap::deviceUID() const
{
    std::lock_guard lock(m_mutex);
    return m_uid;
}

void ShowAudioTap::deliver(const std::vector<std::vector<float>>& channels, double sampleRate, const QString& uid) const
{
    // Copied out so that m_mutex is released before the entry's own lock is taken: the setters
    // need not wait for a feed in progress.
    std::shared_ptr<CorvalletLiveServer::FrameEntry> entry;
    {
        std::lock_guard lock(m_mutex);
        if (uid.isEmpty() || uid != m_uid)
            return;
        entry = m_entry;
    }
    if (!entry)
        return;
    // Held across the check and the feed, so whoever clears the server under this lock waits for
    // the buffer.
    std::lock_guard lock(entry->mutex);
    if (!entry->server || !entry->server->hasShowAudioListeners())
        return;
    QList<QList<float>> copy;
    copy.reserve(qsizetype(channels.size()));
    for (const std::vector<float>& channel : channels)
        copy.append(QList<float>(channel.begin(), channel.end()));
    entry->server->feedShowAudio(copy, sampleRate);
}

}  // namespace corvallet
