#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace corvallet {

// The stop control's behaviour apart from its pixels. As a plain button a
// click stops. Held to stop (a show), the fill runs across in one second
// while pressed; letting go early or moving more than 30 points runs it back
// in 0.15 s without stopping; a completed hold empties it and stops once.
// Times are the caller's monotonic clock.
class StopHoldModel {
public:
    using Time = std::chrono::nanoseconds;
    static constexpr std::chrono::milliseconds kHold{1000};
    static constexpr std::chrono::milliseconds kReturn{150};
    static constexpr double kMaxMovement = 30;

    explicit StopHoldModel(bool holdToStop = false) : m_holdToStop(holdToStop) {}

    bool holdToStop() const { return m_holdToStop; }
    // A change of session type; a hold under way is dropped.
    void setHoldToStop(bool hold);

    QString title() const;
    QString toolTip() const;

    // Pressing starts the fill (hold to stop only).
    void press(Time now);
    // Released before completing, or moved away: the fill runs back. Returns
    // whether a hold was under way.
    bool release(Time now);
    // The pointer moved `distance` points from where it was pressed.
    bool moved(double distance, Time now);
    // The hold reached one second: true exactly once per completed hold.
    bool complete(Time now);

    bool isPressing() const { return m_pressedAt.has_value(); }
    // 0 ... 1: how far the fill has run.
    double progress(Time now) const;
    // The fill is moving (running forward or back).
    bool isAnimating(Time now) const;

private:
    bool m_holdToStop;
    std::optional<Time> m_pressedAt;
    std::optional<Time> m_releasedAt;
    double m_releasedFrom = 0;
};

}  // namespace corvallet
