/*
 * Runs periodic jobs from one repeating timer: setJob fills a job's slot, start arms the timer,
 * and each firing walks the slots in enum order and starts those that are due.
 */
#include "cloudnotes/NotesCloudTick.h"

#include "foundation/Clock.h"
#include "foundation/Timer.h"

#include <chrono>

namespace corvallet {

NotesCloudTick::NotesCloudTick(Scheduler& scheduler)
    : m_scheduler(scheduler), m_timer(std::make_unique<Timer>(scheduler))
{
    m_lastStart.fill(kDistantPast);
}

NotesCloudTick::~NotesCloudTick() = default;

void NotesCloudTick::setJob(Job job, JobSpec spec)
{
    m_jobs[size_t(job)] = std::move(spec);
}

void NotesCloudTick::start()
{
    m_timer->cancel();
    m_timer->scheduleRepeating(std::chrono::milliseconds(kTickMs), [this] { tick(); });
}

void NotesCloudTick::stop()
{
    m_timer->cancel();
}

bool NotesCloudTick::isRunning() const
{
    return m_timer->isActive();
}

double NotesCloudTick::now() const
{
    return m_scheduler.clock().nowSeconds();
}

void NotesCloudTick::tick()
{
    const double current = now();
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        const JobSpec& spec = m_jobs[i];
        if (!spec.run)
            continue;
        if (spec.on && !spec.on())
            continue;
        // Jobs start only on ticks, so an interval of 1.0 s gives a start 1.2 s after the last
        // one, at the third tick. Without an interval function a job is due at every tick.
        const double interval = spec.interval ? spec.interval() : 0.0;
        // A little slack so that a job due exactly on a tick is not pushed
        // to the next one by rounding.
        if (current - m_lastStart[i] < interval - 1e-6)
            continue;
        // Set before the run so that a resetLastStart() made by the job itself is not overwritten.
        m_lastStart[i] = current;
        spec.run();
    }
}

}  // namespace corvallet
