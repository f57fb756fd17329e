/*
 * Carries a track's identity between LXTrackInfo and its stored JSON form, and hashes it for use
 * in sets and maps.
 */
#include "model/SeenLXTrack.h"

#include "model/LXTrackInfo.h"
#include "model/SidecarJson.h"

namespace corvallet {

LXTrackInfo SeenLXTrack::trackInfo() const
{
    LXTrackInfo track;
    track.key = key;
    track.label = label;
    track.name = name;
    track.source = source;
    return track;
}

// The values go in by declaration order. Key, label and name are all strings, so reordering the
// struct's fields would still compile and swap them silently.
SeenLXTrack SeenLXTrack::fromTrackInfo(const LXTrackInfo& track)
{
    return SeenLXTrack{track.key, track.label, track.name, track.source};
}

QJsonObject SeenLXTrack::toJson() const
{
    return QJsonObject{{QStringLiteral("key"), key},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("source"), rawValue(source)}};
}

SeenLXTrack SeenLXTrack::readJson(const JsonReader& r)
{
    SeenLXTrack track;
    // A key that fails require() leaves its field at the default, so the returned track alone
    // doesn't show whether the read succeeded.
    if (r.require(u"key"))
        track.key = r.string(u"key");
    if (r.require(u"label"))
        track.label = r.string(u"label");
    if (r.require(u"name"))
        track.name = r.string(u"name");
    if (r.require(u"source"))
        track.source = cueSourceFromStoredText(r.string(u"source"));
    return track;
}

// Covers the four fields that the defaulted == compares, so equal tracks hash equal.
size_t qHash(const SeenLXTrack& track, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, track.key);
    seed = combine(seed, track.label);
    seed = combine(seed, track.name);
    seed = combine(seed, rawValue(track.source));
    return seed;
}

}  // namespace corvallet
