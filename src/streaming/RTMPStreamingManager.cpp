/*
 * Runs one RTMP stream at a time: start opens a connection and ties it to the frame path,
 * finishStart takes the server's answer, and streamFailed or stop takes it all down. The client's
 * answers are brought to the main thread, where the state lives. Each carries the generation of
 * its start, so one that arrives after a stop or a newer start changes nothing.
 */
#include "streaming/RTMPStreamingManager.h"

#include "platform/diagnostics/TracerGate.h"
#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "streaming/StreamFramePath.h"
#include "platform/media/RTMPConnection.h"

#include <QPointer>

namespace corvallet {

namespace {

// Runs `work` on the main thread: at once when called there (a client that
// answers in the caller's turn), else queued behind what is there now.
void onMain(const QObject* context, std::function<void()> work)
{
    if (isMainThread())
        work();
    else
        runOnMain(context, std::move(work));
}

}  // namespace

RTMPStreamingManager::RTMPStreamingManager(QObject* parent) : QObject(parent), m_path(std::make_unique<StreamFramePath>()), m_factory(&makeRTMPConnection)
{
    // Gives the frame path the default settings at once, before any start or settings change.
    m_path->setSnapshot(m_videoConfig);
    m_path->setOnSoftwareEncoding(softwareEncodingLogger(logCategory()));
    m_path->setOnSettingsRefused([] {
        applog::warn(logCategory(),
                     QStringLiteral("The RTMP stream keeps part of its video settings: HEVC goes out as H.264 "
                                    "over RTMP, and other changes wait for the next stream"));
    });
}

RTMPStreamingManager::~RTMPStreamingManager()
{
    // The path ends before the connection closes, so that no more frames are handed to a closing
    // client.
    m_path->end();
    if (m_connection)
        m_connection->close();
    // Clears the busy mark directly instead of through setStreaming, which would also emit a
    // signal from an object being destroyed.
    if (m_isStreaming)
        TracerGate::setBusy(TracerGate::Reason::stream, false);
}

const QList<StreamProfileChoice>& RTMPStreamingManager::profileChoices()
{
    static const QList<StreamProfileChoice> choices{
        {QStringLiteral("H.264 High"), RTMPVideoConfig::h264High()},
        {QStringLiteral("H.264 Baseline"), RTMPVideoConfig::h264Baseline31()},
        {QStringLiteral("HEVC Main"), RTMPVideoConfig::hevcMain()},
    };
    return choices;
}

void RTMPStreamingManager::start(const QString& url, const QString& key)
{
    // Two flags are needed: m_isStreaming stays false until the server has answered, and
    // m_starting covers that wait.
    if (m_isStreaming || m_starting)
        return;
    // Clears the last attempt's error, so an error seen from here on belongs to this start.
    setStreamError(std::nullopt);
    std::shared_ptr<RTMPConnection> connection = m_factory ? m_factory() : nullptr;
    if (!connection) {
        setStreamError(QStringLiteral("RTMP publishing is not available on this computer."));
        return;
    }
    m_starting = true;
    // The callbacks below keep this number by value and are compared with m_generation when they
    // reach the main thread.
    const quint64 generation = ++m_generation;
    m_connection = connection;
    m_path->begin(connection, m_videoConfig);
    connection->setAudioSettings(streamAudioSettings());
    const QPointer<RTMPStreamingManager> self(this);
    // Installed before publish, so a failure during the connection attempt is reported too. The
    // manager may be gone by the time the queued work runs, hence the guarded pointer.
    connection->setOnFailure([self, generation](const QString& reason) {
        runOnMain([self, generation, reason] {
            if (self)
                self->streamFailed(generation, reason);
        });
    });
    connection->publish(url, key, [self, generation](std::optional<QString> error) {
        onMain(self, [self, generation, error] {
            if (self)
                self->finishStart(generation, error);
        });
    });
}

void RTMPStreamingManager::finishStart(quint64 generation, const std::optional<QString>& error)
{
    // After stop or streamFailed the number has moved on, and this answer must not revive a stream
    // already taken down.
    if (generation != m_generation)
        return;
    m_starting = false;
    if (!error) {
        setStreaming(true);
        return;
    }
    m_path->end();
    // The member is emptied before the close, which also makes streamFailed ignore a later failure
    // from this connection, as the generation has not changed here.
    closeConnection(std::exchange(m_connection, nullptr));
    setStreamError(error);
}

void RTMPStreamingManager::streamFailed(quint64 generation, const QString& reason)
{
    // The connection test covers a start that finishStart has already turned down under the same
    // generation.
    if (generation != m_generation || !m_connection)
        return;
    // The server or the network dropped the stream: nothing leaves any more,
    // so the stream ends rather than showing live.
    ++m_generation;
    m_starting = false;
    m_path->end();
    closeConnection(std::exchange(m_connection, nullptr));
    setStreaming(false);
    setStreamError(reason);
    applog::error(logCategory(), QStringLiteral("The RTMP stream ended: ") + reason);
}

void RTMPStreamingManager::stop()
{
    // Raised first, so a publish answer or failure already queued finds itself stale. Calling stop
    // with nothing running is harmless: the setters and closeConnection return early.
    ++m_generation;
    m_starting = false;
    m_path->end();
    setStreaming(false);
    closeConnection(std::exchange(m_connection, nullptr));
}

void RTMPStreamingManager::setVideoConfig(const RTMPVideoConfig& config)
{
    const bool changed = !(config == m_videoConfig);
    m_videoConfig = config;
    // Passed on even when nothing changed; just the signal depends on a difference. A start reads
    // m_videoConfig, so settings made while idle apply to the next stream.
    m_path->setSnapshot(config);
    if (changed)
        emit videoConfigChanged();
}

void RTMPStreamingManager::closeConnection(std::shared_ptr<RTMPConnection> connection)
{
    if (!connection)
        return;
    // The client closes on its own thread; the last reference goes on the
    // main thread once it has.
    RTMPConnection* raw = connection.get();
    // The raw pointer is taken first because the capture moves the shared one away. The callback
    // then holds the reference until the close is done and passes it to the main thread to be
    // released there.
    raw->close([keep = std::move(connection)]() mutable { runOnMain([keep = std::move(keep)] {}); });
}

void RTMPStreamingManager::setStreaming(bool streaming)
{
    // Repeated calls with the same value neither touch the gate nor emit, so stop and streamFailed
    // may call this in any state.
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    // No tool may stop this process' threads while a stream runs.
    TracerGate::setBusy(TracerGate::Reason::stream, streaming);
    emit isStreamingChanged(streaming);
}

void RTMPStreamingManager::setStreamError(const std::optional<QString>& error)
{
    if (m_streamError == error)
        return;
    m_streamError = error;
    emit streamErrorChanged();
}

void RTMPStreamingManager::appendVideoFrame(const VideoFrame& frame, MediaTime time)
{
    m_path->appendVideoFrame(frame, time);
}

void RTMPStreamingManager::appendAudio(const AudioBuffer& buffer)
{
    m_path->appendAudio(buffer);
}

void RTMPStreamingManager::setRenderNodeFolder(const QString& folder)
{
    m_path->setRenderNodeFolder(folder);
}

}  // namespace corvallet
