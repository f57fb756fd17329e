#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

namespace corvallet {

class Scheduler;
class Timer;
}  // namespace corvallet

class QVariantAnimation;

namespace corvallet {

// A small heart that beats once for each change of a counter (a link's
// heartbeats): the beat lasts 0.12 s, and the heart's size and glow follow it
// with an ease-out of 0.45 s (to 1.35 times its size with a glow of the tint,
// and back). In the tint while the link is alive, grey otherwise. The value it
// is first given beats nothing; only later changes do.
class HeartbeatDot : public QWidget {
    Q_OBJECT

public:
    // `scheduler` ends the pulses; the main-thread scheduler when none.
    explicit HeartbeatDot(QColor tint, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~HeartbeatDot() override;

    void setTick(int tick);
    void setAlive(bool alive);
    bool alive() const { return m_alive; }
    bool pulse() const { return m_pulse; }
    // The pulses begun so far (each change of the tick after the first value).
    int pulses() const { return m_pulses; }
    QColor heartColor() const;
    // How far the heart has swollen towards its beat: 0 at rest, 1 at full
    // size and glow. Eases towards `pulse()` over 0.45 s.
    double swell() const { return m_swell; }
    const QVariantAnimation* swellAnimation() const { return m_swellAnimation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    Scheduler* m_scheduler;
    std::unique_ptr<Timer> m_end;
    bool m_seen = false;
    int m_tick = 0;
    bool m_alive = false;
    bool m_pulse = false;
    int m_pulses = 0;
    double m_swell = 0.0;
    QVariantAnimation* m_swellAnimation = nullptr;

    void swellTo(double target);
};

}  // namespace corvallet
