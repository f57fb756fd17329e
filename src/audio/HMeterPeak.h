#pragma once

#include <QObject>

#include <chrono>

namespace corvallet {

class Clock;

// The peak marker of one level meter: holds the highest recent level for two
// seconds, then lets it fall at 0.28 of the meter's length per second, never
// below the current level. It moves only when a new level arrives (no timer):
// a level that stays the same freezes it. Main thread.
class HMeterPeak : public QObject {
    Q_OBJECT
    Q_PROPERTY(float peak READ peak NOTIFY peakChanged)

public:
    static constexpr double kHoldTime = 2.0;
    static constexpr float kDecayPerSec = 0.28f;

    // `clock` (monotonic) must outlive the peak.
    explicit HMeterPeak(const Clock& clock, QObject* parent = nullptr);

    float peak() const { return m_peak; }
    // Advances the peak to a new level.
    void update(float level);

signals:
    void peakChanged();

private:
    void setPeak(float peak);

    const Clock& m_clock;
    float m_peak = 0;
    std::chrono::nanoseconds m_holdUntil;
    std::chrono::nanoseconds m_lastTick;
};

}  // namespace corvallet
