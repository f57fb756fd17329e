#pragma once

#include "model/CueSource.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// One lighting cue track (a console cue list or sequence) seen in the cue
// input, with its counters. Not stored as JSON.
struct LXTrackInfo {
    QString key;
    QString label;
    CueSource source = CueSource::unknown;
    int count = 0;
    double firstTimestamp = 0;
    QString name;  // as the console names it; may be empty
    std::optional<double> lastCueNumber;
    QString lastCueLabel;
    std::optional<QDateTime> lastCueAt;
    int liveCueCount = 0;

    bool operator==(const LXTrackInfo&) const = default;

    // "Seq 5, Main"; the label alone when the name is empty or already in it.
    QString displayName() const;
};

size_t qHash(const LXTrackInfo& track, size_t seed = 0);

}  // namespace corvallet

template <>
struct std::hash<corvallet::LXTrackInfo> {
    size_t operator()(const corvallet::LXTrackInfo& track) const { return corvallet::qHash(track); }
};
