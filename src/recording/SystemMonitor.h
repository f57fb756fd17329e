#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Scheduler;
class SerialQueue;
class Timer;

// How busy this computer's processors are, as one percentage for the whole
// machine, sampled every 2 seconds from the kernel's tick counters
// (/proc/stat). cpuPercent is the busy share of all ticks counted between the
// last two samples; 0 until two samples were taken. Main thread; the counters
// are read on a queue of the monitor's own and applied here in the order read.
class SystemMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(double cpuPercent READ cpuPercent NOTIFY cpuPercentChanged)

public:
    // Tick counters summed over all processors.
    struct Ticks {
        std::uint64_t user = 0;
        std::uint64_t system = 0;
        std::uint64_t idle = 0;
        std::uint64_t nice = 0;
    };
    using TickReader = std::function<std::optional<Ticks>()>;

    // `reader` none: readProcStat(); `scheduler` none: the main thread's. The
    // scheduler must outlive the monitor.
    explicit SystemMonitor(TickReader reader = {}, Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~SystemMonitor() override;

    // Takes one sample now and then one every 2 seconds; a second start
    // replaces the timer and keeps the baseline.
    void start();
    // Reads the counters on the monitor's queue; the reading is applied on a
    // later turn of the main thread, then sampleApplied is emitted (also when
    // the read failed).
    void sample();

    double cpuPercent() const { return m_cpuPercent; }
    bool hasBaseline() const { return m_hasBaseline; }

    // The aggregate "cpu" line of /proc/stat: user, system (with hard and soft
    // interrupts), idle (with I/O wait) and nice; none when it cannot be read.
    static std::optional<Ticks> parseProcStat(const QByteArray& text);
    static std::optional<Ticks> readProcStat();

signals:
    void cpuPercentChanged();
    void sampleApplied();

private:
    void apply(const std::optional<Ticks>& current);

    TickReader m_reader;
    std::shared_ptr<SerialQueue> m_queue;
    Scheduler& m_scheduler;
    std::unique_ptr<Timer> m_timer;
    double m_cpuPercent = 0;
    Ticks m_previous;
    bool m_hasBaseline = false;
};

}  // namespace corvallet
