/*
 * Keeps cues in time-sorted lists by kind and by lighting track, so that the cue at a playhead is
 * found by binary search. rebuild makes everything from scratch in a fixed order: the lists by
 * kind, then the tracks from the lighting list, then the main lighting list from the tracks.
 * append puts one new cue into the same lists and answers false, with nothing changed, when the
 * caller must rebuild instead. The main track is the one asked for if it exists, else the first
 * after sorting, so a new cue can change it.
 */
#include "cues/CueListIndex.h"

#include "model/CueKinds.h"
#include "model/LXTrackKey.h"

#include <algorithm>

namespace corvallet {

namespace {

// The count is left to the callers. `cue` must be the track's earliest, because its stamp becomes
// firstTimestamp, which sortTracks and append compare against.
LXTrackInfo newTrack(const QString& key, const CueEvent& cue)
{
    LXTrackInfo track;
    track.key = key;
    track.label = lxTrackDisplayName(cue.source, cue.ma3SequenceNumber, cue.eosCueList, cue.ma3SequenceName)
                      .value_or(QStringLiteral("LX"));
    track.source = cue.source;
    track.firstTimestamp = cue.videoTimestamp;
    return track;
}

// `list` must be sorted by time. With `endTest`, a cue whose end has been reached gives no answer;
// a cue without an end runs until the next one starts.
std::optional<QUuid> cueAt(const QList<CueEvent>& list, double t, bool endTest)
{
    const auto index = lastCueIndexAtOrBefore(list, t);
    if (!index)
        return std::nullopt;
    const CueEvent& cue = list[*index];
    if (endTest && cue.endVideoTimestamp && t >= *cue.endVideoTimestamp)
        return std::nullopt;
    return cue.id;
}

}  // namespace

// Of several cues with the same stamp the last one wins: for stamps 5, 10, 10 and t = 10 the
// answer is index 2. An empty list, or a time before the first cue, gives none.
std::optional<qsizetype> lastCueIndexAtOrBefore(const QList<CueEvent>& sorted, double t)
{
    // A small tolerance, so a playhead that lands a rounding error short of a cue still finds it:
    // at t = 10 a cue at 10.00005 counts as reached.
    const double limit = t + 0.0001;
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), limit,
                                     [](double value, const CueEvent& cue) { return value < cue.videoTimestamp; });
    if (it == sorted.begin())
        return std::nullopt;
    return qsizetype(it - sorted.begin()) - 1;
}

void CueListIndex::rebuild(const QList<CueEvent>& cues, CueSortOrder order, const std::optional<QString>& mainTrack)
{
    auto byTime = [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; };
    auto filtered = [&](bool (*keep)(CueSource)) {
        QList<CueEvent> list;
        for (const CueEvent& cue : cues) {
            if (keep(cue.source))
                list.append(cue);
        }
        std::stable_sort(list.begin(), list.end(), byTime);
        return list;
    };
    m_lighting = filtered(isLightingSource);
    m_media = filtered(isMediaServerSource);
    m_audio = filtered(isAudioSource);
    m_fly = filtered(isFlySource);
    m_sorted = cues;
    if (order == CueSortOrder::cueNumber)
        std::stable_sort(m_sorted.begin(), m_sorted.end(),
                         [](const CueEvent& a, const CueEvent& b) { return a.cueNumber < b.cueNumber; });
    else
        std::stable_sort(m_sorted.begin(), m_sorted.end(), byTime);
    // Needs m_lighting sorted already, and must itself run before rebuildMainLighting, which reads
    // m_tracks.
    rebuildTracks();
    rebuildMainLighting(mainTrack);
}

// Cues keep their order within a group, so groups made from a time-sorted list can be searched by
// time as they are.
QHash<QString, QList<CueEvent>> CueListIndex::groupByTrackKey(const QList<CueEvent>& cues)
{
    QHash<QString, QList<CueEvent>> groups;
    for (const CueEvent& cue : cues)
        groups[lxTrackKeyOf(cue).value_or(QStringLiteral("lx:-"))].append(cue);
    return groups;
}

// Reads m_trackAppearance, so a track's key must be entered there before the sort; a missing key
// would read as 0 and tie with the first track.
void CueListIndex::sortTracks(QList<LXTrackInfo>& tracks) const
{
    // Busiest first, then the earliest first cue; the order of first
    // appearance settles what is left, as a stable sort of that order would.
    std::sort(tracks.begin(), tracks.end(), [this](const LXTrackInfo& a, const LXTrackInfo& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.firstTimestamp != b.firstTimestamp)
            return a.firstTimestamp < b.firstTimestamp;
        return m_trackAppearance.value(a.key) < m_trackAppearance.value(b.key);
    });
}

void CueListIndex::rebuildTracks()
{
    m_byTrackKey = groupByTrackKey(m_lighting);
    QList<LXTrackInfo> tracks;
    QHash<QString, qsizetype> position;
    m_trackAppearance.clear();
    // The list runs in time order, so the first cue met of a track is its earliest and gives
    // newTrack the right stamp.
    for (const CueEvent& cue : m_lighting) {
        const std::optional<QString> key = lxTrackKeyOf(cue);
        if (!key)
            continue;
        auto it = position.constFind(*key);
        if (it == position.constEnd()) {
            m_trackAppearance.insert(*key, int(tracks.size()));
            it = position.insert(*key, tracks.size());
            tracks.append(newTrack(*key, cue));
        }
        tracks[*it].count += 1;
    }
    // The indexes in `position` are void from here on, as the sort moves the tracks.
    sortTracks(tracks);
    m_tracks = tracks;
}

// `cue` must be the newest of the cues and `order` the one used in the last rebuild, or the sorted
// list would mix two orders. On false, call rebuild with the full list.
bool CueListIndex::append(const CueEvent& cue, CueSortOrder order, const std::optional<QString>& mainTrack)
{
    // Each list is sorted stably, so the new cue, the last of the cues they
    // were built from, goes after every cue that does not sort after it. Live
    // cues arrive nearly in order (stamps of one turn may land a little
    // before the last), so that place is found from the end.
    const auto time = [](const CueEvent& c) { return c.videoTimestamp; };
    const auto number = [](const CueEvent& c) { return c.cueNumber; };
    const auto placeIn = [](QList<CueEvent>& list, const CueEvent& added, auto key) {
        qsizetype at = list.size();
        // The strict comparison stops at an equal key, which puts the new cue after its equals.
        // With stamps 1, 2, 4 a cue at 3 moves one step to index 2, and a cue at 4 stays at the
        // end.
        while (at > 0 && key(added) < key(list[at - 1]))
            --at;
        list.insert(at, added);
        return at;
    };
    const auto sortsBeforeLast = [](const QList<CueEvent>& list, const CueEvent& added, auto key) {
        return !list.isEmpty() && key(added) < key(list.last());
    };
    QList<CueEvent>* kindList = isLightingSource(cue.source)      ? &m_lighting
                                : isMediaServerSource(cue.source) ? &m_media
                                : isAudioSource(cue.source)       ? &m_audio
                                                                  : &m_fly;
    const bool lighting = isLightingSource(cue.source);
    const QString key = lighting ? lxTrackKeyOf(cue).value_or(QStringLiteral("lx:-")) : QString();
    auto track = lighting ? std::find_if(m_tracks.begin(), m_tracks.end(), [&](const LXTrackInfo& t) { return t.key == key; })
                          : m_tracks.end();
    // A lighting cue placed before the end changes the tracks' first
    // appearance when it starts a track or comes before its track's first
    // cue: that takes the full rebuild.
    if (lighting && sortsBeforeLast(*kindList, cue, time)
        && (track == m_tracks.end() || cue.videoTimestamp < track->firstTimestamp))
        return false;

    if (order == CueSortOrder::cueNumber)
        placeIn(m_sorted, cue, number);
    else
        placeIn(m_sorted, cue, time);
    placeIn(*kindList, cue, time);
    if (!lighting)
        return true;

    // A track's first cue creates its list here.
    placeIn(m_byTrackKey[key], cue, time);
    if (track == m_tracks.end()) {
        LXTrackInfo info = newTrack(key, cue);
        info.count = 1;
        // The appearance numbers run from 0 without gaps, so the present size is the next free
        // one.
        m_trackAppearance.insert(key, int(m_trackAppearance.size()));
        m_tracks.append(info);
    } else {
        track->count += 1;
    }
    // `track` must not be used after this: the sort may put another track in its place.
    sortTracks(m_tracks);

    // No key stands for "one track at most", the same convention as m_mainLightingKeyUsed, so the
    // two can be compared directly.
    const std::optional<QString> mainKey = m_tracks.size() > 1 ? mainTrackKey(mainTrack) : std::nullopt;
    // With no track asked for, tracks A and B at 3 cues each and A first, a new cue for B makes it
    // 4 to 3: the main track turns from A to B and the list is made anew. That list is filled from
    // m_lighting, which holds the new cue already, so it is not placed a second time.
    if (mainKey != m_mainLightingKeyUsed)
        rebuildMainLighting(mainTrack);
    else if (!mainKey || *mainKey == key)
        placeIn(m_mainLighting, cue, time);
    return true;
}

// A track asked for that has no cues falls back to the first in sorted order, the busiest.
std::optional<QString> CueListIndex::mainTrackKey(const std::optional<QString>& mainTrack) const
{
    if (mainTrack
        && std::any_of(m_tracks.begin(), m_tracks.end(), [&](const LXTrackInfo& t) { return t.key == *mainTrack; }))
        return mainTrack;
    if (m_tracks.isEmpty())
        return std::nullopt;
    return m_tracks.first().key;
}

void CueListIndex::rebuildMainLighting(const std::optional<QString>& mainTrack)
{
    const std::optional<QString> mainKey = mainTrackKey(mainTrack);
    m_mainLightingKeyUsed = m_tracks.size() > 1 ? mainKey : std::nullopt;
    if (m_tracks.size() > 1 && mainKey) {
        QList<CueEvent> list;
        for (const CueEvent& cue : m_lighting) {
            // A cue without a key never matches here, since mainKey holds a value.
            if (lxTrackKeyOf(cue) == mainKey)
                list.append(cue);
        }
        m_mainLighting = list;
    } else {
        m_mainLighting = m_lighting;
    }
}

// Works on the caller's cues and keeps their order. Cues of other kinds always pass; lighting cues
// are dropped when they are off the main track and there are at least two tracks.
QList<CueEvent> CueListIndex::directorCues(const QList<CueEvent>& cues, const std::optional<QString>& mainTrack) const
{
    const std::optional<QString> mainKey = mainTrackKey(mainTrack);
    if (m_tracks.size() <= 1 || !mainKey)
        return cues;
    QList<CueEvent> list;
    for (const CueEvent& cue : cues) {
        if (isLightingSource(cue.source) && lxTrackKeyOf(cue) != mainKey)
            continue;
        list.append(cue);
    }
    return list;
}

CueListIndex::ActiveCues CueListIndex::activeAt(double playhead, const std::optional<QString>& followTrack) const
{
    // A track to follow that the index does not know is treated as none, and the main lighting
    // list is used.
    const auto found = followTrack ? m_byTrackKey.constFind(*followTrack) : m_byTrackKey.constEnd();
    const QList<CueEvent>& lighting = found != m_byTrackKey.constEnd() ? found.value() : m_mainLighting;
    // Lighting and audio cues stay active until the next of their list; media and fly cues also
    // stop at their own end.
    return {cueAt(lighting, playhead, false), cueAt(m_media, playhead, true), cueAt(m_audio, playhead, false),
            cueAt(m_fly, playhead, true)};
}

// Looks through the lighting cues of all tracks, not just the main one.
std::optional<CueEvent> CueListIndex::nextLightingCue(double playhead) const
{
    // The lead passes over a cue that is just starting: at playhead 10 a cue at 10.05 is skipped
    // and one at 10.2 is next.
    const double from = playhead + 0.1;
    const auto it = std::lower_bound(m_lighting.begin(), m_lighting.end(), from,
                                     [](const CueEvent& cue, double value) { return cue.videoTimestamp < value; });
    if (it == m_lighting.end())
        return std::nullopt;
    return *it;
}

}  // namespace corvallet
