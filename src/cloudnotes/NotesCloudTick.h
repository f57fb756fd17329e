#pragma once

#include <QString>

#include <array>
#include <functional>
#include <limits>
#include <memory>

namespace corvallet {

class Scheduler;
class Timer;

// The cloud client's one clock: every 0.4 s it starts the periodic jobs that
// are due. A job is due when its switch is on and at least its interval has
// passed (monotonic clock) since it last started; its start time is set before
// it runs, so a job whose answer is still outstanding starts again on time.
// Main thread.
class NotesCloudTick {
public:
    enum class Job {
        requestRateLog,
        messagePoll,
        presence,
        heartbeat,
        syncPoll,
        reportModePoll,
        draftPoll,
        playbackRefresh,
        hostCheck,
        memberPoll,
    };
    static constexpr int kJobCount = 10;
    static constexpr double kDistantPast = -std::numeric_limits<double>::infinity();
    static constexpr int kTickMs = 400;

    struct JobSpec {
        // Whether the job may run now; an absent function means always.
        std::function<bool()> on;
        // Seconds between starts.
        std::function<double()> interval;
        std::function<void()> run;
    };

    explicit NotesCloudTick(Scheduler& scheduler);
    ~NotesCloudTick();

    void setJob(Job job, JobSpec spec);
    // (Re)starts the repeating timer.
    void start();
    void stop();
    bool isRunning() const;

    // One firing: starts every due job. Public so the owner can run it
    // directly, and tests too.
    void tick();

    double lastStart(Job job) const { return m_lastStart[size_t(job)]; }
    // The distant past: a job whose switch just turned on runs at the next tick.
    void resetLastStart(Job job) { m_lastStart[size_t(job)] = kDistantPast; }
    double now() const;

private:
    Scheduler& m_scheduler;
    std::unique_ptr<Timer> m_timer;
    std::array<JobSpec, kJobCount> m_jobs;
    std::array<double, kJobCount> m_lastStart;
};

}  // namespace corvallet
