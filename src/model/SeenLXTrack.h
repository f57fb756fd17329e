#pragma once

#include "foundation/Json.h"
#include "model/CueSource.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace corvallet {

struct LXTrackInfo;

// The remembered identity of a lighting track, stored in the project document.
struct SeenLXTrack {
    QString key;
    QString label;
    QString name;
    CueSource source = CueSource::unknown;

    bool operator==(const SeenLXTrack&) const = default;

    // A track record with no cues counted yet.
    LXTrackInfo trackInfo() const;
    static SeenLXTrack fromTrackInfo(const LXTrackInfo& track);

    QJsonObject toJson() const;
    // All four keys required; an unknown source text reads as unknown.
    static SeenLXTrack readJson(const JsonReader& r);
};

size_t qHash(const SeenLXTrack& track, size_t seed = 0);

}  // namespace corvallet

template <>
struct std::hash<corvallet::SeenLXTrack> {
    size_t operator()(const corvallet::SeenLXTrack& track) const { return corvallet::qHash(track); }
};
