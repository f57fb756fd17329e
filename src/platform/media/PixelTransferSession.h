#pragma once

#include "platform/media/VideoFrame.h"

struct SwsContext;

namespace corvallet {

// Copies one picture into another of any size and pixel format (swscale,
// BT.709, full range into NV12): the stand-in for the system's pixel
// transfer session. One session is kept per stream and reused per frame.
// Not thread-safe: one thread at a time.
class PixelTransferSession {
public:
    PixelTransferSession();
    ~PixelTransferSession();
    PixelTransferSession(const PixelTransferSession&) = delete;
    PixelTransferSession& operator=(const PixelTransferSession&) = delete;

    // False when the formats cannot be converted.
    bool transfer(const VideoFrame& source, VideoFrame& destination);

private:
    ::SwsContext* m_context = nullptr;
};

}  // namespace corvallet
