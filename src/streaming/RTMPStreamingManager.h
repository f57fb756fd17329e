#pragma once

#include "streaming/RTMPVideoConfig.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class RTMPConnection;
class StreamFramePath;

// Publishes the programme picture and the primary audio input to an RTMP
// server under a stream key. One instance for the life of the process, built
// by AppManagers; the RTMP settings tab starts and stops it and edits its
// video settings, the live screen, the rack panel and the connectivity strip
// observe `isStreaming`.
//
// The publishing client (FFmpeg's RTMP output by default) sits behind a
// connection factory that tests replace. The frame and audio entry points run
// on the recording engine's threads and never wait: the client encodes and
// sends on its own thread. A write that fails once the stream runs (the
// server or the network dropped it) ends the stream with its reason in
// streamError.
//
// The stream key is only handed to the client's publish: never stored,
// logged or published here. Main thread except the entry points.
class RTMPStreamingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(std::optional<QString> streamError READ streamError NOTIFY streamErrorChanged)

public:
    using ConnectionFactory = std::function<std::shared_ptr<RTMPConnection>()>;

    explicit RTMPStreamingManager(QObject* parent = nullptr);
    ~RTMPStreamingManager() override;

    void setConnectionFactory(ConnectionFactory factory) { m_factory = std::move(factory); }

    bool isStreaming() const { return m_isStreaming; }
    // A start is under way (connecting or publishing).
    bool isStarting() const { return m_starting; }
    const std::optional<QString>& streamError() const { return m_streamError; }
    const RTMPVideoConfig& videoConfig() const { return m_videoConfig; }

    // Starts publishing (nothing while already streaming or starting); the
    // outcome lands in isStreaming and streamError.
    void start(const QString& url, const QString& key);
    // Ends publishing at once: isStreaming is false and the frame path stops
    // before this returns; a start still waiting for the server is cut.
    void stop();
    void setVideoConfig(const RTMPVideoConfig& config);

    // The recording engine's video thread.
    void appendVideoFrame(const VideoFrame& frame, MediaTime time);
    // The recording engine's audio thread.
    void appendAudio(const AudioBuffer& buffer);

    const StreamFramePath& framePath() const { return *m_path; }
    // Where streams look for VA-API render nodes ("/dev/dri"; tests point
    // it at a folder of their own).
    void setRenderNodeFolder(const QString& folder);
    bool hasConnection() const { return m_connection != nullptr; }

    static const QList<StreamProfileChoice>& profileChoices();
    static RTMPVideoConfig defaultVideoConfig() { return RTMPVideoConfig{}; }
    static QString logCategory() { return QStringLiteral("RTMP"); }

signals:
    void isStreamingChanged(bool streaming);
    void streamErrorChanged();
    void videoConfigChanged();

private:
    void finishStart(quint64 generation, const std::optional<QString>& error);
    void streamFailed(quint64 generation, const QString& reason);
    void closeConnection(std::shared_ptr<RTMPConnection> connection);
    void setStreaming(bool streaming);
    void setStreamError(const std::optional<QString>& error);

    std::unique_ptr<StreamFramePath> m_path;
    ConnectionFactory m_factory;
    std::shared_ptr<RTMPConnection> m_connection;
    RTMPVideoConfig m_videoConfig;
    bool m_isStreaming = false;
    bool m_starting = false;
    std::optional<QString> m_streamError;
    // Each start and stop raises it; an answer for an older one is stale.
    quint64 m_generation = 0;
};

}  // namespace corvallet
