/*
 * Sorts cue sources into the statistics groups and converts the groups to and from their texts.
 * The texts live in rawValue alone; fromRawValue searches them through all(), so both directions
 * stay in step.
 */
#include "statistics/StatsCueBucket.h"

#include "model/CueSourceDescriptor.h"

namespace corvallet {

namespace StatsCueBuckets {

const QList<StatsCueBucket>& all()
{
    // A bucket missing from this list would not be found by fromRawValue, even if rawValue had a
    // text for it.
    static const QList<StatsCueBucket> buckets{StatsCueBucket::lighting, StatsCueBucket::qlab, StatsCueBucket::media,
                                               StatsCueBucket::audio, StatsCueBucket::other};
    return buckets;
}

QString rawValue(StatsCueBucket bucket)
{
    switch (bucket) {
    case StatsCueBucket::lighting:
        return QStringLiteral("Lighting");
    case StatsCueBucket::qlab:
        return QStringLiteral("QLab");
    case StatsCueBucket::media:
        return QStringLiteral("Media servers");
    case StatsCueBucket::audio:
        return QStringLiteral("Audio consoles");
    case StatsCueBucket::other:
        return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}

std::optional<StatsCueBucket> fromRawValue(const QString& text)
{
    // The match is exact, case included: "QLab" gives qlab, "qlab" gives none.
    for (StatsCueBucket bucket : all())
        if (rawValue(bucket) == text)
            return bucket;
    return std::nullopt;
}

StatsCueBucket forSource(CueSource source)
{
    // A cue of unknown source is counted apart, not as lighting.
    if (source == CueSource::unknown)
        return StatsCueBucket::other;
    // Tested ahead of the family lookup, since no family below leads to the QLab bucket.
    if (source == CueSource::qlab)
        return StatsCueBucket::qlab;
    switch (descriptorOf(source).family) {
    case CueSourceFamily::lighting: return StatsCueBucket::lighting;
    case CueSourceFamily::media: return StatsCueBucket::media;
    case CueSourceFamily::audio: return StatsCueBucket::audio;
    // Automation and position cues have no group of their own and are counted with the unknown
    // ones.
    case CueSourceFamily::automation:
    case CueSourceFamily::position: return StatsCueBucket::other;
    }
    return StatsCueBucket::other;
}

}  // namespace StatsCueBuckets

}  // namespace corvallet
