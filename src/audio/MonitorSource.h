#pragma once

#include <QHashFunctions>
#include <QUuid>

namespace corvallet {

// What the monitor output plays: one input track (by id) or the LTC input.
// The audio setup holds it as an optional value; absent means nothing is
// monitored.
struct MonitorSource {
    enum class Kind { track, ltc };

    Kind kind = Kind::ltc;
    QUuid trackID;  // only for Kind::track

    static MonitorSource track(const QUuid& id) { return {Kind::track, id}; }
    static MonitorSource ltc() { return {Kind::ltc, {}}; }

    bool isTrack() const { return kind == Kind::track; }

    bool operator==(const MonitorSource& other) const
    {
        return kind == other.kind && (kind == Kind::ltc || trackID == other.trackID);
    }
};

// `ltc` hashes as the discriminator 1; `track` as 0 followed by the id.
inline size_t qHash(const MonitorSource& source, size_t seed = 0)
{
    return source.kind == MonitorSource::Kind::ltc ? qHashMulti(seed, 1) : qHashMulti(seed, 0, source.trackID);
}

}  // namespace corvallet
