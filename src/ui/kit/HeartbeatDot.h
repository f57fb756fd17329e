#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

namespace corvallet {

class Scheduler;
class Timer;

// A small heart that beats once for each change of a counter (a link's
// heartbeats): it grows and glows for 0.12 s, then settles. In the tint while
// the link is alive, grey otherwise. The value it is first given beats
// nothing; only later changes do.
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
};

}  // namespace corvallet
