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
    // 0 means no height limit. Null image when the frame cannot be converted.
    static QImage toImage(const VideoFrame& frame, int maxHeight = 0);
    // `quality` 0...1. Empty bytes when the frame cannot be converted or encoded.
    static QByteArray jpegData(const VideoFrame& frame, int maxHeight, double quality);
    // A picture already converted (a movie's still frame).
    static QByteArray jpegData(const QImage& image, double quality);
    static QByteArray pngData(const VideoFrame& frame, int maxHeight = 0);
};

}  // namespace corvallet
