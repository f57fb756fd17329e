#pragma once

#include "model/CueSource.h"

#include <QDateTime>
#include <QString>

namespace corvallet {

// A cue a media server (QLab, Millumin, Pixera, disguise) reports running,
// as the overlay's running-cues widget shows it.
struct QLabRunningCue {
    QString id;
    QString number;
    QString name;
    double elapsed = 0;         // seconds; 0 or less when the server sent none
    double duration = 0;        // seconds; 0 when unknown
    double percentElapsed = 0;  // 0 … 1
    QDateTime startedAt;
    CueSource source = CueSource::qlab;

    bool operator==(const QLabRunningCue&) const = default;
};

}  // namespace corvallet
