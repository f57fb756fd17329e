#pragma once

// FFmpeg's names of the frame pixel formats; for the media layer's own files
// (FFmpeg headers stay inside src/platform).

#include "platform/media/VideoFrame.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace corvallet {

AVPixelFormat avPixelFormat(VideoFrame::PixelFormat format);
VideoFrame::PixelFormat pixelFormatFromAV(int format);

}  // namespace corvallet
