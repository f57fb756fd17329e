#include "project/ShowTimes.h"

#include <algorithm>

namespace corvallet {

namespace {

// A decimal integer: an optional sign, then ASCII digits only.
std::optional<int> parseInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - '0');
        if (value > 1'000'000) {
            return std::nullopt;  // far outside any hour or minute
        }
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::optional<QDateTime> ShowTimes::todayAt(int hour, int minute, const QDateTime& now)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return std::nullopt;
    }
    const QDateTime local = now.toLocalTime();
    QDateTime result(local.date(), QTime(hour, minute, 0), Qt::LocalTime);
    if (!result.isValid()) {
        return std::nullopt;  // a local time skipped by a daylight-saving change
    }
    return result;
}

std::optional<QDateTime> ShowTimes::parseShowTime(const QString& text, const QDateTime& now)
{
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto hour = parseInteger(pieces[0]);
    const auto minute = parseInteger(pieces[1]);
    if (!hour || !minute) {
        return std::nullopt;
    }
    return todayAt(*hour, *minute, now);
}

std::optional<QDateTime> ShowTimes::firstAfter(const QStringList& showTimes, const QDateTime& after,
                                               const QDateTime& now)
{
    std::optional<QDateTime> best;
    for (const QString& text : showTimes) {
        const auto time = parseShowTime(text, now);
        if (time && *time > after && (!best || *time < *best)) {
            best = time;
        }
    }
    return best;
}

std::optional<QDateTime> ShowTimes::nextCurtain(const QStringList& showTimes,
                                                const std::optional<QDateTime>& override_,
                                                const QDateTime& now)
{
    if (override_) {
        return override_;
    }
    return firstAfter(showTimes, now, now);
}

}  // namespace corvallet
