#pragma once

#include "model/CueSource.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace corvallet {

// A cue a media server (QLab, Millumin, Pixera, disguise) reports running,
// with its timing, as the links keep it and the overlay's running-cues
// widget shows it. Identified by `id`; equal when every field is.
struct QLabRunningCue {
    QString id;
    QString number;
    QString name;
    double elapsed = 0;         // seconds; 0 or less when the server sent none
    double duration = 0;        // seconds; 0 when unknown
    double percentElapsed = 0;  // 0 … 1
    QDateTime startedAt;
    CueSource source = CueSource::qlab;
    // The server's cue type word (may be empty).
    QString type;
    bool hasReceivedTimeData = false;
    // When timing last arrived, on the monotonic clock (a wall-clock step
    // must neither drop a live cue nor keep a dead one).
    std::chrono::nanoseconds lastUpdatedAt{0};
    // The extra QLab instance's ID; none for the main link's cues.
    std::optional<QString> instanceID;
    // The link's trimmed label; none when it is empty.
    std::optional<QString> instanceLabel;

    bool operator==(const QLabRunningCue&) const = default;
};

}  // namespace corvallet
