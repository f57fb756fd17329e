#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// Publishes the programme picture and the primary audio input to an RTMP
// server under a stream key. One instance for the life of the process, built
// by AppManagers; the RTMP settings tab starts and stops it, the live screen,
// the rack panel and the connectivity strip observe `isStreaming`.
//
// The publishing client itself (encoding, packaging, the RTMP protocol) sits
// behind `Publisher`: start hands it the URL and the key and learns whether
// the server accepted the stream; `isStreaming` follows that answer. Without
// a publisher installed a start fails with streamError "RTMP publishing is
// not available on this computer." and nothing is published.
//
// The stream key is only handed to the publisher: never stored, logged or
// published here. Main thread.
class RTMPStreamingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(std::optional<QString> streamError READ streamError NOTIFY streamErrorChanged)

public:
    // The publishing client. `publish` runs on the main thread and calls
    // `done` there exactly once, with none when the server accepted the
    // stream or the error's description; `close` ends a published stream.
    struct Publisher {
        std::function<void(const QString& url, const QString& key,
                           std::function<void(std::optional<QString> error)> done)>
            publish;
        std::function<void()> close;
    };

    explicit RTMPStreamingManager(QObject* parent = nullptr);
    ~RTMPStreamingManager() override;

    void setPublisher(Publisher publisher) { m_publisher = std::move(publisher); }

    bool isStreaming() const { return m_isStreaming; }
    const std::optional<QString>& streamError() const { return m_streamError; }

    // Starts publishing (nothing while already streaming or starting); the
    // outcome lands in isStreaming and streamError.
    void start(const QString& url, const QString& key);
    // Ends publishing at once: isStreaming is false before this returns; a
    // start still waiting for the server is dropped when it answers.
    void stop();

    static QString unavailableText() { return QStringLiteral("RTMP publishing is not available on this computer."); }

signals:
    void isStreamingChanged(bool streaming);
    void streamErrorChanged();

private:
    void setStreaming(bool streaming);
    void setStreamError(const std::optional<QString>& error);

    Publisher m_publisher;
    bool m_isStreaming = false;
    std::optional<QString> m_streamError;
    // Each start gets a number; an answer for an older one is stale.
    quint64 m_startGeneration = 0;
    bool m_starting = false;
};

}  // namespace corvallet
