#pragma once

#include "platform/media/LiveStream.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// The RTMP publishing client: one connection and the stream published on it
// (FFmpeg's RTMP output with an FLV muxer). The stream key goes to the
// server as the stream name, never inside the URL (FFmpeg logs URLs); an
// "rtmps" server is verified against the system's certificate authorities.
class RTMPConnection : public LiveStreamSink {
public:
    // The limit on connecting and publishing.
    static constexpr int kConnectTimeoutSeconds = 15;
    // A published stream whose bytes stop leaving for this long is stalled:
    // it fails as a dropped one does.
    static constexpr int kStallSeconds = 4;
    // The connection's send buffer: small enough that a server that stops
    // reading holds up the writes within a few seconds of stream, large
    // enough for a stream of tens of megabits over a long round trip.
    static constexpr int kSendBufferBytes = 512 * 1024;

    // Connects to `url` and publishes under `streamName` as live; `done`
    // runs once, on the client's thread, with none once the server accepted
    // the stream, or the reason.
    virtual void publish(const QString& url, const QString& streamName,
                         std::function<void(std::optional<QString> error)> done) = 0;
    // Called once, on the client's thread, when a write of the published
    // stream fails (the server or the network dropped it, or it stalled).
    virtual void setOnFailure(std::function<void(const QString& reason)> onFailure) = 0;
    // Ends the stream and the connection (a publish still under way is cut
    // at once); `done` runs on the client's thread once both are closed.
    virtual void close(std::function<void()> done = {}) = 0;
};

std::shared_ptr<RTMPConnection> makeRTMPConnection();

}  // namespace corvallet
