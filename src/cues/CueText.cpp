/*
 * Formats durations, splits cue titles and picks landing times and standing cues from plain
 * values, with a defined answer for empty input.
 */
#include "cues/CueText.h"

#include <cmath>
#include <cstdint>

namespace corvallet {

namespace {

// Whole seconds beyond this cannot be counted exactly in a double or an int64.
constexpr double kLargestCountableSeconds = 9.0e15;

QString integerText(std::int64_t value)
{
    return QString::number(value);
}

}  // namespace

std::optional<QString> formatCompactDuration(double x)
{
    if (std::isnan(x) || std::isinf(x) || x < 0 || x > kLargestCountableSeconds)
        return std::nullopt;
    if (x < 60) {
        // Rounded to tenths before the split, so the carry works: 4.96 becomes 50 tenths and
        // prints "5.0s".
        const auto tenths = static_cast<std::int64_t>(std::round(x * 10));
        return integerText(tenths / 10) + QLatin1Char('.') + integerText(tenths % 10) + QLatin1Char('s');
    }
    // Rounding before the split keeps the seconds below 60: 119.6 becomes 120 and prints "2m".
    const auto s = static_cast<std::int64_t>(std::round(x));
    const std::int64_t h = s / 3600;
    const std::int64_t withinHour = s % 3600;
    const std::int64_t m = withinHour / 60;
    const std::int64_t r = s % 60;
    if (s < 3600) {
        if (r == 0)
            return integerText(m) + QLatin1Char('m');
        return integerText(m) + QLatin1Char('m') + integerText(r) + QLatin1Char('s');
    }
    // 3600 prints "1h" and 3900 prints "1h5m"; 3620 reaches the last form and prints "1h0m20s".
    if (withinHour < 60 && r == 0)
        return integerText(h) + QLatin1Char('h');
    if (withinHour >= 60 && r == 0)
        return integerText(h) + QLatin1Char('h') + integerText(m) + QLatin1Char('m');
    return integerText(h) + QLatin1Char('h') + integerText(m) + QLatin1Char('m') + integerText(r) + QLatin1Char('s');
}

std::pair<std::optional<QString>, QString> splitTitleAtDash(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return {std::nullopt, QString()};
    // Only the first separator counts: "A - B - C" gives "A" and "B - C".
    const qsizetype at = trimmed.indexOf(QLatin1String(" - "));
    if (at >= 0) {
        const QString before = trimmed.left(at).trimmed();
        const QString after = trimmed.mid(at + 3).trimmed();
        if (!before.isEmpty() && !after.isEmpty())
            return {before, after};
    }
    return {std::nullopt, trimmed};
}

double cueJumpLandingTime(const QList<double>& times, double c, double p)
{
    // A rate that is not a number would poison every comparison below; read
    // it as normal speed.
    if (std::isnan(p))
        p = 1;
    const bool normalSpeed = p <= 1;
    const double window = normalSpeed ? 0.25 : 0.25 / p;
    const qsizetype n = times.size();
    qsizetype e = -1;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (times[i] <= c + window) {
            e = i;
            break;
        }
    }
    // With times 0, 0.02, 0.04, 0.06, 0.08, c = 0 and p = 50, the window is 0.005, e is 0 and the
    // bound is 0.05, which is nearer than 0.2 and is returned.
    if (e >= 0 && e + 2 < n && c < times[e + 2]) {
        const double bound = e + 3 < n ? (times[e + 2] + times[e + 3]) / 2 : times[e + 2] + 0.001;
        return std::min(c + 0.2, bound);
    }
    if (normalSpeed)
        return c + 0.2;
    // Without enough frame times the step shrinks with the rate: 0.2 s up to 12.5, and 0.05 s at
    // 50.
    return c + std::min(0.2, 2.5 / p);
}

double cueNumberAtOrBefore(const QList<CueEvent>& cues, double time)
{
    // With cue times 5, 20, 10 and time 12, the third cue is found first and wins.
    for (qsizetype i = cues.size() - 1; i >= 0; --i) {
        if (!(cues[i].videoTimestamp > time))
            return cues[i].cueNumber;
    }
    return 0;
}

}  // namespace corvallet
