#pragma once

#include "model/LXTrackInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvallet {

// What the main cue list chooser says about a heard lighting cue list: its
// age, its counts, the busiest list and whether it may be forgotten.
namespace LXTrackRowText {

// "SEQ"-style badge: "MA3", "MA2", "EOS", else "LX".
QString sourceBadge(CueSource source);
// Seconds since the last cue, truncated; a future date counts as 0.
qint64 ageSeconds(const QDateTime& lastCueAt, const QDateTime& now);
// "59s ago", "1m ago", "59m ago", "1h ago".
QString ageText(qint64 seconds);
// The last cue heard less than a minute ago (a future one included).
bool isActive(const LXTrackInfo& track, const QDateTime& now);
// "Cue 12.5, Blackout", "12 cues recorded", "nothing heard yet".
QString countsText(const LXTrackInfo& track);
// "busiest, <title>" of the busiest list, else "busiest list".
QString busiestSummary(const QList<LXTrackInfo>& tracks);
// Never carried a cue: nothing recorded, nothing live, no last-cue time.
bool canForget(const LXTrackInfo& track);

}  // namespace LXTrackRowText

}  // namespace corvallet
