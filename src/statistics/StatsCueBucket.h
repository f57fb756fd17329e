#pragma once

#include "model/CueSource.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The five groups the project statistics count cues in.
enum class StatsCueBucket { lighting, qlab, media, audio, other };

namespace StatsCueBuckets {
// In the order the statistics list them.
const QList<StatsCueBucket>& all();
// "Lighting", "QLab", "Media servers", "Audio consoles", "Other".
QString rawValue(StatsCueBucket bucket);
// Exactly one of the five texts; none for anything else.
std::optional<StatsCueBucket> fromRawValue(const QString& text);
StatsCueBucket forSource(CueSource source);
}  // namespace StatsCueBuckets

}  // namespace corvallet
