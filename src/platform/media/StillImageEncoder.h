#pragma once

#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QImage>

namespace corvallet {

// Turns a video frame into a still picture: converted to 8-bit RGB (BT.709
// for untagged YUV), scaled down uniformly when taller than the limit, and
// encoded as JPEG or PNG. Safe on any thread.
class StillImageEncoder {
public:
    // How a picture taller than the limit is scaled down: `sharp` (bicubic)
    // for stills a person keeps; `averaged` (the mean of the pixels each one
    // covers) for a live view drawing every picture of a source, in about a
    // third of the time (1080p BGRA to 540 lines: 25 ms a picture bicubic,
    // 8.6 ms averaged).
    enum class Downscale { sharp, averaged };
    // 0 means no height limit. Null image when the frame cannot be converted.
    static QImage toImage(const VideoFrame& frame, int maxHeight = 0, Downscale downscale = Downscale::sharp);
    // `quality` 0...1. Empty bytes when the frame cannot be converted or encoded.
    static QByteArray jpegData(const VideoFrame& frame, int maxHeight, double quality);
    // A picture already converted (a movie's still frame).
    static QByteArray jpegData(const QImage& image, double quality);
    static QByteArray pngData(const VideoFrame& frame, int maxHeight = 0);
};

}  // namespace corvallet
