/*
 * Picks the incidents out of each run's show events by word and colour, turns them into rows and
 * merges both runs into one timeline. make calls rowsOf once for each side, and rowsOf lets
 * isIncident decide which events pass. No state is kept between calls.
 */
#include "statistics/IncidentsDiff.h"

#include "foundation/TextTrim.h"
#include "statistics/RehearsalSide.h"

#include <algorithm>

namespace corvallet {

bool IncidentsDiff::isIncident(const ShowEvent& event)
{
    const QString probe = (event.title + QLatin1Char(' ') + event.detail).toLower();
    // Checked first, so "Signal lost, then restored" is no incident, even when the event is red.
    if (probe.contains(QLatin1String("restored")) || probe.contains(QLatin1String("returned")))
        return false;
    for (const char* word : {"lost", "weak", "dropout", "dropped"})
        if (probe.contains(QLatin1String(word)))
            return true;
    return event.colour && event.colour->toLower() == QLatin1String("red");
}

QList<IncidentRow> IncidentsDiff::rowsOf(const RehearsalSide& side, ComparisonSide which)
{
    QList<IncidentRow> rows;
    for (const ShowEvent& event : side.sidecar.showEvents.value_or(QList<ShowEvent>())) {
        if (!isIncident(event))
            continue;
        IncidentRow row;
        row.id = QUuid::createUuid();
        row.side = which;
        row.wallClock = event.wallClock;
        const QString title = trimSpacesAndTabs(event.title);
        // A title of nothing but spaces and tabs gives way to the event's source.
        row.title = title.isEmpty() ? event.source : title;
        row.detail = event.detail;
        row.isWeak = (event.title + QLatin1Char(' ') + event.detail).toLower().contains(QLatin1String("weak"));
        rows.append(row);
    }
    return rows;
}

IncidentsDiff IncidentsDiff::make(const RehearsalSide& a, const RehearsalSide& b)
{
    IncidentsDiff diff;
    const QList<IncidentRow> inA = rowsOf(a, ComparisonSide::a);
    const QList<IncidentRow> inB = rowsOf(b, ComparisonSide::b);
    diff.rows = inA + inB;
    // Stable, so at equal times run A's rows stay ahead of B's and each run keeps its stored
    // order.
    std::stable_sort(diff.rows.begin(), diff.rows.end(),
                     [](const IncidentRow& x, const IncidentRow& y) { return x.wallClock < y.wallClock; });
    diff.countA = int(inA.size());
    diff.countB = int(inB.size());
    return diff;
}

}  // namespace corvallet
