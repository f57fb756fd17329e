#pragma once

// The timed buffers the streaming managers hand to their stream.

#include "platform/media/AudioBuffer.h"
#include "platform/media/LiveStream.h"
#include "platform/media/VideoSample.h"

#include <cstdint>
#include <optional>

namespace corvallet {

// The frame as a video sample at `time` (passed through unchanged), lasting
// 1/30 s whatever the real frame rate; none for a frame without a picture.
std::optional<VideoSample> makeStreamVideoSampleBuffer(const VideoFrame& frame, MediaTime time);

// Two channels (left and right both carry the first input channel) stamped
// from the stream's sample counter, which advances by the buffer's length.
struct StreamAudioPacket {
    AudioBuffer buffer;
    StreamAudioTime time;
};

// None (and the counter unchanged) for a buffer without frames, channels or
// a positive rate.
std::optional<StreamAudioPacket> makeStreamAudioBuffer(const AudioBuffer& input, std::int64_t& sampleCounter);

}  // namespace corvallet
