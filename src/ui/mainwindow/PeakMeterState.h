#pragma once

#include <QList>

#include <chrono>

namespace corvallet {

// Held peaks of the toolbar meters, one per meter index (an input track's
// index in live and director mode, an output bus's in playback). A new high
// is held for the given time, then falls at a fixed rate until it meets the
// level. The entries only ever grow and survive a change of mode. Times are
// the caller's monotonic clock.
class PeakMeterState {
public:
    using Time = std::chrono::nanoseconds;
    static constexpr float kDecayPerSecond = 0.28f;

    explicit PeakMeterState(Time createdAt);

    // Levels outside 0 ... 1 are clamped and a non-finite one reads 0, so a
    // broken meter value never sticks as a held peak.
    void tick(const QList<float>& levels, double holdSeconds, Time now);
    void ensureCount(qsizetype count);
    // Every held peak starts falling at the next tick (playback stopped).
    void releaseHolds();

    const QList<float>& peaks() const { return m_peaks; }
    float peak(qsizetype index) const { return index >= 0 && index < m_peaks.size() ? m_peaks[index] : 0.0f; }
    qsizetype count() const { return m_peaks.size(); }

    // 0 for NaN, otherwise clamped to 0 ... 1.
    static float sanitizedLevel(float level);

private:
    static constexpr Time kDistantPast = Time::min();

    QList<float> m_peaks{0, 0, 0};
    QList<Time> m_holdUntil{kDistantPast, kDistantPast, kDistantPast};
    Time m_lastTick;
};

}  // namespace corvallet
