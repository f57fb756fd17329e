/*
 * Turns an FFmpeg error code into text; unknown codes get FFmpeg's generic wording.
 */
#include "platform/media/FFmpegErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

namespace corvallet {

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

}  // namespace corvallet
