/*
 * Samples are read on a private serial queue and judged on the main thread, where the fields that
 * carry state from one reading to the next are kept. A timer tick posts a read, its result comes
 * back through runOnMain, and apply decides whether the reading earns a log line. A reading that
 * earns one is also held against the warning thresholds, and a newly reached threshold sends a
 * second job to the queue for the category table. The text helpers turn that table into the short
 * list at the end of the warning.
 */
#include "diagnostics/MemoryWatchdog.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/diagnostics/ProcessMemory.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>

namespace corvallet {

namespace {

constexpr double kBytesToMB = 1.0 / 1048576.0;
constexpr double kLogStepMB = 50.0;
constexpr double kLogIntervalSeconds = 3600.0;

// An optional sign and one or more digits, within the 64-bit range.
bool isWholeNumber(const QString& word)
{
    // Characters outside Latin-1 become "?" here, which the parse then rejects.
    const QByteArray bytes = word.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars takes a leading minus but no plus, so the plus is stepped over by hand. The last
    // test below keeps "+-5" from passing as -5.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr must reach the end, so "12K" fails although its digits parse, and a number beyond 64
    // bits fails through ec.
    return ec == std::errc() && ptr == end && !(bytes.startsWith("+-"));
}

}  // namespace

MemoryWatchdog& MemoryWatchdog::shared()
{
    // Made on the first call and never deleted, so its destructor does not run among the static
    // destructors at exit.
    static auto* watchdog = new MemoryWatchdog;
    return *watchdog;
}

MemoryWatchdog::MemoryWatchdog(Readers readers, Sinks sinks, const Clock& clock, QObject* parent)
    : QObject(parent),
      m_readers(std::move(readers)),
      m_sinks(std::move(sinks)),
      m_clock(clock),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("corvallet.diagnostics.memory")))
{
    // The process' own memory from /proc: its footprint and what is
    // resident.
    if (!m_readers.footprint) {
        // The resident reader is set only together with the default footprint reader, so figures
        // from a caller's own footprint reader are not mixed with this process' real resident
        // pages.
        m_readers.footprint = [] { return ProcessMemory::footprintBytes(); };
        m_residentReader = [] { return ProcessMemory::residentBytes(); };
    }
    if (!m_readers.categoryTable)
        m_readers.categoryTable = [] { return ProcessMemory::categoryTable(); };
    if (!m_sinks.info)
        m_sinks.info = [](const QString& message) { applog::info(QStringLiteral("memory"), message); };
    if (!m_sinks.warning)
        m_sinks.warning = [](const QString& message) { applog::warn(QStringLiteral("memory"), message, true); };
}

MemoryWatchdog::~MemoryWatchdog() = default;

void MemoryWatchdog::start()
{
    // The timer's existence is the started flag, which isStarted reads too.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(samplePeriod);
    connect(m_timer, &QTimer::timeout, this, &MemoryWatchdog::sample);
    m_timer->start();
}

void MemoryWatchdog::sample()
{
    // The job carries copies of the readers and touches no member on the queue. The guarded
    // pointer is tested only back on the main thread, so a result that arrives after the watchdog
    // is gone is dropped.
    QPointer<MemoryWatchdog> self(this);
    auto read = m_readers.footprint;
    auto readResident = m_residentReader;
    m_queue->async([self, read, readResident] {
        const std::optional<std::uint64_t> bytes = read();
        const std::optional<ProcessMemory::Resident> resident = readResident ? readResident() : std::nullopt;
        runOnMain([self, bytes, resident] {
            if (self)
                self->apply(bytes, resident);
        });
    });
}

void MemoryWatchdog::apply(std::optional<std::uint64_t> footprintBytes, std::optional<ProcessMemory::Resident> resident)
{
    // Failed readings count too, and each way out of this method emits sampled, so whoever waits
    // on either is not left hanging by an unreadable footprint.
    ++m_samplesApplied;
    if (!footprintBytes) {
        emit sampled();
        return;
    }
    const double footprint = double(*footprintBytes) * kBytesToMB;
    m_peakMB = std::max(m_peakMB, footprint);
    const auto now = m_clock.now();
    // With no line written yet the wait counts as infinite, so the first successful reading is
    // logged whatever its size.
    const double sinceLast =
        m_lastLoggedAt ? std::chrono::duration<double>(now - *m_lastLoggedAt).count() : INFINITY;
    // 0 when it is not read.
    const double residentMB = resident ? double(resident->bytes) * kBytesToMB : 0.0;
    // An unread resident figure never counts as a move; its 0 would otherwise look like a large
    // drop.
    const bool residentMoved = resident && std::abs(residentMB - m_lastLoggedResidentMB) >= kLogStepMB;
    // Both moves are measured from the last written line, not the last sample, so slow growth adds
    // up: after a line at 400 MB, 430 stays silent and 455 is logged as +55.
    if (std::abs(footprint - m_lastLoggedMB) < kLogStepMB && !residentMoved && sinceLast < kLogIntervalSeconds) {
        emit sampled();
        return;
    }
    const double change = footprint - m_lastLoggedMB;
    // A negative change brings its own minus sign from the number formatting.
    const QString sign = change >= 0 ? QStringLiteral("+") : QString();
    QString residentText;
    if (resident) {
        residentText = QStringLiteral(", resident %1 MB (%2 MB of mapped files)")
                           .arg(residentMB, 0, 'f', 0)
                           .arg(double(resident->fileBytes) * kBytesToMB, 0, 'f', 0);
        // The baseline moves only when a resident figure was read and printed, so a gap in the
        // readings keeps the old one.
        m_lastLoggedResidentMB = residentMB;
    }
    QString suffix;
    // This name holds the context text and hides the clock reading only within the if statement;
    // m_lastLoggedAt below still gets the time.
    if (const QString now = context(); !now.isEmpty())
        suffix = QStringLiteral(", ") + now;
    m_sinks.info(QStringLiteral("Footprint %1 MB (%2%3 MB since last, peak %4 MB)%5%6")
                     .arg(footprint, 0, 'f', 0)
                     .arg(sign)
                     .arg(change, 0, 'f', 0)
                     .arg(m_peakMB, 0, 'f', 0)
                     .arg(residentText, suffix));
    m_lastLoggedMB = footprint;
    m_lastLoggedAt = now;

    // The thresholds count what the process holds in either reading.
    const bool byResident = residentMB > footprint;
    const double measured = byResident ? residentMB : footprint;
    const int i = m_nextCategory;
    if (i < int(warningThresholdsMB.size()) && measured >= warningThresholdsMB[std::size_t(i)]) {
        // Thresholds passed in one jump are used up together, so they give a single warning. A
        // first reading of 6500 MB moves the index from 0 to 3, and the next warning waits for
        // 12000. The index never goes back, so falling and rising again does not repeat a warning.
        m_nextCategory = i + 1;
        while (m_nextCategory < int(warningThresholdsMB.size())
               && measured >= warningThresholdsMB[std::size_t(m_nextCategory)])
            ++m_nextCategory;
        const QString what = byResident ? QStringLiteral("Resident %1 MB (footprint %2 MB)")
                                              .arg(measured, 0, 'f', 0)
                                              .arg(footprint, 0, 'f', 0)
                                        : QStringLiteral("Footprint %1 MB").arg(footprint, 0, 'f', 0);
        QPointer<MemoryWatchdog> self(this);
        auto table = m_readers.categoryTable;
        // The table is read only for a warning, and on the queue like the samples.
        m_queue->async([self, table, what, byResident] {
            // Named by what they hold resident when that is what rose.
            const QString categories = byResident ? topResidentCategories(table(), 8) : topCategories(table(), 8);
            runOnMain([self, what, categories] {
                if (self)
                    self->reportTopCategories(what, categories);
            });
        });
    }
    emit sampled();
}

void MemoryWatchdog::reportTopCategories(const QString& measured, const QString& categories)
{
    const QString text = categories.isEmpty() ? QStringLiteral("(footprint unavailable)") : categories;
    m_sinks.warning(measured + QStringLiteral(", top categories: ") + text);
}

namespace {

// One row of a category table: its words, and where the regions' count
// stands (the category's name follows it).
struct CategoryRow {
    QStringList words;
    // Index into words, not the count itself.
    qsizetype regions = -1;
    QString name() const { return words.mid(regions + 1).join(u' '); }
};

// The rows of the first table in `text`, in its order; `limit` rows at most.
QList<CategoryRow> categoryRows(const QString& text, qsizetype limit)
{
    QList<CategoryRow> rows;
    bool headerSeen = false;
    for (const QString& raw : text.split(u'\n')) {
        QString line = raw;
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        if (line.startsWith(QStringLiteral("Dirty")) && line.endsWith(QStringLiteral("Category"))) {
            headerSeen = true;
            continue;
        }
        if (!headerSeen)
            continue;
        if (line.isEmpty()) {
            // Blank lines between the header and the first row are passed over; after a row, a
            // blank line ends the table.
            if (!rows.isEmpty())
                break;
            continue;
        }
        if (line.startsWith(QStringLiteral("---")))
            continue;
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() <= 6)
            continue;
        qsizetype number = -1;
        // The first two sizes take words 0 to 3 and a third starts at 4, so the search begins at
        // 5, whether or not that third size has a unit. In "412 MB 30 MB 0 B 12 MALLOC_SMALL" word
        // 5 is "B", word 6 is the count and the name follows.
        for (qsizetype w = 5; w < words.size(); ++w) {
            if (isWholeNumber(words[w])) {
                number = w;
                break;
            }
        }
        if (number < 0)
            continue;
        rows.append(CategoryRow{words, number});
        if (rows.size() >= limit)
            break;
    }
    return rows;
}

// "412 MB" (a number and B, KB, MB or GB) in bytes; 0 for anything else.
double sizeInBytes(const QString& number, const QString& unit)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return 0;
    static const QStringList units{QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")};
    // The position in the list is the power of 1024: "MB" is at 2, so "412 MB" gives 412 × 1024 ×
    // 1024.
    const qsizetype power = units.indexOf(unit);
    return power < 0 ? 0 : value * std::pow(1024.0, double(power));
}

}  // namespace

QString MemoryWatchdog::topCategories(const QString& text, int limit)
{
    // Keeps the table's own order, so reading can stop at the limit.
    QStringList rows;
    for (const CategoryRow& row : categoryRows(text, limit))
        rows.append(row.words[0] + u' ' + row.words[1] + u' ' + row.name());
    return rows.join(QStringLiteral("; "));
}

QString MemoryWatchdog::topResidentCategories(const QString& text, int limit)
{
    QList<QPair<double, QString>> resident;
    // Every row is needed before sorting, since a row far down the table may hold the most once
    // its first two sizes are added: 3 MB and 2048 MB make 2051 MB.
    for (const CategoryRow& row : categoryRows(text, std::numeric_limits<qsizetype>::max())) {
        const double bytes = sizeInBytes(row.words[0], row.words[1]) + sizeInBytes(row.words[2], row.words[3]);
        resident.append({bytes, row.name()});
    }
    // Rows of equal size stay in table order.
    std::stable_sort(resident.begin(), resident.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList rows;
    for (qsizetype i = 0; i < std::min<qsizetype>(limit, resident.size()); ++i)
        rows.append(QStringLiteral("%1 MB %2").arg(resident[i].first * kBytesToMB, 0, 'f', 0).arg(resident[i].second));
    return rows.join(QStringLiteral("; "));
}

}  // namespace corvallet
