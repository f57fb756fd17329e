#pragma once

#include "model/CueEvent.h"
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"
#include "tracking/SafeZoneViolation.h"

#include <QList>
#include <QUrl>

namespace corvallet {

// The safe-zone violations of a finished take for its session summary: the
// tracking file beside the movie replayed against the show's zones and cue
// rules every 0.05 s. Empty when the take has no readable tracking file, or
// the show no zones or rules. Off the main thread.
QList<SafeZoneViolation> takeSafeZoneViolations(const QUrl& movie, const QList<SafeZone>& zones,
                                                const QList<SafeZoneCueRule>& rules, const QList<CueEvent>& cues);

}  // namespace corvallet
