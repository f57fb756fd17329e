// Sound at the LTC frame decoder, as an input hands it over. The first byte
// picks how the rest is read: bit 0 set, as raw 32-bit floats (NaN,
// infinities, denormals and anything else a broken device sends), else as
// signed 8-bit samples at full scale (a signal the decoder can lock to). The
// second byte picks the sample rate, the third seeds the sizes of the calls
// (1 to 4096 samples, changing from call to call). The samples are decoded
// whole and cut into those calls: the frames must be the same.
#include "FuzzSupport.h"

#include "timecode/LTCFrameDecoder.h"

#include <cstring>
#include <span>
#include <vector>

using namespace corvallet;

namespace {

bool sameFrames(const std::vector<LTCFrameDecoder::Frame>& a, const std::vector<LTCFrameDecoder::Frame>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i];
        const auto& y = b[i];
        if (!(x.label == y.label) || x.label.fps != y.label.fps || x.startSample != y.startSample
            || x.endSample != y.endSample || x.continuous != y.continuous || x.rateProven != y.rateProven
            || x.reverse != y.reverse || x.dropFrameProven != y.dropFrameProven)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool rawFloats = (data[0] & 1) != 0;
    constexpr double kRates[] = {8000, 22050, 44100, 48000, 96000, 192000, 768000};
    const double sampleRate = kRates[data[1] % std::size(kRates)];
    std::uint32_t seed = data[2];
    data += 3;
    size -= 3;
    std::vector<float> samples;
    if (rawFloats) {
        samples.resize(size / sizeof(float));
        if (!samples.empty())
            std::memcpy(samples.data(), data, samples.size() * sizeof(float));
    } else {
        samples.reserve(size);
        for (std::size_t i = 0; i < size; ++i)
            samples.push_back(static_cast<float>(static_cast<std::int8_t>(data[i])) / 127.0f);
    }

    LTCFrameDecoder whole(sampleRate);
    std::vector<LTCFrameDecoder::Frame> wholeFrames;
    whole.process(samples, wholeFrames);

    LTCFrameDecoder cut(sampleRate);
    std::vector<LTCFrameDecoder::Frame> cutFrames;
    for (std::size_t at = 0; at < samples.size();) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t n = std::min<std::size_t>(1 + (seed >> 8) % 4096, samples.size() - at);
        cut.process(std::span<const float>(samples.data() + at, n), cutFrames);
        at += n;
    }
    // An empty call changes nothing.
    cut.process({}, cutFrames);
    if (!sameFrames(wholeFrames, cutFrames) || !(whole.statistics() == cut.statistics())
        || whole.position() != cut.position())
        std::abort();
    return 0;
}
