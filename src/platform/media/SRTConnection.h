#pragma once

#include "platform/media/LiveStream.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// The SRT streaming client: libsrt listens and accepts one caller, FFmpeg's
// MPEG-TS muxer packages the stream for it. The listening socket closes once
// the caller is in, so a second caller is refused rather than kept waiting.
class SRTConnection : public LiveStreamSink {
public:
    // Listens at `address` ("srt://:<port>?mode=listener") and completes
    // once one caller was accepted; `accepted` runs once, on the client's
    // thread, with none or the reason it could not listen.
    virtual void listen(const QString& address, std::function<void(std::optional<QString> error)> accepted) = 0;
    // Whether the accepted caller is still connected. Any thread.
    virtual bool isConnected() const = 0;
    // Starts sending to the caller, on a key frame.
    virtual void publish() = 0;
    // Ends the stream, the caller's socket and a listen still waiting;
    // `done` runs on the client's thread once closed.
    virtual void close(std::function<void()> done = {}) = 0;
};

std::shared_ptr<SRTConnection> makeSRTConnection();

// The port of a listener address; none when it is not one.
std::optional<int> srtListenerPort(const QString& address);

}  // namespace corvallet
