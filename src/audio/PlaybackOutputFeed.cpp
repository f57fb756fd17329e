/*
 * Passes decoded chunks to the output router and their fourth row to the LTC output, as two atomic
 * flags allow. handleChunk loads both flags once and hands the values to the private
 * feedLTCOutput, so one chunk sees one consistent pair; the public overload loads them itself.
 */
#include "audio/PlaybackOutputFeed.h"

#include "audio/AudioOutputRouter.h"
#include "foundation/Clock.h"
#include "timecode/LTCOutputPlayer.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

PlaybackOutputFeed::PlaybackOutputFeed(std::shared_ptr<AudioOutputRouter> router,
                                       std::shared_ptr<LTCOutputPlayer> ltcOutput, const Clock& clock,
                                       Handlers handlers)
    : m_router(std::move(router))
    , m_ltcOutput(std::move(ltcOutput))
    , m_clock(clock)
    , m_handlers(std::move(handlers))
{
}

void PlaybackOutputFeed::handleChunk(const Chunk& chunk)
{
    const bool playbackMode = m_playbackMode.load();
    const bool ltcOut = m_ltcOut.load();
    if (playbackMode)
        m_router->scheduleChunk(chunk);
    feedLTCOutput(chunk, playbackMode, ltcOut);
}

void PlaybackOutputFeed::feedLTCOutput(const Chunk& chunk)
{
    feedLTCOutput(chunk, m_playbackMode.load(), m_ltcOut.load());
}

void PlaybackOutputFeed::feedLTCOutput(const Chunk& chunk, bool playbackMode, bool ltcOut)
{
    if (!playbackMode || !ltcOut)
        return;
    // The order of the tests matters: the request flag is set only when the output is not running,
    // and exchange returns its old value, so the first chunk asks and later ones stay quiet until
    // ltcOutputRequestHandled clears it.
    if (!m_ltcOutput->isRunning() && !m_ltcStartRequested.exchange(true) && m_handlers.ltcOutputNeeded)
        m_handlers.ltcOutputNeeded();
    // This comes after the start request, so even a chunk without an LTC row can ask for the
    // output.
    if (chunk.size() < 4)
        return;
    const std::vector<float>& ltc = chunk[3];
    m_ltcOutput->schedule(ltc);

    const double now = m_clock.nowSeconds();
    // The very low initial timestamp lets the first chunk through at once.
    if (now - m_lastLTCOutLevelPublish.load() < kLTCLevelPublishInterval)
        return;
    m_lastLTCOutLevelPublish.store(now);
    if (!ltc.empty() && m_handlers.ltcOutLevel)
        m_handlers.ltcOutLevel(ltcLevel(ltc));
}

float PlaybackOutputFeed::ltcLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float v : samples)
        sum += double(v) * double(v);
    const double rms = std::sqrt(sum / double(samples.size()));
    // The floor keeps log10 away from zero. An RMS of 0.01 is -40 dB and gives about 0.33.
    const double dB = 20 * std::log10(std::max(rms, 1.1754944e-38));
    const double level = (dB + 60) / 60;
    // NaN would pass through clamp unchanged, so results that are not finite become 0 here.
    return std::isfinite(level) ? float(std::clamp(level, 0.0, 1.0)) : 0.0f;
}

}  // namespace corvallet
