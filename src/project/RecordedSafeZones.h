#pragma once

#include "foundation/Bookmark.h"
#include "foundation/RegularFile.h"
#include "model/CueEvent.h"
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

namespace corvallet {

// The tracking file recorded beside a take: "<movie name without extension>_psn.bin".
QString trackingFileFor(const QUrl& movie);

// The number of the last cue at or before `seconds` of video time; 0 before
// the first cue. `sortedCues` are in time order.
double standingCueNumber(const QList<CueEvent>& sortedCues, double seconds);

// Samples a recorded track against the zones and cue rules. Given the whole
// tracking file; none when the file is not a tracking file.
template <typename Violation>
using SafeZoneReplay = std::function<std::optional<QList<Violation>>(
    const QByteArray& trackingFile, const QList<SafeZone>& zones, const QList<SafeZoneCueRule>& rules,
    const QList<CueEvent>& sortedCues, const std::function<double(double)>& standingCue, double step)>;

// The safe-zone violations of a recorded take for its session summary. Every
// failure (no movie, no zones or rules, no readable tracking file) gives an
// empty list.
template <typename Violation>
QList<Violation> recordedSafeZoneViolations(const std::optional<QUrl>& movie, const QList<SafeZone>& zones,
                                            const QList<SafeZoneCueRule>& rules, const QList<CueEvent>& cues,
                                            const SafeZoneReplay<Violation>& replay)
{
    constexpr double kSamplingStep = 0.05;
    if (!movie || zones.isEmpty() || rules.isEmpty() || !replay)
        return {};
    const QString moviePath = movie->toLocalFile();
    const bool granted = Bookmark::startAccessing(moviePath);
    const Expected<QByteArray> read = readRegularFile(trackingFileFor(*movie), RegularFileKind::tracking);
    if (granted)
        Bookmark::stopAccessing(moviePath);
    if (!read)
        return {};
    const QByteArray& content = *read;

    QList<CueEvent> sorted = cues;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    const auto standing = [&sorted](double seconds) { return standingCueNumber(sorted, seconds); };
    return replay(content, zones, rules, sorted, standing, kSamplingStep).value_or(QList<Violation>{});
}

}  // namespace corvallet
