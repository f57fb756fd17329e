/*
 * Gives a lighting track its shown name, and a hash over the same fields that the defaulted
 * equality compares, so that equal tracks hash alike.
 */
#include "model/LXTrackInfo.h"

namespace corvallet {

QString LXTrackInfo::displayName() const
{
    if (!name.isEmpty() && !label.contains(name, Qt::CaseInsensitive))
        return label + QStringLiteral(", ") + name;
    return label;
}

size_t qHash(const LXTrackInfo& track, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, track.key);
    seed = combine(seed, track.label);
    seed = combine(seed, rawValue(track.source));
    seed = combine(seed, track.count);
    seed = combine(seed, track.firstTimestamp);
    seed = combine(seed, track.name);
    // Whether a value exists is mixed in first, which tells no last cue from last cue 0.
    seed = combine(seed, track.lastCueNumber.has_value());
    if (track.lastCueNumber)
        seed = combine(seed, *track.lastCueNumber);
    seed = combine(seed, track.lastCueLabel);
    seed = combine(seed, track.lastCueAt.has_value());
    // Dates compare by instant whatever their time zone, so the instant is hashed.
    if (track.lastCueAt)
        seed = combine(seed, track.lastCueAt->toMSecsSinceEpoch());
    seed = combine(seed, track.liveCueCount);
    return seed;
}

}  // namespace corvallet
