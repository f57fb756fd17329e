/*
 * Turns raw frames and audio into timed units for a stream. Both builders are stateless: unusable
 * input gives none, and the audio timeline lives in the caller's counter, which each accepted
 * buffer moves on.
 */
#include "streaming/StreamBuffers.h"

#include <cmath>

namespace corvallet {

std::optional<VideoSample> makeStreamVideoSampleBuffer(const VideoFrame& frame, MediaTime time)
{
    if (frame.isNull())
        return std::nullopt;
    VideoSample sample;
    sample.image = frame;
    sample.presentationTime = time;
    sample.duration = MediaTime{1, 30};
    return sample;
}

std::optional<StreamAudioPacket> makeStreamAudioBuffer(const AudioBuffer& input, std::int64_t& sampleCounter)
{
    const std::int64_t frames = input.frameCount();
    const double rate = input.sampleRate();
    // Checked before the counter moves, so a refused buffer leaves no hole in the timeline.
    if (frames <= 0 || !(rate > 0) || !std::isfinite(rate) || input.channelCount() < 1)
        return std::nullopt;
    const std::vector<float> first = input.channel(0);
    AudioBuffer stereo(AudioBuffer::Layout::planar, 2, frames, rate);
    stereo.setChannel(0, first);
    stereo.setChannel(1, first);
    // The stamp is the count before this buffer: at 48000 Hz the second 480-frame buffer starts at
    // sample 480, and its seconds read 0.01 + 0.001 = 0.011.
    const std::int64_t start = sampleCounter;
    sampleCounter += frames;
    StreamAudioPacket packet{std::move(stereo), StreamAudioTime{start, rate, double(start) / rate + 0.001}};
    packet.buffer.setPresentationTime(MediaTime{start, static_cast<std::int32_t>(std::lround(rate))});
    return packet;
}

}  // namespace corvallet
