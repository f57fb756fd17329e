/*
 * Serves the stream to a client that calls in, in repeated passes. beginPass listens with a fresh
 * connection, accepted judges the outcome, and watch polls the client until it leaves, then starts
 * the next pass. The passes of one startListening share a generation; stop raises it, and each
 * later step of the loop checks it and gives up. m_connection is the current pass's connection,
 * and the frame path is ended only on its behalf.
 */
#include "streaming/SRTStreamingManager.h"

#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "streaming/StreamFramePath.h"
#include "platform/diagnostics/TracerGate.h"
#include "platform/media/SRTConnection.h"
#include "platform/net/NetworkInterfaces.h"

#include <QPointer>
#include <QTimer>

namespace corvallet {

namespace {

// The pause before listening again after an unusable accept keeps repeated ones from spinning; the
// watch interval bounds how late a departed client is noticed, about half a second.
constexpr int kReListenDelayMs = 300;
constexpr int kWatchIntervalMs = 500;

}  // namespace

SRTStreamingManager::SRTStreamingManager(QObject* parent)
    : QObject(parent), m_path(std::make_unique<StreamFramePath>()), m_factory(&makeSRTConnection), m_videoConfig(defaultVideoConfig())
{
    m_path->setSnapshot(m_videoConfig);
    m_path->setOnSoftwareEncoding(softwareEncodingLogger(logCategory()));
}

SRTStreamingManager::~SRTStreamingManager()
{
    // Nothing is emitted from here: the path, the connection and the busy mark are dealt with
    // directly, not through stop.
    ++m_generation;
    m_path->end();
    if (m_connection)
        m_connection->close();
    if (m_state == State::streaming)
        TracerGate::setBusy(TracerGate::Reason::srtStream, false);
}

// Differs from the shared defaults in one value: a key frame at least every second instead of
// every two.
RTMPVideoConfig SRTStreamingManager::defaultVideoConfig()
{
    RTMPVideoConfig config;
    config.keyframeInterval = 1;
    return config;
}

const QList<StreamProfileChoice>& SRTStreamingManager::profileChoices()
{
    static const QList<StreamProfileChoice> choices{
        {QStringLiteral("H.264 High"), RTMPVideoConfig::h264High()},
        {QStringLiteral("H.264 Baseline"), RTMPVideoConfig::h264Baseline31()},
    };
    return choices;
}

QString SRTStreamingManager::listenerAddress(int port)
{
    return QStringLiteral("srt://:") + QString::number(port) + QStringLiteral("?mode=listener");
}

QStringList SRTStreamingManager::localIPv4Addresses()
{
    QStringList addresses;
    for (const NetworkInterfaceOption& option : upIPv4AddressesInOrder())
        addresses.append(option.address);
    return addresses;
}

void SRTStreamingManager::startListening(int port)
{
    // A running listener keeps its port; changing it takes a stop first.
    if (m_state != State::idle)
        return;
    // One number for the whole listening session: re-listening after a client leaves reuses it, so
    // a single stop ends the loop wherever it stands.
    const quint64 generation = ++m_generation;
    setStreamError(std::nullopt);
    if (m_boundPort != port) {
        m_boundPort = port;
        emit boundPortChanged();
    }
    // Set before the pass begins, because beginPass may fail at once and must be able to return
    // the state to idle.
    setState(State::listening);
    beginPass(port, generation);
}

void SRTStreamingManager::beginPass(int port, quint64 generation)
{
    // A pass can be asked for by a delayed timer, and stop may have come in between.
    if (generation != m_generation)
        return;
    std::shared_ptr<SRTConnection> connection = m_factory ? m_factory() : nullptr;
    const QString address = listenerAddress(port);
    // The address is parsed back before use, so a port it does not accept ends in an error and the
    // idle state rather than in a listen call.
    if (!connection || !srtListenerPort(address)) {
        setStreamError(QStringLiteral("Could not build listener URL for port ") + QString::number(port));
        setState(State::idle);
        return;
    }
    m_connection = connection;
    // The path is tied to the connection before any client is there; publish follows in accepted.
    m_path->begin(connection, m_videoConfig);
    connection->setAudioSettings(streamAudioSettings());
    applog::info(logCategory(), QStringLiteral("Listening on port ") + QString::number(port));
    const QPointer<SRTStreamingManager> self(this);
    // The callback holds its own reference to the connection, so the connection outlives the wait
    // even if the manager drops it. With the manager gone, closing it falls to the callback.
    connection->listen(address, [self, connection, port, generation](std::optional<QString> error) {
        runOnMain([self, connection, port, generation, error] {
            if (self)
                self->accepted(connection, port, generation, error);
            else
                connection->close();
        });
    });
}

void SRTStreamingManager::accepted(const std::shared_ptr<SRTConnection>& connection, int port, quint64 generation,
                                   const std::optional<QString>& error)
{
    // An error from an older generation, such as a listen cut by stop, is not shown, but its
    // connection is still closed.
    if (error) {
        if (generation == m_generation) {
            setStreamError(error);
            applog::error(logCategory(), QStringLiteral("Listener failed: ") + *error, true);
            setState(State::idle);
        }
        closePass(connection);
        return;
    }
    // A client may get in just as stop is called; it is turned away without touching the state.
    if (generation != m_generation) {
        closePass(connection);
        return;
    }
    // The state stays at listening through the pause, so observers see no change while the next
    // pass is prepared.
    if (!connection->isConnected()) {
        applog::warn(logCategory(), QStringLiteral("accept() returned a socket that is not connected, re-listening"),
                     true);
        closePass(connection);
        const QPointer<SRTStreamingManager> self(this);
        QTimer::singleShot(kReListenDelayMs, this, [self, port, generation] {
            if (self)
                self->beginPass(port, generation);
        });
        return;
    }
    // Reached only by a connected client of the current generation. The polling starts last, once
    // the state says streaming.
    connection->publish();
    setState(State::streaming);
    applog::info(logCategory(), QStringLiteral("Client connected, streaming"));
    watch(connection, port, generation);
}

// Each round is a single-shot timer that sets up the next, so the loop ends by simply not calling
// itself again. The timer's callback carries the connection, keeping it alive between rounds.
void SRTStreamingManager::watch(const std::shared_ptr<SRTConnection>& connection, int port, quint64 generation)
{
    const QPointer<SRTStreamingManager> self(this);
    QTimer::singleShot(kWatchIntervalMs, this, [self, connection, port, generation] {
        if (!self)
            return;
        // After stop this round still arrives. closePass then finds m_connection empty or
        // replaced, leaves the frame path alone and closes this connection only, perhaps for a
        // second time.
        if (generation != self->m_generation) {
            self->closePass(connection);
            return;
        }
        if (connection->isConnected()) {
            self->watch(connection, port, generation);
            return;
        }
        applog::info(logCategory(), QStringLiteral("Client gone, re-listening"));
        self->m_lastClientDisconnectedAt = QDateTime::currentDateTime();
        emit self->lastClientDisconnectedAtChanged();
        // Back to listening, not idle, so the busy mark is cleared while startListening still
        // refuses a second listener.
        self->setState(State::listening);
        applog::info(logCategory(), QStringLiteral("Client disconnected, re-listening"));
        // The old pass must close first: it ends the frame path, which beginPass then ties to the
        // new connection. In the other order the new connection would already be the current one
        // and the path would not be ended in between.
        self->closePass(connection);
        self->beginPass(port, generation);
    });
}

void SRTStreamingManager::closePass(const std::shared_ptr<SRTConnection>& connection)
{
    if (!connection)
        return;
    // A newer pass's objects are never touched.
    if (m_connection == connection) {
        m_connection.reset();
        m_path->end();
    }
    // The callback's copy keeps the connection alive until its close is done, then gives up that
    // reference on the main thread.
    connection->close([keep = connection]() mutable { runOnMain([keep = std::move(keep)] {}); });
}

void SRTStreamingManager::stop()
{
    if (m_state == State::idle)
        return;
    // Raised before stateChanged goes out, so a slot that starts listening again gets a newer
    // number than the passes being ended.
    ++m_generation;
    setState(State::idle);
    m_path->end();
    if (auto connection = std::exchange(m_connection, nullptr))
        connection->close([keep = connection]() mutable { runOnMain([keep = std::move(keep)] {}); });
}

void SRTStreamingManager::setVideoConfig(const RTMPVideoConfig& config)
{
    const bool changed = !(config == m_videoConfig);
    m_videoConfig = config;
    // The path gets the settings while a client is served too; a later pass takes them from
    // m_videoConfig.
    m_path->setSnapshot(config);
    if (changed)
        emit videoConfigChanged();
}

void SRTStreamingManager::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    // No tool may stop this process' threads while a caller is served.
    TracerGate::setBusy(TracerGate::Reason::srtStream, state == State::streaming);
    emit stateChanged(state);
}

void SRTStreamingManager::setStreamError(const std::optional<QString>& error)
{
    if (m_streamError == error)
        return;
    m_streamError = error;
    emit streamErrorChanged();
}

void SRTStreamingManager::appendVideoFrame(const VideoFrame& frame, MediaTime time)
{
    m_path->appendVideoFrame(frame, time);
}

void SRTStreamingManager::appendAudio(const AudioBuffer& buffer)
{
    m_path->appendAudio(buffer);
}

void SRTStreamingManager::setRenderNodeFolder(const QString& folder)
{
    m_path->setRenderNodeFolder(folder);
}

}  // namespace corvallet
