/*
 * Turns cumulative processor tick counters into a busy percentage. Each sample runs the reader on
 * a serial queue and posts its result to the main thread, where apply() compares it with the
 * previous reading and announces the outcome. The baseline and the percentage are touched only in
 * apply() and the getters, so they need no lock. The first successful reading only sets the
 * baseline.
 */
#include "recording/SystemMonitor.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"

#include <QFile>
#include <QList>
#include <QPointer>

#include <charconv>

namespace corvallet {

namespace {

constexpr std::chrono::seconds kSystemMonitorPeriod{2};

// A counter that went backwards (wrapped or reset) counts nothing for the
// interval instead of a huge value.
std::uint64_t systemMonitorDelta(std::uint64_t current, std::uint64_t previous)
{
    return current < previous ? 0 : current - previous;
}

}  // namespace

SystemMonitor::SystemMonitor(TickReader reader, Scheduler* scheduler, QObject* parent)
    : QObject(parent),
      m_reader(reader ? std::move(reader) : TickReader(&SystemMonitor::readProcStat)),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.system-monitor"))),
      m_scheduler(scheduler ? *scheduler : mainThreadScheduler())
{
}

// Defined here because the header only forward-declares Timer, and destroying the unique_ptr needs
// the complete type.
SystemMonitor::~SystemMonitor() = default;

void SystemMonitor::start()
{
    if (m_timer)
        m_timer->cancel();
    sample();
    m_timer = std::make_unique<Timer>(m_scheduler);
    m_timer->scheduleRepeating(kSystemMonitorPeriod, bindWeak(this, [](SystemMonitor& monitor) { monitor.sample(); }));
}

void SystemMonitor::sample()
{
    // One queue reads in call order and runOnMain keeps that order, so each
    // interval is measured between the two readings that bound it.
    std::shared_ptr<SerialQueue> queue = m_queue;
    // The job holds its own queue and reader, so it can finish after the monitor is gone; self is
    // tested only once back on the main thread.
    queue->async([queue, reader = m_reader, self = QPointer<SystemMonitor>(this)] {
        const std::optional<Ticks> current = reader();
        runOnMain([self, current] {
            if (self)
                self->apply(current);
        });
    });
}

void SystemMonitor::apply(const std::optional<Ticks>& current)
{
    // A failed reading leaves the baseline alone, so the next good one covers the longer interval.
    if (!current) {
        emit sampleApplied();
        return;
    }
    if (m_hasBaseline) {
        const std::uint64_t busy = systemMonitorDelta(current->user, m_previous.user) +
                                   systemMonitorDelta(current->system, m_previous.system) +
                                   systemMonitorDelta(current->nice, m_previous.nice);
        // With user up 30, system up 10, nice unchanged and idle up 160, busy is 40 of 200 ticks,
        // giving 20 percent.
        const std::uint64_t total = busy + systemMonitorDelta(current->idle, m_previous.idle);
        // No tick counted means no share to compute: the division is avoided and the last
        // percentage stands.
        if (total != 0) {
            m_cpuPercent = double(busy) / double(total) * 100.0;
            emit cpuPercentChanged();
        }
    }
    m_previous = *current;
    m_hasBaseline = true;
    emit sampleApplied();
}

std::optional<SystemMonitor::Ticks> SystemMonitor::parseProcStat(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\n');
    const QByteArray line = end < 0 ? text : text.left(end);
    // The aggregate line has two spaces after "cpu"; without simplified() the split would give an
    // empty field and shift the counters.
    const QList<QByteArray> fields = line.simplified().split(' ');
    // "cpu user nice system idle [iowait irq softirq steal guest guest_nice]"
    if (fields.size() < 5 || fields[0] != "cpu")
        return std::nullopt;
    // Counters absent from a shorter line stay 0. At most seven are read: the kernel already
    // includes guest time in user and nice, so adding it would count it twice.
    std::uint64_t values[7] = {};
    const int count = int(std::min<qsizetype>(fields.size() - 1, 7));
    for (int i = 0; i < count; ++i) {
        const QByteArray& field = fields[i + 1];
        const auto [ptr, ec] = std::from_chars(field.constData(), field.constData() + field.size(), values[i]);
        // The number must fill the whole field; trailing characters or a value beyond 64 bits
        // reject the line.
        if (ec != std::errc() || ptr != field.constData() + field.size())
            return std::nullopt;
    }
    Ticks ticks;
    ticks.user = values[0];
    ticks.nice = values[1];
    // For "cpu 10 2 5 80 3 1 1" this gives system 5 + 1 + 1 = 7, and idle becomes 80 + 3 = 83.
    ticks.system = values[2] + values[5] + values[6];
    ticks.idle = values[3] + values[4];
    return ticks;
}

std::optional<SystemMonitor::Ticks> SystemMonitor::readProcStat()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseProcStat(file.readLine(4096));
}

}  // namespace corvallet
