#pragma once

#include "platform/media/VideoFrame.h"

#include <QSize>

#include <atomic>
#include <memory>
#include <optional>

namespace corvallet {

class PixelTransferSession;
class VideoFramePool;

// A streaming manager's converter of programme frames into pooled NV12
// (bi-planar 4:2:0, full range) encoder buffers: one pool of at least six
// buffers per frame size and one transfer session per stream, reused frame
// after frame. convert runs on the frame thread; reset on the main thread
// never waits for it: the session and the pool are dropped at the next
// conversion, and read as gone from the moment of the reset.
class StreamFrameConverter {
public:
    StreamFrameConverter();
    ~StreamFrameConverter();

    // None when the pool, a pool buffer, the session or the transfer fails
    // (the caller then sends the source frame unchanged).
    std::optional<VideoFrame> convert(const VideoFrame& source);
    void reset();

    bool hasTransferSession() const;
    // The frame size the pool was made for; empty without a pool.
    QSize poolSize() const;
    // How many pools and sessions were made since construction (tests).
    int poolsCreated() const { return m_poolsCreated.load(); }
    int sessionsCreated() const { return m_sessionsCreated.load(); }

    static constexpr int kMinimumBufferCount = 6;

private:
    std::unique_ptr<PixelTransferSession> m_session;
    std::unique_ptr<VideoFramePool> m_pool;
    std::atomic<int> m_poolWidth{0};
    std::atomic<int> m_poolHeight{0};
    std::atomic<bool> m_hasSession{false};
    std::atomic<bool> m_resetPending{false};
    std::atomic<int> m_poolsCreated{0};
    std::atomic<int> m_sessionsCreated{0};
};

}  // namespace corvallet
