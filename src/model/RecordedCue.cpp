/*
 * Turns captured cue events into the time-ordered list of cues to be called. Each event's source
 * decides the department; events without one, or before the minimum time, are left out, and the
 * rest go through the shared sort.
 */
#include "model/RecordedCue.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace corvallet {

std::optional<CallType> callType(CueSource source)
{
    switch (source) {
    case CueSource::grandMA3:
    case CueSource::grandMA2:
    case CueSource::eos:
    // An unknown source counts as lighting, so its cues stay in the list instead of being dropped.
    case CueSource::unknown: return CallType::lx;
    case CueSource::qlab: return CallType::qlab;
    case CueSource::millumin: return CallType::millumin;
    case CueSource::pixera:
    case CueSource::disguise:
    case CueSource::mediaServer: return CallType::media;
    case CueSource::automation:
    case CueSource::psn: return CallType::fly;
    case CueSource::audioConsole:
    case CueSource::theatreMix: return std::nullopt;
    }
    return std::nullopt;
}

QList<RecordedCue> recordedCues(const QList<CueEvent>& events, double minimumTime)
{
    QList<RecordedCue> out;
    for (const CueEvent& event : events) {
        const auto type = callType(event.source);
        // A cue exactly at minimumTime is kept.
        if (!type || event.videoTimestamp < minimumTime)
            continue;
        // The values are matched to the struct's members by position, so this order must follow
        // the declaration.
        out.append(RecordedCue{event.id, *type, event.cueNumber, event.videoTimestamp, event.cueNumberText,
                               event.ltcTimecode});
    }
    return sortedByTime(out);
}

QList<RecordedCue> sortedByTime(const QList<RecordedCue>& cues)
{
    // Orders positions and copies each cue once, rather than swapping cues
    // (and their optional texts) about.
    std::vector<qsizetype> order(static_cast<std::size_t>(cues.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Stable, so equal times keep their input order: times 5, 2, 5 give positions 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return cues[a].time < cues[b].time; });
    QList<RecordedCue> out;
    out.reserve(cues.size());
    for (qsizetype i : order)
        out.append(cues[i]);
    return out;
}

}  // namespace corvallet
