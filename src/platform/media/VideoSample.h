#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrame.h"

#include <optional>

namespace corvallet {

// One captured video sample as it travels from a source to the recorder: its
// timing, what the source's format description says about fields, and the
// picture (absent for samples that carry no image, such as markers).
struct VideoSample {
    std::optional<VideoFrame> image;
    MediaTime presentationTime;
    MediaTime duration;
    // The field-count extension of the source's format description.
    std::optional<int> formatFieldCount;
};

}  // namespace corvallet
