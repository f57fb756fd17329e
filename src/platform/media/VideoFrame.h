#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>
#include <memory>
#include <optional>

struct AVFrame;

namespace corvallet {

// A picture: the pixel buffer that carries video between threads. Copies share
// one reference-counted AVFrame; writing through mutableData() first gives this
// copy pixels of its own when others still share them, so a frame handed to a
// tap or a recorder never changes under it.
class VideoFrame {
public:
    enum class PixelFormat { bgra, yuv420p, nv12, uyvy422, other };

    VideoFrame() = default;
    // A frame with uninitialised pixels; null when the size is not positive or
    // memory runs out.
    static VideoFrame allocate(PixelFormat format, int width, int height);
    // Takes a new reference to `frame` (platform code only); null for null.
    static VideoFrame fromAVFrame(const AVFrame* frame);
    // Pictures made by allocate() or deepCopy() (not a pool's) alive in the
    // process now (while a copy of the frame lives), and their bytes.
    static std::int64_t ownPicturesInProcess();
    static std::int64_t ownPictureBytesInProcess();

    bool isNull() const { return m_d == nullptr; }
    int width() const;
    int height() const;
    PixelFormat pixelFormat() const;
    int planeCount() const;
    // Rows of plane `plane` (chroma planes of 4:2:0 formats have half as many).
    int planeHeight(int plane) const;
    int bytesPerLine(int plane) const;
    // The bytes of all its planes (0 for a null frame).
    std::int64_t byteCount() const;
    const std::uint8_t* constData(int plane) const;
    std::uint8_t* mutableData(int plane);

    MediaTime presentationTime() const;
    void setPresentationTime(MediaTime time);

    // The field-count attachment: 1 progressive, 2 interlaced, none when the
    // source did not say.
    std::optional<int> fieldCount() const;
    void setFieldCount(std::optional<int> count);

    // Pixels, attachments and time of its own.
    VideoFrame deepCopy() const;
    // A copy sharing these pixels that keeps `claim` alive for as long as it,
    // or a copy made of it, lives (a consumer's place in a pool's share:
    // VideoFramePool::Share); null for a null frame.
    VideoFrame claimedBy(std::shared_ptr<const void> claim) const;

    // The underlying frame, for platform code (encoders, scalers).
    const AVFrame* avFrame() const;

private:
    struct Data;

    // A record of this copy's own (time, field count) sharing the pixels;
    // false for a null frame or when the pixels cannot be shared.
    bool ownRecord();
    void detach();
    std::shared_ptr<Data> m_d;
};

}  // namespace corvallet
