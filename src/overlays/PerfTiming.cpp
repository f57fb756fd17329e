/*
 * Times labelled steps: opening stores a start under the label, closing takes it out and reports
 * it if it ran long enough, both through one mutex-guarded table, so the two calls may come from
 * different threads.
 */
#include "overlays/PerfTiming.h"

#include <QHash>

#include <chrono>
#include <mutex>

namespace corvallet {

namespace {

std::mutex& tableLock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, std::chrono::steady_clock::time_point>& table()
{
    static QHash<QString, std::chrono::steady_clock::time_point> marks;
    return marks;
}

}  // namespace

void PerfTiming::open(const QString& label)
{
    std::lock_guard guard(tableLock());
    // Opening a label again restarts its mark.
    table().insert(label, std::chrono::steady_clock::now());
}

std::optional<QString> PerfTiming::close(const QString& label, double thresholdMs)
{
    std::chrono::steady_clock::time_point started;
    {
        std::lock_guard guard(tableLock());
        auto it = table().find(label);
        if (it == table().end())
            return std::nullopt;
        started = it.value();
        // Gone even when the time is below the threshold, so a second close gives none.
        table().erase(it);
    }
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (elapsedMs < thresholdMs)
        return std::nullopt;
    return line(label, elapsedMs);
}

QString PerfTiming::line(const QString& label, double elapsedMs)
{
    // Both texts go in with one arg call, so a %2 inside the label is kept as it is.
    return QStringLiteral("%1, %2 ms").arg(label, QString::number(elapsedMs, 'f', 1));
}

}  // namespace corvallet
