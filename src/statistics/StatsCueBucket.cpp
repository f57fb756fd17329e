#include "statistics/StatsCueBucket.h"

namespace corvallet {

namespace StatsCueBuckets {

const QList<StatsCueBucket>& all()
{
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
    for (StatsCueBucket bucket : all())
        if (rawValue(bucket) == text)
            return bucket;
    return std::nullopt;
}

StatsCueBucket forSource(CueSource source)
{
    switch (source) {
    case CueSource::grandMA3:
    case CueSource::grandMA2:
    case CueSource::eos:
        return StatsCueBucket::lighting;
    case CueSource::qlab:
        return StatsCueBucket::qlab;
    case CueSource::millumin:
    case CueSource::pixera:
    case CueSource::disguise:
    case CueSource::mediaServer:
        return StatsCueBucket::media;
    case CueSource::audioConsole:
    case CueSource::theatreMix:
        return StatsCueBucket::audio;
    case CueSource::automation:
    case CueSource::psn:
    case CueSource::unknown:
        return StatsCueBucket::other;
    }
    return StatsCueBucket::other;
}

}  // namespace StatsCueBuckets

}  // namespace corvallet
