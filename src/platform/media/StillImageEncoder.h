#pragma once

#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QImage>

#include <memory>
#include <vector>

namespace corvallet {

// Turns a video frame into a still picture: converted to 8-bit RGB (BT.709
// for untagged YUV), scaled down uniformly when taller than the limit, and
// encoded as JPEG or PNG. Safe on any thread.
class StillImageEncoder {
public:
    // How a picture taller than the limit is scaled down: `sharp` (bicubic)
    // for stills a person keeps; `averaged` (the mean of the pixels each one
    // covers) for a live view drawing every picture of a source, in about a
    // tenth of the time (1080p BGRA to 540 lines: 24 ms a picture bicubic,
    // 2 ms averaged; a camera's BGRA is averaged without libswscale).
    enum class Downscale { sharp, averaged };
    // 0 means no height limit. Null image when the frame cannot be converted.
    static QImage toImage(const VideoFrame& frame, int maxHeight = 0, Downscale downscale = Downscale::sharp);
    // `quality` 0...1. Empty bytes when the frame cannot be converted or encoded.
    static QByteArray jpegData(const VideoFrame& frame, int maxHeight, double quality);
    // A picture already converted (a movie's still frame).
    static QByteArray jpegData(const QImage& image, double quality);
    static QByteArray pngData(const VideoFrame& frame, int maxHeight = 0);
};

// The pictures of one stream (a live view's source) converted as toImage
// converts them, keeping what the next picture needs: the scaler, made again
// only when the source's size, format or colours or the target change, and
// the pictures' memory, used again once every image made in it has gone (the
// view holds one while the next is converted). A steady stream allocates
// nothing per picture. One picture at a time; any thread.
class StillImageConverter {
public:
    // At most `keepBuffers` pictures' memory is held for the stream; a
    // picture converted while all of them are still out gets memory of its
    // own, freed with its image.
    static constexpr int kDefaultKeepBuffers = 3;
    explicit StillImageConverter(int keepBuffers = kDefaultKeepBuffers);
    ~StillImageConverter();
    StillImageConverter(const StillImageConverter&) = delete;
    StillImageConverter& operator=(const StillImageConverter&) = delete;

    // Null image when the frame cannot be converted.
    QImage convert(const VideoFrame& frame, int maxHeight, StillImageEncoder::Downscale downscale);

    // Lets go of the memory no image holds (the stream has stopped); images
    // still out keep theirs.
    void releaseIdle();

    // Scalers and pictures' memory made so far (tests check a stream
    // makes them once).
    int scalersMade() const { return m_scalersMade; }
    int buffersMade() const { return m_buffersMade; }

    struct Buffer;

private:
    struct Scaler;
    std::shared_ptr<Buffer> freeBuffer(std::size_t bytes);

    const int m_keepBuffers;
    std::unique_ptr<Scaler> m_scaler;
    std::vector<std::shared_ptr<Buffer>> m_buffers;
    int m_scalersMade = 0;
    int m_buffersMade = 0;
};

}  // namespace corvallet
