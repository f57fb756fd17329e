#pragma once

#include "foundation/Json.h"

#include <QHashFunctions>
#include <QJsonObject>

namespace corvallet {

// One entry of a take's audio channel map: the audio track, the channel within
// it and the playback mixer row it goes to.
struct AudioChannelRoute {
    qint64 track = 0;
    qint64 channel = 0;
    qint64 row = 0;

    bool operator==(const AudioChannelRoute&) const = default;

    QJsonObject toJson() const;
    // All three keys required.
    static AudioChannelRoute readJson(const JsonReader& r);
};

inline size_t qHash(const AudioChannelRoute& route, size_t seed = 0)
{
    return qHashMulti(seed, route.track, route.channel, route.row);
}

}  // namespace corvallet
