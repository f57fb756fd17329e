#pragma once

// FFmpeg's own words for one of its negative error codes, for the messages of
// the movie reader and writer. Keeps the FFmpeg headers out of the callers.

#include <QString>

namespace corvallet {

QString ffmpegErrorText(int code);

}  // namespace corvallet
