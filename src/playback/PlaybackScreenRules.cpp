#include "playback/PlaybackScreenRules.h"

#include "model/CueKinds.h"
#include "model/TimecodeSection.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvallet {

QString PlaybackScreenRules::label(PlaybackRightTab tab)
{
    switch (tab) {
    case PlaybackRightTab::cues: return QStringLiteral("Cues");
    case PlaybackRightTab::notes: return QStringLiteral("Notes");
    case PlaybackRightTab::events: return QStringLiteral("Events");
    case PlaybackRightTab::timecodes: return QStringLiteral("Timecode");
    }
    return {};
}

QString PlaybackScreenRules::label(PlaybackCueLane lane)
{
    switch (lane) {
    case PlaybackCueLane::lx: return QStringLiteral("LX");
    case PlaybackCueLane::audio: return QStringLiteral("Audio");
    case PlaybackCueLane::media: return QStringLiteral("Media");
    case PlaybackCueLane::fly: return QStringLiteral("Fly");
    case PlaybackCueLane::cuepoints: return QStringLiteral("Cuepoints");
    }
    return {};
}

QList<PlaybackRightTab> PlaybackScreenRules::allRightTabs()
{
    return {PlaybackRightTab::cues, PlaybackRightTab::notes, PlaybackRightTab::events, PlaybackRightTab::timecodes};
}

QList<PlaybackCueLane> PlaybackScreenRules::allCueLanes()
{
    return {PlaybackCueLane::lx, PlaybackCueLane::audio, PlaybackCueLane::media, PlaybackCueLane::fly,
            PlaybackCueLane::cuepoints};
}

std::optional<PlaybackRightTab> PlaybackScreenRules::rightTabFromLabel(const QString& text)
{
    for (PlaybackRightTab tab : allRightTabs())
        if (label(tab) == text)
            return tab;
    return std::nullopt;
}

std::optional<PlaybackCueLane> PlaybackScreenRules::cueLaneFromLabel(const QString& text)
{
    for (PlaybackCueLane lane : allCueLanes())
        if (label(lane) == text)
            return lane;
    return std::nullopt;
}

QList<CueEvent> PlaybackScreenRules::firableCues(const QList<CueEvent>& cues)
{
    QList<CueEvent> out;
    for (const CueEvent& cue : cues)
        if (isLightingSource(cue.source))
            out.append(cue);
    return out;
}

PlaybackCueLane PlaybackScreenRules::laneForSource(CueSource source)
{
    if (isMediaServerSource(source))
        return PlaybackCueLane::media;
    if (isAudioSource(source))
        return PlaybackCueLane::audio;
    if (isFlySource(source))
        return PlaybackCueLane::fly;
    return PlaybackCueLane::lx;
}

bool PlaybackScreenRules::isUnnumberedQLabCue(const CueEvent& cue)
{
    return cue.source == CueSource::qlab && cue.cueNumber == 0
        && (!cue.cueNumberText || cue.cueNumberText->trimmed().isEmpty());
}

QList<PlaybackCueLane> PlaybackScreenRules::availableCueLanes(const QList<CueEvent>& loadedCues,
                                                              const QList<CueEvent>& cues,
                                                              const QList<NoteEvent>& notes, bool qlabNumberedOnly)
{
    bool audio = false, media = false, fly = false;
    for (const CueEvent& cue : cues) {
        if (isAudioSource(cue.source))
            audio = true;
        else if (isMediaServerSource(cue.source) && !(qlabNumberedOnly && isUnnumberedQLabCue(cue)))
            media = true;
        else if (isFlySource(cue.source))
            fly = true;
    }
    QList<PlaybackCueLane> lanes;
    if (!loadedCues.isEmpty())
        lanes.append(PlaybackCueLane::lx);
    if (audio)
        lanes.append(PlaybackCueLane::audio);
    if (media)
        lanes.append(PlaybackCueLane::media);
    if (fly)
        lanes.append(PlaybackCueLane::fly);
    if (!cuepointNotes(notes).isEmpty())
        lanes.append(PlaybackCueLane::cuepoints);
    return lanes;
}

QList<CueEvent> PlaybackScreenRules::laneCues(PlaybackCueLane lane, const QList<CueEvent>& loadedCues,
                                              const QList<CueEvent>& cues, bool qlabNumberedOnly)
{
    if (lane == PlaybackCueLane::lx)
        return loadedCues;
    QList<CueEvent> out;
    for (const CueEvent& cue : cues) {
        const bool fits = (lane == PlaybackCueLane::audio && isAudioSource(cue.source))
                       || (lane == PlaybackCueLane::fly && isFlySource(cue.source))
                       || (lane == PlaybackCueLane::media && isMediaServerSource(cue.source)
                           && !(qlabNumberedOnly && isUnnumberedQLabCue(cue)));
        if (fits)
            out.append(cue);
    }
    if (lane != PlaybackCueLane::media)
        std::stable_sort(out.begin(), out.end(),
                         [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return out;
}

QString PlaybackScreenRules::laneHelp(PlaybackCueLane lane)
{
    switch (lane) {
    case PlaybackCueLane::lx: return QStringLiteral("Lighting cues, as the desk fired them.");
    case PlaybackCueLane::audio: return QStringLiteral("Audio cues, as they fired.");
    case PlaybackCueLane::media: return QStringLiteral("Media and video cues, as they fired.");
    case PlaybackCueLane::fly: return QStringLiteral("Fly cues, as they fired.");
    case PlaybackCueLane::cuepoints:
        return QStringLiteral("Cues you marked yourself while watching. None of these are on a desk yet.");
    }
    return {};
}

PlaybackCueLane PlaybackScreenRules::ensureCueLaneAvailable(PlaybackCueLane current,
                                                            const QList<PlaybackCueLane>& offered)
{
    if (offered.isEmpty() || offered.contains(current))
        return current;
    return offered.first();
}

QList<NoteEvent> PlaybackScreenRules::cuepointNotes(const QList<NoteEvent>& notes)
{
    QList<NoteEvent> out;
    for (const NoteEvent& note : notes)
        if (note.markerKind == MarkerKind::cuepoint)
            out.append(note);
    std::stable_sort(out.begin(), out.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return out;
}

QSet<int> PlaybackScreenRules::parseLaneRows(const QString& text)
{
    QSet<int> rows;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int row = QLocale::c().toInt(piece, &ok);
        if (ok)
            rows.insert(row);
    }
    return rows;
}

QString PlaybackScreenRules::formatLaneRows(const QSet<int>& rows)
{
    QList<int> sorted(rows.begin(), rows.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList pieces;
    for (int row : sorted)
        pieces.append(QString::number(row));
    return pieces.join(QLatin1Char(','));
}

std::optional<double> PlaybackScreenRules::cuepointJumpTarget(
    const QList<NoteEvent>& notes, double playhead, bool forward,
    const std::function<std::optional<double>(double)>& videoTimeForTimecode)
{
    QList<double> times;
    for (const NoteEvent& note : cuepointNotes(notes)) {
        if (note.anchorMode == MarkerAnchor::video) {
            times.append(note.videoTimestamp);
            continue;
        }
        const std::optional<double> seconds = parseTimecodeComponents(note.ltcTimecode);
        if (!seconds || !videoTimeForTimecode)
            continue;
        if (const std::optional<double> time = videoTimeForTimecode(*seconds))
            times.append(*time);
    }
    std::sort(times.begin(), times.end());
    if (forward) {
        for (double time : times)
            if (time > playhead + 0.1)
                return time;
        return std::nullopt;
    }
    for (auto it = times.crbegin(); it != times.crend(); ++it)
        if (*it < playhead - 0.1)
            return *it;
    return std::nullopt;
}

QString PlaybackScreenRules::formatElapsedTime(double seconds)
{
    const double clamped = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const auto hundredths = static_cast<long long>(std::floor(clamped * 100.0 + 1e-6));
    const long long whole = hundredths / 100;
    const int cs = int(hundredths % 100);
    const long long hours = whole / 3600;
    const int minutes = int((whole % 3600) / 60);
    const int secs = int(whole % 60);
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours > 0)
        return QStringLiteral("%1:%2:%3.%4").arg(QString::number(hours), two(minutes), two(secs), two(cs));
    return QStringLiteral("%1:%2.%3").arg(QString::number(minutes), two(secs), two(cs));
}

}  // namespace corvallet
