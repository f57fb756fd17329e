// Show times and the next curtain; show bible entries and act labels.

#include "project/ProjectManager.h"

#include "project/ShowTimes.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

// ---- Show times ----

std::optional<QDateTime> ProjectManager::parseShowTime(const QString& text) const
{
    // The present time is passed in, here and in the methods below, so the ShowTimes functions
    // work from the manager's clock.
    return ShowTimes::parseShowTime(text, currentTime());
}

std::optional<QDateTime> ProjectManager::nextCurtainTime() const
{
    return ShowTimes::nextCurtain(m_showTimes, m_nextCurtainOverride, currentTime());
}

// When todayAt gives no time for this hour and minute, the existing override stays in place.
void ProjectManager::setNextCurtainOverride(int hour, int minute)
{
    if (const auto time = ShowTimes::todayAt(hour, minute, currentTime())) {
        setNextCurtainOverride(std::optional<QDateTime>(*time));
    }
}

// Counts on from the curtain now shown as next, not from the present time, so a repeated call can
// move on from the previous result. The present time stands in only when there is no next curtain.
// If no later show time is found, the override isn't changed.
void ProjectManager::advanceToNextShowTime()
{
    const QDateTime present = currentTime();
    const QDateTime current = nextCurtainTime().value_or(present);
    if (const auto next = ShowTimes::firstAfter(m_showTimes, current, present)) {
        setNextCurtainOverride(std::optional<QDateTime>(*next));
    }
}

// ---- Show bible ----

void ProjectManager::addShowBibleEntry(const ShowBibleEntry& entry)
{
    // The bible methods edit a copy and hand it to setShowBible, so the change goes through the
    // setter instead of straight into the member.
    QList<ShowBibleEntry> list = m_showBible;
    list.append(entry);
    setShowBible(list);
    setIsDirty(true);
}

void ProjectManager::updateShowBibleEntry(const ShowBibleEntry& entry)
{
    QList<ShowBibleEntry> list = m_showBible;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ShowBibleEntry& e) { return e.id == entry.id; });
    // An unknown id changes nothing, adds no entry and doesn't mark the project dirty.
    if (found == list.end()) {
        return;
    }
    *found = entry;
    // Stamped after the assignment, which would otherwise overwrite it with the caller's own
    // updatedAt.
    found->updatedAt = currentTime();
    setShowBible(list);
    setIsDirty(true);
}

void ProjectManager::removeShowBibleEntry(const QUuid& id)
{
    QList<ShowBibleEntry> list = m_showBible;
    list.removeIf([&](const ShowBibleEntry& e) { return e.id == id; });
    setShowBible(list);
    setIsDirty(true);
}

QList<ShowBibleEntry> ProjectManager::showBibleEntries(double cueNumber) const
{
    QList<ShowBibleEntry> entries;
    for (const ShowBibleEntry& entry : m_showBible) {
        // Cue numbers are doubles, so they match within 0.001: 12.5004 finds an entry for 12.5,
        // while 12.51 doesn't. Entries without a cue number never match.
        if (entry.cueNumber && std::fabs(*entry.cueNumber - cueNumber) < 0.001) {
            entries.append(entry);
        }
    }
    return entries;
}

// ---- Acts ----

std::optional<QString> ProjectManager::actLabel(double startCue, double endCue) const
{
    // Acts are the stretches between intervals. With show start 1, an interval from 50 to 51 and
    // show end 100, the acts are 1 to 50 and 51 to 100, so the cues 51 and 100 give "Act 2".
    // Without a start cue or a single placed interval there is no label.
    if (!m_showStartCue) {
        return std::nullopt;
    }
    struct Span {
        double start;
        double end;
    };
    QList<Span> spans;
    for (const ShowIntervalTiming& interval : m_timingIntervals) {
        if (interval.startCue) {
            // An interval without an end cue counts as a single point, so the next act starts at
            // the cue where the interval began.
            spans.append({*interval.startCue, interval.endCue.value_or(*interval.startCue)});
        }
    }
    if (spans.isEmpty()) {
        return std::nullopt;
    }
    // Each act is built from neighbouring intervals, so they must be in cue order, whatever order
    // they were entered in.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

    struct Act {
        double start;
        double end;
    };
    QList<Act> acts{{*m_showStartCue, spans.first().start}};
    for (qsizetype k = 1; k < spans.size(); ++k) {
        acts.append({spans[k - 1].end, spans[k].start});
    }
    // Without an end cue the last act has no known end and is left out, so its cues get no label.
    if (m_showEndCue) {
        acts.append({spans.last().end, *m_showEndCue});
    }
    for (qsizetype i = 0; i < acts.size(); ++i) {
        const Act& act = acts[i];
        // Both ends may be off by one cue number. The first act also accepts any earlier start:
        // with show start 1, a range that begins at 0.5 still fits.
        const bool startMatches = i == 0 ? startCue <= act.start + 1 : std::fabs(startCue - act.start) <= 1;
        if (startMatches && std::fabs(endCue - act.end) <= 1) {
            return QStringLiteral("Act %1").arg(i + 1);
        }
    }
    return std::nullopt;
}

}  // namespace corvallet
