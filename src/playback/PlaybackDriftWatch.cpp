#include "playback/PlaybackDriftWatch.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

void PlaybackDriftWatch::restart()
{
    m_baseline.reset();
    m_breaches = 0;
}

PlaybackDriftWatch::Outcome PlaybackDriftWatch::check(double audioEnd, std::int64_t framesEmitted,
                                                      std::optional<double> video, std::optional<float> rate,
                                                      std::int64_t tick)
{
    Outcome out;
    if (!video || framesEmitted <= kSettleFrames)
        return out;
    // A paused or reversed picture says nothing about the audio's pace.
    if (rate && !(*rate > 0)) {
        m_breaches = 0;
        return out;
    }
    if (!(*video > 0))
        return out;
    if (!m_baseline) {
        m_baseline = audioEnd - *video;
        return out;
    }
    const double deviation = audioEnd - *video - *m_baseline;
    if (!(std::abs(deviation) > kThresholdSeconds)) {
        m_breaches = 0;
        return out;
    }
    if (++m_breaches < kHoldTicks)
        return out;
    out.driftText = QString::asprintf("audio drift %+d ms vs video (audio %.3fs, video %.3fs)",
                                      int(std::trunc(deviation * 1000)), audioEnd, *video);
    if (tick - m_lastCorrectionTick > kRateLimitTicks) {
        m_lastCorrectionTick = tick;
        m_breaches = 0;
        const double target = std::max(*video + *m_baseline, 0.0);
        out.resyncTarget = target;
        out.resyncText = QString::asprintf("resyncing audio reader to %.3fs (video %.3fs + lead %+d ms)", target,
                                           *video, int(std::trunc(*m_baseline * 1000)));
    }
    return out;
}

}  // namespace corvallet
