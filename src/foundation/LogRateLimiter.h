#pragma once

#include "foundation/Clock.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

// Keeps the log lines that outside input causes (datagrams, peers on the
// network) from filling the disk: for each key, at most `lines` lines in a
// window of the scheduler's monotonic clock, every line made one line and cut
// to a length. What a window holds back is counted and said in one summary
// line ("<key> (57 more suppressed)" unless the owner words it otherwise) when
// the window ends: at the key's next line, or on the scheduler at the window's
// end, whichever comes first.
//
// Keys are the owner's own words, never text from outside, so their number is
// fixed by the code. Use it on the scheduler's thread only; destroying it
// cancels its pending summary.
class LogRateLimiter {
public:
    struct Limit {
        int lines = 20;
        std::chrono::nanoseconds window = std::chrono::seconds(10);
    };
    using Write = std::function<void(const QString& line)>;
    using Summary = std::function<QString(const QString& key, int suppressed)>;

    static constexpr qsizetype defaultLineLimit = 1000;

    // `lineLimit` counts UTF-16 units of the whole line, "…" included.
    LogRateLimiter(Scheduler& scheduler, Limit limit, qsizetype lineLimit = defaultLineLimit, Summary summary = {});
    ~LogRateLimiter();
    LogRateLimiter(const LogRateLimiter&) = delete;
    LogRateLimiter& operator=(const LogRateLimiter&) = delete;

    // Hands the bounded line to `write` when the key's window has room (true);
    // otherwise counts it (false). The key's summary later goes to the
    // `write` of its newest line.
    bool log(const QString& key, const QString& line, const Write& write);
    // The same for a line `line` makes: a line held back is never made, so a
    // flood of them costs no text.
    bool log(const QString& key, const std::function<QString()>& line, const Write& write);
    // Writes the summaries of the windows that have ended.
    void flush();

    Limit limit() const { return m_limit; }

    // Line breaks and tabs as spaces, other control and format characters
    // (and the line and paragraph separators) dropped: text from outside
    // cannot forge further log lines.
    static QString singleLine(QStringView text);
    // singleLine, then at most `limit` UTF-16 units in all: a longer text
    // keeps its start and ends in "…", never splitting a surrogate pair.
    static QString boundedLine(QStringView text, qsizetype limit);
    static QString defaultSummary(const QString& key, int suppressed);

private:
    struct Stream {
        std::optional<std::chrono::nanoseconds> windowStart;
        int lines = 0;
        int suppressed = 0;
        Write write;
    };

    void endWindow(const QString& key, Stream& stream);
    void scheduleFlush();

    Scheduler& m_scheduler;
    Limit m_limit;
    qsizetype m_lineLimit;
    Summary m_summary;
    QHash<QString, Stream> m_streams;
    DelayedWork m_flushWork;
    std::chrono::nanoseconds m_flushDeadline{0};
};

}  // namespace corvallet
