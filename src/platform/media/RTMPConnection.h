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

    // Connects to `url` and publishes under `streamName` as live; `done`
    // runs once, on the client's thread, with none once the server accepted
    // the stream, or the reason.
    virtual void publish(const QString& url, const QString& streamName,
                         std::function<void(std::optional<QString> error)> done) = 0;
    // Called once, on the client's thread, when a write of the published
    // stream fails (the server or the network dropped it).
    virtual void setOnFailure(std::function<void(const QString& reason)> onFailure) = 0;
    // Ends the stream and the connection (a publish still under way is cut
    // at once); `done` runs on the client's thread once both are closed.
    virtual void close(std::function<void()> done = {}) = 0;
};

std::shared_ptr<RTMPConnection> makeRTMPConnection();

}  // namespace corvallet
