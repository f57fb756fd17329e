#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QWidget;

namespace corvallet {

// Periodic redraws (timeline and clock views that re-render on a timer) on an injectable Scheduler, so tests move a ManualScheduler's clock
// instead of waiting. Ticks keep a fixed rate (next = previous + interval);
// after a stall the missed ticks are skipped rather than run in a burst. An
// attached widget is updated on every tick, and the ticker runs only while
// that widget is shown.
class Ticker : public QObject {
    Q_OBJECT

public:
    using Tick = std::function<void(std::chrono::nanoseconds now)>;

    // `scheduler` must outlive the ticker; by default the main thread's.
    Ticker(std::chrono::nanoseconds interval, Tick tick = {}, Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~Ticker() override;

    void setInterval(std::chrono::nanoseconds interval);
    std::chrono::nanoseconds interval() const { return m_interval; }

    // Updates `widget` on every tick and runs only while it is visible.
    void attach(QWidget* widget);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    int tickCount() const { return m_count; }
    const Clock& clock() const;

signals:
    void ticked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleNext();
    void fire(std::uint64_t generation);

    std::chrono::nanoseconds m_interval;
    Tick m_tick;
    Scheduler* m_scheduler;
    QPointer<QWidget> m_widget;
    DelayedWork m_pending;
    std::chrono::nanoseconds m_next{0};
    std::uint64_t m_generation = 0;
    bool m_running = false;
    bool m_wanted = false;  // start() was called; an attached hidden widget defers running
    int m_count = 0;
};

}  // namespace corvallet
