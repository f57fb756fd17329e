#pragma once

#include "foundation/Clock.h"
#include "platform/diagnostics/ProcessMemory.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;

// Keeps an eye on the application's own memory for the life of the process.
// Every ten seconds it reads the footprint and what is resident (the footprint
// leaves out the pages of mapped files, which can be most of what a person
// sees the process hold), keeps the peak, and writes a "memory" line to the
// log when either moved by 50 MB or more since the last line, or an hour
// passed since it; the line ends with what the application is doing (the
// context provider). The first time the larger of the two reaches each of
// five thresholds, the leading memory categories are reported as a warning,
// to the log and to telemetry.
//
// The fields live on the main thread; the footprint and the category table
// are read on a queue of the watchdog's own and handed back, so a sample
// never makes the main thread wait on the kernel's files.
class MemoryWatchdog : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<double, 5> warningThresholdsMB{1500, 3000, 6000, 12000, 24000};
    // Often enough that a rise of a few hundred MB within a minute is seen
    // while it happens.
    static constexpr std::chrono::seconds samplePeriod{10};

    struct Readers {
        // The footprint in bytes; none when it cannot be read.
        std::function<std::optional<std::uint64_t>()> footprint;
        // The category table of the process (ProcessMemory::categoryTable's
        // form); empty when it cannot be read.
        std::function<QString()> categoryTable;
    };
    // Where the lines go: the application log and telemetry by default.
    struct Sinks {
        std::function<void(const QString& message)> info;
        std::function<void(const QString& message)> warning;  // log and telemetry
    };

    static MemoryWatchdog& shared();
    // This process' footprint and categories from /proc, lines to the log.
    MemoryWatchdog(Readers readers = {}, Sinks sinks = {}, const Clock& clock = SystemClock::shared(),
                   QObject* parent = nullptr);
    ~MemoryWatchdog() override;

    // All that is resident and its mapped files' part; none when it cannot
    // be read. From /proc when the footprint is; a watchdog given a
    // footprint reader of its own reads no resident pages unless given this.
    using ResidentReader = std::function<std::optional<ProcessMemory::Resident>()>;
    void setResidentReader(ResidentReader reader) { m_residentReader = std::move(reader); }

    // What the application is doing, appended to each footprint line;
    // nothing while none is set or it answers empty.
    void setContextProvider(std::function<QString()> provider) { m_contextProvider = std::move(provider); }
    QString context() const { return m_contextProvider ? m_contextProvider() : QString(); }

    // Samples every samplePeriod from now on (the first one period from now). A
    // second call does nothing. Main thread.
    void start();
    bool isStarted() const { return m_timer != nullptr; }

    // One sample: read off the main thread, then the rules on the main thread.
    void sample();

    double lastLoggedMB() const { return m_lastLoggedMB; }
    double peakMB() const { return m_peakMB; }
    int nextCategory() const { return m_nextCategory; }
    // Samples taken and applied so far (tests wait on it).
    int samplesApplied() const { return m_samplesApplied; }

    // The rows of a category table: up to `limit` rows, "412 MB MALLOC_SMALL",
    // joined with "; "; empty when the text holds no table.
    static QString topCategories(const QString& text, int limit);
    // The same by what each holds resident (dirty and clean), largest
    // first: "2051 MB take.mov".
    static QString topResidentCategories(const QString& text, int limit);

signals:
    void sampled();

private:
    void apply(std::optional<std::uint64_t> footprintBytes, std::optional<ProcessMemory::Resident> resident);
    void reportTopCategories(const QString& measured, const QString& categories);

    Readers m_readers;
    ResidentReader m_residentReader;
    Sinks m_sinks;
    std::function<QString()> m_contextProvider;
    const Clock& m_clock;
    std::unique_ptr<SerialQueue> m_queue;
    QTimer* m_timer = nullptr;
    double m_lastLoggedMB = 0;
    double m_lastLoggedResidentMB = 0;
    std::optional<std::chrono::nanoseconds> m_lastLoggedAt;  // none: the distant past
    double m_peakMB = 0;
    int m_nextCategory = 0;
    int m_samplesApplied = 0;
};

}  // namespace corvallet
