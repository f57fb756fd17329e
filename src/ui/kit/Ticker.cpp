/*
 * Runs a chain of one-shot scheduled calls: start() sets the first due time, scheduleNext() queues
 * it, and fire() runs the tick and queues the next. m_generation ties a queued call to the run
 * that made it, so one left over from before a stop() does nothing. m_wanted remembers a start()
 * made while the attached widget is hidden, and eventFilter() acts on it at the next Show.
 */
#include "Ticker.h"

#include "foundation/MainThread.h"

#include <QEvent>
#include <QWidget>

namespace corvallet {

Ticker::Ticker(std::chrono::nanoseconds interval, Tick tick, Scheduler* scheduler, QObject* parent)
    : QObject(parent), m_interval(std::max(interval, std::chrono::nanoseconds(1'000'000))), m_tick(std::move(tick)),
      m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
}

Ticker::~Ticker()
{
    m_pending.cancel();
}

const Clock& Ticker::clock() const
{
    return m_scheduler->clock();
}

void Ticker::setInterval(std::chrono::nanoseconds interval)
{
    // At least 1 ms, also for zero or negative input, as fire() divides by the interval.
    m_interval = std::max(interval, std::chrono::nanoseconds(1'000'000));
    if (m_running) {
        stop();
        start();
    }
}

void Ticker::attach(QWidget* widget)
{
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = widget;
    if (widget)
        widget->installEventFilter(this);
    // Restarting makes start() judge the new widget's visibility.
    if (m_wanted) {
        m_wanted = false;
        stop();
        start();
    }
}

void Ticker::start()
{
    m_wanted = true;
    if (m_running)
        return;
    if (m_widget && !m_widget->isVisible())
        return;  // starts when the widget is shown
    m_running = true;
    ++m_generation;
    m_next = m_scheduler->clock().now() + m_interval;
    scheduleNext();
}

void Ticker::stop()
{
    m_wanted = false;
    m_running = false;
    ++m_generation;
    m_pending.cancel();
    m_pending = DelayedWork();
}

void Ticker::scheduleNext()
{
    const std::uint64_t generation = m_generation;
    QPointer<Ticker> self(this);
    m_pending = m_scheduler->scheduleAt(m_next, [self, generation] {
        if (self)
            self->fire(generation);
    });
}

void Ticker::fire(std::uint64_t generation)
{
    if (!m_running || generation != m_generation)
        return;
    const std::chrono::nanoseconds now = m_scheduler->clock().now();
    ++m_count;
    if (m_tick)
        m_tick(now);
    if (m_widget)
        m_widget->update();
    emit ticked();
    // A tick that stopped and restarted the ticker has already queued a call; going on would run
    // two chains.
    if (!m_running || generation != m_generation)
        return;  // stopped by the tick itself
    m_next += m_interval;
    if (m_next <= now) {
        // Skip ticks missed during a stall; stay on the original grid.
        const auto behind = (now - m_next) / m_interval + 1;
        // With a 100 ms interval, m_next at 200 and now at 450, behind is 2 + 1 = 3 and the next
        // tick is due at 500.
        m_next += behind * m_interval;
    }
    scheduleNext();
}

bool Ticker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget) {
        if (event->type() == QEvent::Show && m_wanted && !m_running) {
            start();
        } else if (event->type() == QEvent::Hide && m_running) {
            stop();
            // Set after stop(), which clears it.
            m_wanted = true;  // resume on the next show
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvallet
