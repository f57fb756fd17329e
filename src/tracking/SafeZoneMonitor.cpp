/*
 * Measures trackers against zones, for one moment in breachedZones and over a whole recording in
 * scan, with classify as the test in both. scan steps through time, finds the standing cue and its
 * active zones, and classifies each sampled tracker. A pair of zone and tracker has at most one
 * open episode, which starts at the first sample near or inside and is closed when a sample no
 * longer finds the pair there.
 */
#include "tracking/SafeZoneMonitor.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace corvallet {

size_t qHash(const SafeZoneMonitor::Key& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.zone, key.tracker);
}

// Each e value is how far the position lies beyond a face, negative within. For a box with
// half-extents 1 at the origin, the point (0.7, 0, 0) gives about -0.3, -1 and -1: inside, with
// penetration 0.3 to the nearest face.
SafeZoneMonitor::Classification SafeZoneMonitor::classify(const SafeZone& zone, const PSNVec3& position)
{
    const float dx = position.x - zone.cx;
    const float dy = position.y - zone.cy;
    const float dz = position.z - zone.cz;
    Classification result;
    float distance;
    if (zone.shape.kind == SafeZone::Shape::Kind::box) {
        const float ex = std::fabs(dx) - zone.shape.hx;
        const float ey = std::fabs(dy) - zone.shape.hy;
        const float ez = std::fabs(dz) - zone.shape.hz;
        if (ex <= 0 && ey <= 0 && ez <= 0) {
            result.kind = Classification::Kind::inside;
            result.penetration = -std::max({ex, ey, ez});
            return result;
        }
        // Axes within the box add nothing: at (4, 5, 0) with half-extents 1 the overshoots are 3,
        // 4 and 0 and the distance is 5, near for a margin of 5 or more.
        const float ox = std::max(ex, 0.0f), oy = std::max(ey, 0.0f), oz = std::max(ez, 0.0f);
        distance = std::sqrt(ox * ox + oy * oy + oz * oz);
    } else {
        const float er = std::sqrt(dx * dx + dy * dy) - zone.shape.radius;
        const float ez = std::fabs(dz) - zone.shape.halfHeight;
        if (er <= 0 && ez <= 0) {
            result.kind = Classification::Kind::inside;
            result.penetration = -std::max(er, ez);
            return result;
        }
        const float orr = std::max(er, 0.0f), oz = std::max(ez, 0.0f);
        distance = std::sqrt(orr * orr + oz * oz);
    }
    // NaN compares false everywhere: such a position is outside.
    if (distance <= zone.margin)
        result.kind = Classification::Kind::near;
    return result;
}

QList<SafeZone> SafeZoneMonitor::breachedZones(const QList<SafeZone>& zones, const QSet<QUuid>& activeIDs,
                                               const PSNTrackerMap& trackers)
{
    QList<SafeZone> breached;
    for (const SafeZone& zone : zones) {
        if (!activeIDs.contains(zone.id))
            continue;
        SafeZone inner = zone;
        inner.margin = -1;  // margins are not part of a breach
        for (const PSNTracker& tracker : trackers) {
            if (classify(inner, tracker.pos).kind == Classification::Kind::inside) {
                // The stored zone is returned, with its own margin; the break keeps it from being
                // listed once per tracker.
                breached.append(zone);
                break;
            }
        }
    }
    return breached;
}

QList<SafeZoneViolation> SafeZoneMonitor::scan(const PSNTrackReader& reader, const QList<SafeZone>& zones,
                                               const QList<SafeZoneCueRule>& rules, const QList<CueEvent>& cues,
                                               double step)
{
    // The step test is a negation so that NaN is refused too; a step of 0 would never end the
    // loop.
    if (zones.isEmpty() || rules.isEmpty() || reader.times().empty() || !(step > 0))
        return {};
    const double end = double(reader.times().back());
    if (!(end > 0))
        return {};
    const auto names = reader.trackerNames();
    // Repeated addition drifts: three steps of 0.1 give 0.30000000000000004, which would miss a
    // last frame at 0.3.
    const double limit = end + 0.000001;

    QHash<Key, SafeZoneViolation> open;
    QList<SafeZoneViolation> closed;
    QSet<Key> seen;
    // The active set is a function of the standing cue alone; worked out
    // again only when the cue changes.
    std::optional<double> activeFor;
    QList<const SafeZone*> active;

    for (double t = 0; t <= limit; t += step) {
        double standing = 0;
        // Searched from the end, as the latest cue at or before t counts. Before the first cue the
        // number stays 0, so rules numbered 0 or lower apply.
        for (auto it = cues.crbegin(); it != cues.crend(); ++it) {
            if (it->videoTimestamp <= t) {
                standing = it->cueNumber;
                break;
            }
        }
        // Two NaN cues count as equal, or the set would be worked out again at every step.
        if (!activeFor || !(*activeFor == standing || (std::isnan(*activeFor) && std::isnan(standing)))) {
            activeFor = standing;
            const QSet<QUuid> ids = SafeZoneCueRule::activeZoneIDs(rules, standing);
            active.clear();
            for (const SafeZone& zone : zones) {
                if (ids.contains(zone.id))
                    active.append(&zone);
            }
        }
        seen.clear();
        if (!active.isEmpty()) {
            for (const auto& [id, sample] : reader.sample(t)) {
                for (const SafeZone* zone : std::as_const(active)) {
                    const Classification found = classify(*zone, sample.pos);
                    if (found.kind == Classification::Kind::outside)
                        continue;
                    const Key key{zone->id, id};
                    seen.insert(key);
                    const bool inside = found.kind == Classification::Kind::inside;
                    auto episode = open.find(key);
                    if (episode != open.end()) {
                        // An episode can rise from warning to violation but not fall back; near
                        // results carry penetration 0 and cannot lower the maximum.
                        episode->maxPenetration = std::max(episode->maxPenetration, found.penetration);
                        if (inside)
                            episode->severity = SafeZoneViolation::Severity::violation;
                        continue;
                    }
                    SafeZoneViolation violation;
                    violation.id = QUuid::createUuid();
                    violation.zoneID = zone->id;
                    violation.zoneName = zone->name;
                    violation.psnTrackerID = id;
                    violation.trackerName = names.value(id);
                    violation.cueNumber = standing;
                    violation.enterTimestamp = t;
                    violation.maxPenetration = found.penetration;
                    violation.peakSpeed = 0;
                    violation.severity =
                        inside ? SafeZoneViolation::Severity::violation : SafeZoneViolation::Severity::warning;
                    open.insert(key, violation);
                }
            }
        }
        // A pair not seen at this sample is over: the tracker moved off or is absent, or the zone
        // was switched off. Its exit time is this sample's, so up to one step late.
        for (auto it = open.begin(); it != open.end();) {
            if (seen.contains(it.key())) {
                ++it;
                continue;
            }
            it->exitTimestamp = t;
            closed.append(*it);
            it = open.erase(it);
        }
    }
    for (SafeZoneViolation& violation : open) {
        violation.exitTimestamp = end;
        closed.append(violation);
    }
    // Episodes were collected in the order they ended, so they still need sorting by start.
    std::stable_sort(closed.begin(), closed.end(), [](const SafeZoneViolation& a, const SafeZoneViolation& b) {
        return a.enterTimestamp < b.enterTimestamp;
    });
    return closed;
}

}  // namespace corvallet
