#include "streaming/RTMPStreamingManager.h"

#include <QPointer>

namespace corvallet {

RTMPStreamingManager::RTMPStreamingManager(QObject* parent) : QObject(parent) {}

RTMPStreamingManager::~RTMPStreamingManager()
{
    if (m_isStreaming && m_publisher.close)
        m_publisher.close();
}

void RTMPStreamingManager::start(const QString& url, const QString& key)
{
    if (m_isStreaming || m_starting)
        return;
    setStreamError(std::nullopt);
    if (!m_publisher.publish) {
        setStreamError(unavailableText());
        return;
    }
    m_starting = true;
    const quint64 generation = ++m_startGeneration;
    const QPointer<RTMPStreamingManager> self(this);
    m_publisher.publish(url, key, [self, generation](std::optional<QString> error) {
        if (!self || generation != self->m_startGeneration)
            return;
        self->m_starting = false;
        if (error) {
            self->setStreamError(error);
            return;
        }
        self->setStreaming(true);
    });
}

void RTMPStreamingManager::stop()
{
    // An answer to a start still under way is stale from here on.
    ++m_startGeneration;
    const bool wasStarting = m_starting;
    m_starting = false;
    if (!m_isStreaming) {
        if (wasStarting && m_publisher.close)
            m_publisher.close();
        return;
    }
    setStreaming(false);
    if (m_publisher.close)
        m_publisher.close();
}

void RTMPStreamingManager::setStreaming(bool streaming)
{
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    emit isStreamingChanged(streaming);
}

void RTMPStreamingManager::setStreamError(const std::optional<QString>& error)
{
    if (m_streamError == error)
        return;
    m_streamError = error;
    emit streamErrorChanged();
}

}  // namespace corvallet
