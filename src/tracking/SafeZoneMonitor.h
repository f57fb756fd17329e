#pragma once

#include "model/CueEvent.h"
#include "tracking/PSNTrackReader.h"
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"
#include "tracking/SafeZoneViolation.h"

#include <QList>

#include <optional>

namespace corvallet {

// Replays a recorded take's tracking file against the show's safe zones and
// cue rules: every episode in which a tracker came within a zone's margin (a
// warning) or went inside it (a violation). Keeps nothing between scans; any
// thread.
class SafeZoneMonitor {
public:
    struct Key {
        QUuid zone;
        qint64 tracker = 0;
        bool operator==(const Key&) const = default;
    };

    // How a position stands against a zone (32-bit arithmetic).
    struct Classification {
        enum class Kind { outside, near, inside };
        Kind kind = Kind::outside;
        float penetration = 0;
    };
    static Classification classify(const SafeZone& zone, const PSNVec3& position);

    // The zones of `activeIDs` that hold at least one of the trackers, by the
    // inside test without margins, in stored order: what the stage scene's
    // breach banner names for live and recorded trackers alike.
    static QList<SafeZone> breachedZones(const QList<SafeZone>& zones, const QSet<QUuid>& activeIDs,
                                         const PSNTrackerMap& trackers);

    // Samples every `step` seconds from 0 to the last frame; `cues` are the
    // take's cues in ascending videoTimestamp (only cueNumber and
    // videoTimestamp are read). Sorted by ascending enterTimestamp; empty
    // without zones, rules, frames or a last frame time above 0.
    static QList<SafeZoneViolation> scan(const PSNTrackReader& reader, const QList<SafeZone>& zones,
                                         const QList<SafeZoneCueRule>& rules, const QList<CueEvent>& cues,
                                         double step);
};

size_t qHash(const SafeZoneMonitor::Key& key, size_t seed = 0) noexcept;

}  // namespace corvallet
