/*
 * Limits log output per key with a fixed window that starts at a key's first line and a count of
 * the lines held back in it. log() closes an expired window, then either writes the line or counts
 * it. The first line held back makes sure a flush is scheduled, one for all keys at the earliest
 * end needed; flush() closes ended windows and schedules the next. Log lines and summaries alike
 * pass through boundedLine() before a writer sees them.
 */
#include "foundation/LogRateLimiter.h"

#include <QChar>
#include <QList>
#include <QPair>

#include <utility>

namespace corvallet {

LogRateLimiter::LogRateLimiter(Scheduler& scheduler, Limit limit, qsizetype lineLimit, Summary summary)
    : m_scheduler(scheduler)
    , m_limit(limit)
    , m_lineLimit(lineLimit)
    , m_summary(summary ? std::move(summary) : Summary(&LogRateLimiter::defaultSummary))
{
}

LogRateLimiter::~LogRateLimiter()
{
    // The scheduled work captures `this`, so it must not outlive the object.
    m_flushWork.cancel();
}

bool LogRateLimiter::log(const QString& key, const QString& line, const Write& write)
{
    return log(key, std::function<QString()>([&line] { return line; }), write);
}

bool LogRateLimiter::log(const QString& key, const std::function<QString()>& line, const Write& write)
{
    const auto now = m_scheduler.clock().now();
    Stream& stream = m_streams[key];
    stream.write = write;
    // The end is exclusive: with a 10 s window begun at 5 s, a line at 15 s already opens a new
    // one.
    if (!stream.windowStart || now - *stream.windowStart >= m_limit.window) {
        endWindow(key, stream);
        stream.windowStart = now;
    }
    if (stream.lines >= m_limit.lines) {
        // Later held-back lines of this window need no scheduling, as the first has seen to it.
        if (++stream.suppressed == 1) {
            const auto deadline = *stream.windowStart + m_limit.window;
            // With a flush pending for 15 s, a window ending at 12 s moves it forward; one ending
            // at 18 s leaves it, and flush() reschedules for that.
            if (!m_flushWork.isPending() || deadline < m_flushDeadline) {
                m_flushWork.cancel();
                m_flushDeadline = deadline;
                m_flushWork = m_scheduler.scheduleAt(deadline, [this] { flush(); });
            }
        }
        return false;
    }
    // Counted before the write, so a writer that logs under the same key finds this line already
    // counted.
    ++stream.lines;
    if (write)
        write(boundedLine(line(), m_lineLimit));
    return true;
}

void LogRateLimiter::endWindow(const QString& key, Stream& stream)
{
    const int suppressed = std::exchange(stream.suppressed, 0);
    stream.windowStart.reset();
    stream.lines = 0;
    if (suppressed > 0 && stream.write)
        stream.write(boundedLine(m_summary(key, suppressed), m_lineLimit));
}

void LogRateLimiter::flush()
{
    m_flushWork.cancel();
    const auto now = m_scheduler.clock().now();
    // Collected first: a writer may log again, which would change the table
    // under the loop.
    QList<QPair<Write, QString>> summaries;
    std::optional<std::chrono::nanoseconds> next;
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        Stream& stream = it.value();
        if (!stream.windowStart)
            continue;
        const auto end = *stream.windowStart + m_limit.window;
        if (now < end) {
            // A window that held nothing back owes no summary, so it needs no wake-up.
            if (stream.suppressed > 0 && (!next || end < *next))
                next = end;
            continue;
        }
        const int suppressed = std::exchange(stream.suppressed, 0);
        stream.windowStart.reset();
        stream.lines = 0;
        if (suppressed > 0 && stream.write)
            summaries.append({stream.write, boundedLine(m_summary(it.key(), suppressed), m_lineLimit)});
    }
    // Scheduled before the writers run, so a line they log compares its deadline with the current
    // one.
    if (next) {
        m_flushDeadline = *next;
        m_flushWork = m_scheduler.scheduleAt(*next, [this] { flush(); });
    }
    for (const auto& [write, line] : summaries)
        write(line);
}

QString LogRateLimiter::singleLine(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t u = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(c, text[i + 1]);
            units = 2;
        }
        if (u == u'\n' || u == u'\r' || u == u'\t') {
            out += QLatin1Char(' ');
        } else {
            const auto category = QChar::category(u);
            if (category != QChar::Other_Control && category != QChar::Other_Format
                && category != QChar::Separator_Line && category != QChar::Separator_Paragraph)
                out += text.mid(i, units);
        }
        // Skips the low half of a pair; the loop's own step covers the first unit.
        i += units - 1;
    }
    return out;
}

QString LogRateLimiter::boundedLine(QStringView text, qsizetype limit)
{
    QString line = singleLine(text);
    if (line.size() <= limit)
        return line;
    if (limit < 1)
        return QString();
    // One unit is kept for the ellipsis: limit 5 turns "abcdefgh" into "abcd…".
    qsizetype keep = limit - 1;
    if (keep > 0 && line.at(keep - 1).isHighSurrogate())
        --keep;
    line.truncate(keep);
    return line + QChar(0x2026);
}

QString LogRateLimiter::defaultSummary(const QString& key, int suppressed)
{
    return key + QStringLiteral(" (") + QString::number(suppressed) + QStringLiteral(" more suppressed)");
}

}  // namespace corvallet
