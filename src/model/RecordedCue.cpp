#include "model/RecordedCue.h"

#include <algorithm>

namespace corvallet {

std::optional<CallType> callType(CueSource source)
{
    switch (source) {
    case CueSource::grandMA3:
    case CueSource::grandMA2:
    case CueSource::eos:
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
        if (!type || event.videoTimestamp < minimumTime)
            continue;
        out.append(RecordedCue{event.id, *type, event.cueNumber, event.videoTimestamp, event.cueNumberText,
                               event.ltcTimecode});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RecordedCue& a, const RecordedCue& b) { return a.time < b.time; });
    return out;
}

}  // namespace corvallet
