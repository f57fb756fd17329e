#pragma once

#include "streaming/RTMPVideoConfig.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SRTConnection;
class StreamFramePath;

// Serves the programme picture and the primary audio input as an SRT stream
// (MPEG-TS over SRT) to one caller at a time, typically a lighting console.
// This computer is the SRT listener: each pass listens for one caller,
// streams to it and, once it has gone, listens again, until stop. One
// instance for the life of the process (AppManagers); the SRT settings tab
// starts and stops it. Every step is logged under "SRT".
//
// The passes run on the main thread as callbacks of the client, which
// listens, accepts and sends on its own thread; a generation number raised
// by every start and stop makes a superseded pass end without touching the
// manager. The frame and audio entry points run on the recording engine's
// threads and never wait.
class SRTStreamingManager : public QObject {
    Q_OBJECT

public:
    enum class State { idle, listening, streaming };
    Q_ENUM(State)

    using ConnectionFactory = std::function<std::shared_ptr<SRTConnection>()>;

    static constexpr int kDefaultPort = 9710;

    explicit SRTStreamingManager(QObject* parent = nullptr);
    ~SRTStreamingManager() override;

    void setConnectionFactory(ConnectionFactory factory) { m_factory = std::move(factory); }

    State state() const { return m_state; }
    const std::optional<QString>& streamError() const { return m_streamError; }
    const std::optional<QDateTime>& lastClientDisconnectedAt() const { return m_lastClientDisconnectedAt; }
    int boundPort() const { return m_boundPort; }
    const RTMPVideoConfig& videoConfig() const { return m_videoConfig; }

    // Nothing unless idle; otherwise listening on `port` when it returns.
    void startListening(int port);
    // Nothing when idle; otherwise idle, and the frame path stopped, when it
    // returns.
    void stop();
    void setVideoConfig(const RTMPVideoConfig& config);

    void appendVideoFrame(const VideoFrame& frame, MediaTime time);
    void appendAudio(const AudioBuffer& buffer);

    const StreamFramePath& framePath() const { return *m_path; }
    // Where streams look for VA-API render nodes ("/dev/dri"; tests point
    // it at a folder of their own).
    void setRenderNodeFolder(const QString& folder);

    // The numeric IPv4 addresses of the interfaces that are up and not
    // loopback, in the system's order, duplicates kept. Any thread.
    static QStringList localIPv4Addresses();
    static const QList<StreamProfileChoice>& profileChoices();
    static RTMPVideoConfig defaultVideoConfig();
    static QString listenerAddress(int port);
    static QString logCategory() { return QStringLiteral("SRT"); }

signals:
    void stateChanged(corvallet::SRTStreamingManager::State state);
    void streamErrorChanged();
    void lastClientDisconnectedAtChanged();
    void boundPortChanged();
    void videoConfigChanged();

private:
    void beginPass(int port, quint64 generation);
    void accepted(const std::shared_ptr<SRTConnection>& connection, int port, quint64 generation,
                  const std::optional<QString>& error);
    void watch(const std::shared_ptr<SRTConnection>& connection, int port, quint64 generation);
    void closePass(const std::shared_ptr<SRTConnection>& connection);
    void setState(State state);
    void setStreamError(const std::optional<QString>& error);

    std::unique_ptr<StreamFramePath> m_path;
    ConnectionFactory m_factory;
    std::shared_ptr<SRTConnection> m_connection;
    State m_state = State::idle;
    std::optional<QString> m_streamError;
    std::optional<QDateTime> m_lastClientDisconnectedAt;
    int m_boundPort = kDefaultPort;
    RTMPVideoConfig m_videoConfig;
    quint64 m_generation = 0;
};

}  // namespace corvallet
