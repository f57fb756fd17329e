// Lighting tracks: the tracks seen live, the tracks of the open recording and
// the choice of the main lighting list.

#include "cues/CueManager.h"

#include "model/LXTrackKey.h"
#include "model/RecordText.h"
#include "cues/CueLog.h"

#include <algorithm>

namespace corvallet {

// Keeps the list of lighting tracks seen live and elects one of them as the automatic main list. A
// cue with a number updates its track in m_seenLXTracks and then goes to recordLXTrackFire, which
// counts recent fires per track and lets nextAutoMainState move autoMain on. liveMainLXTrackKey
// reads both, with m_mainLXTrackKey taking precedence over the election. Changes to the seen list
// are made on a copy and handed over through setSeenLXTracks. The static helpers at the end pick
// from or combine track lists passed to them and touch no state.
void CueManager::noteLXTrackSeen(CueSource source, std::optional<qint64> sequenceNumber, std::optional<qint64> cueList,
                                 const std::optional<QString>& sequenceName, const QString& trackName,
                                 std::optional<double> cueNumber, const QString& cueLabel)
{
    const std::optional<QString> key = lxTrackKey(source, sequenceNumber, cueList, sequenceName);
    if (!key)
        return;
    const QString label = lxTrackDisplayName(source, sequenceNumber, cueList, sequenceName).value_or(QStringLiteral("LX"));
    const QString name = trimmedText(trackName);
    const QString trimmedLabel = trimmedText(cueLabel);

    QList<LXTrackInfo> tracks = m_seenLXTracks;
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const LXTrackInfo& t) { return t.key == *key; });
    if (it == tracks.end()) {
        LXTrackInfo track;
        track.key = *key;
        track.label = label;
        track.source = source;
        track.name = name;
        track.lastCueNumber = cueNumber;
        track.lastCueLabel = trimmedLabel;
        const QDateTime at = now();
        // A track first seen without a cue number is listed but gets no fire, so it takes no part
        // in the election until a numbered cue arrives.
        if (cueNumber) {
            track.lastCueAt = at;
            track.liveCueCount = 1;
        }
        tracks.append(track);
        // The list is handed over before the fire is recorded, because liveMainLXTrackKey accepts
        // an elected key only when the seen list holds it.
        setSeenLXTracks(tracks);
        if (cueNumber)
            recordLXTrackFire(*key, at);
        cuelog::info(cuelog::kCueCategory, QStringLiteral("Lighting track seen: ") + label
                                      + (name.isEmpty() ? QString() : QStringLiteral(" — ") + name));
        return;
    }
    bool changed = false;
    // An empty name never erases a known one, since a source may report the same track with and
    // without its name.
    if (!name.isEmpty() && name != it->name) {
        it->name = name;
        changed = true;
    }
    // Without a cue number only a new name is worth handing over; the last cue, the count and the
    // election stay as they are.
    if (!cueNumber) {
        if (changed)
            setSeenLXTracks(tracks);
        return;
    }
    const QDateTime at = now();
    it->lastCueNumber = cueNumber;
    it->lastCueLabel = trimmedLabel;
    it->lastCueAt = at;
    it->liveCueCount += 1;
    setSeenLXTracks(tracks);
    recordLXTrackFire(*key, at);
}

// Each fire prunes the times of every track, not just its own, so a track that has gone quiet
// loses its count through the fires of the others. No timer is involved here: while nothing fires,
// autoMain stays as it is.
void CueManager::recordLXTrackFire(const QString& key, const QDateTime& date)
{
    recentFires[key].append(date);
    const QDateTime cutOff = date.addSecs(-300);
    QHash<QString, int> counts;
    for (auto it = recentFires.begin(); it != recentFires.end(); ++it) {
        QList<QDateTime> kept;
        for (const QDateTime& d : it.value()) {
            // The window is 300 s and open at its old end: a fire at 12:05:00 drops one from
            // exactly 12:00:00 and keeps one from 12:00:01.
            if (d > cutOff)
                kept.append(d);
        }
        it.value() = kept;
        if (!kept.isEmpty())
            counts.insert(it.key(), int(kept.size()));
    }
    const AutoMainState next = nextAutoMainState(autoMain, counts, date, 20);
    if (next.current && next.current != autoMain.current)
        cuelog::info(cuelog::kCueCategory, QStringLiteral("Auto main list → ") + *next.current);
    autoMain = next;
}

// Works only from its arguments, so the caller must store the result. A challenger takes over when
// it leads the current list and is still the same leader at a call at least `dwell` seconds later.
// With a dwell of 20, A on 4 fires and B reaching 5 at 10:00:00, a call at 10:00:12 keeps A and
// one at 10:00:21 switches to B.
CueManager::AutoMainState CueManager::nextAutoMainState(const AutoMainState& state, const QHash<QString, int>& counts,
                                                        const QDateTime& now, double dwell)
{
    AutoMainState s = state;
    if (counts.isEmpty())
        return s;
    QString leader;
    int best = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        // Equal counts go to the smaller key; QHash iterates in no defined order, so without this
        // the leader of a tie could differ from call to call.
        if (it.value() > best || (it.value() == best && it.key() < leader)) {
            best = it.value();
            leader = it.key();
        }
    }
    auto clearChallenger = [&] {
        s.challenger.reset();
        s.challengerSince.reset();
    };
    // The first leader is taken at once, as there is no current list to protect with a dwell.
    if (!s.current) {
        s.current = leader;
        clearChallenger();
        return s;
    }
    if (leader == *s.current) {
        clearChallenger();
        return s;
    }
    // The tie rule above may name another leader with the same count. With "b" current on 3 fires
    // and "a" also on 3, the leader is "a", but "b" stays and the challenge ends. A current list
    // with no fires left in the window is not found here, yet its challenger still has to wait out
    // the dwell.
    if (const auto held = counts.constFind(*s.current); held != counts.constEnd() && held.value() >= counts.value(leader)) {
        clearChallenger();
        return s;
    }
    if (s.challenger && *s.challenger == leader) {
        if (!s.challengerSince)
            return s;
        if (double(s.challengerSince->msecsTo(now)) / 1000.0 >= dwell) {
            s.current = leader;
            clearChallenger();
        }
        return s;
    }
    // A different challenger starts its own clock; the time the previous one had gathered is lost.
    s.challenger = leader;
    s.challengerSince = now;
    return s;
}

bool CueManager::liveMainTrackKnown() const
{
    if (!m_mainLXTrackKey)
        return false;
    const bool seen = std::any_of(m_seenLXTracks.begin(), m_seenLXTracks.end(),
                                  [&](const LXTrackInfo& t) { return t.key == *m_mainLXTrackKey; });
    // A chosen track that has not been seen live also counts as known when lxCueCountByTrack has
    // it, whereas liveMainLXTrackKey insists on the seen list.
    return seen || lxCueCountByTrack.contains(*m_mainLXTrackKey);
}

std::optional<QString> CueManager::liveMainLXTrackKey() const
{
    auto seen = [&](const QString& key) {
        return std::any_of(m_seenLXTracks.begin(), m_seenLXTracks.end(), [&](const LXTrackInfo& t) { return t.key == key; });
    };
    if (m_mainLXTrackKey && seen(*m_mainLXTrackKey))
        return m_mainLXTrackKey;
    if (autoMain.current && seen(*autoMain.current))
        return autoMain.current;
    if (m_seenLXTracks.isEmpty())
        return std::nullopt;
    // With neither a chosen nor an elected track in the list, the highest live count wins.
    // Starting from the first entry means a track is returned even when no count is above zero,
    // and the earlier of equals is kept.
    const LXTrackInfo* best = &m_seenLXTracks.first();
    for (const LXTrackInfo& t : m_seenLXTracks) {
        if (t.liveCueCount > best->liveCueCount)
            best = &t;
    }
    return best->key;
}

QString CueManager::lxTrackLabel(const QString& key, const QString& fallback) const
{
    for (const LXTrackInfo& t : m_seenLXTracks) {
        if (t.key == key) {
            if (!t.name.isEmpty())
                return t.name;
            break;
        }
    }
    for (const CueEvent& cue : m_cues) {
        if (lxTrackKeyOf(cue) == key) {
            if (cue.ma3SequenceName && !cue.ma3SequenceName->isEmpty())
                return *cue.ma3SequenceName;
            // Only the first cue of the track is consulted; when it has no sequence name the
            // fallback is used, whatever later cues carry.
            break;
        }
    }
    return fallback;
}

void CueManager::forgetLXTrack(const QString& key)
{
    const QList<LXTrackInfo>& recorded = m_index.tracks();
    if (std::any_of(recorded.begin(), recorded.end(), [&](const LXTrackInfo& t) { return t.key == key; })) {
        cuelog::warn(cuelog::kCueCategory, QStringLiteral("Refusing to forget ") + key
                                      + QStringLiteral(", it has cues recorded against it."));
        return;
    }
    QList<LXTrackInfo> tracks = m_seenLXTracks;
    tracks.removeIf([&](const LXTrackInfo& t) { return t.key == key; });
    setSeenLXTracks(tracks);
    // The choice is cleared along with the track. autoMain may still hold the key, but the seen
    // check in liveMainLXTrackKey keeps it from being returned.
    if (m_mainLXTrackKey == key)
        setMainLXTrackKey(std::nullopt);
    cuelog::info(cuelog::kCueCategory, QStringLiteral("Forgot lighting track ") + key);
}

// Names only tracks already in the seen list; unknown keys add nothing and blank names are
// skipped. The list is handed over once at the end, and only when a name really changed.
void CueManager::applyLXTrackNames(const QMap<QString, QString>& names)
{
    QList<LXTrackInfo> tracks = m_seenLXTracks;
    bool changed = false;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        const QString name = trimmedText(it.value());
        if (name.isEmpty())
            continue;
        for (LXTrackInfo& t : tracks) {
            if (t.key == it.key() && t.name != name) {
                t.name = name;
                changed = true;
            }
        }
    }
    if (changed)
        setSeenLXTracks(tracks);
}

// Replaces the whole seen list. Only key, label, name and source come back; the last cue and the
// live count keep their defaults.
void CueManager::restoreSeenLXTracks(const QList<SeenLXTrack>& stored)
{
    QList<LXTrackInfo> tracks;
    for (const SeenLXTrack& s : stored) {
        LXTrackInfo t;
        t.key = s.key;
        t.label = s.label;
        t.name = s.name;
        t.source = s.source;
        tracks.append(t);
    }
    setSeenLXTracks(tracks);
}

// Any live cue outranks any number of recorded ones: a track with 1 live cue beats one with 200
// recorded. Recorded counts decide only when no track has fired live, and nothing is returned when
// all counts are zero.
std::optional<LXTrackInfo> CueManager::busiestLXTrack(const QList<LXTrackInfo>& tracks)
{
    const LXTrackInfo* best = nullptr;
    for (const LXTrackInfo& t : tracks) {
        if (t.liveCueCount > 0 && (!best || t.liveCueCount > best->liveCueCount))
            best = &t;
    }
    if (best)
        return *best;
    for (const LXTrackInfo& t : tracks) {
        if (t.count > 0 && (!best || t.count > best->count))
            best = &t;
    }
    if (best)
        return *best;
    return std::nullopt;
}

QList<LXTrackInfo> CueManager::mergedLXTracks(const QList<LXTrackInfo>& recorded, const QList<LXTrackInfo>& seen)
{
    QHash<QString, LXTrackInfo> seenByKey;
    for (const LXTrackInfo& t : seen) {
        if (!seenByKey.contains(t.key))
            seenByKey.insert(t.key, t);
    }
    QList<LXTrackInfo> result;
    QSet<QString> recordedKeys;
    // Taken by value, so the live fields can be laid over the recorded entry while its own count,
    // label and source remain. A recorded name wins over the seen one.
    for (LXTrackInfo t : recorded) {
        recordedKeys.insert(t.key);
        if (const auto s = seenByKey.constFind(t.key); s != seenByKey.constEnd()) {
            t.lastCueNumber = s->lastCueNumber;
            t.lastCueLabel = s->lastCueLabel;
            t.lastCueAt = s->lastCueAt;
            t.liveCueCount = s->liveCueCount;
            if (t.name.isEmpty())
                t.name = s->name;
        }
        result.append(t);
    }
    // Tracks seen but not recorded follow the recorded ones, so the recorded order is undisturbed.
    for (const LXTrackInfo& t : seen) {
        if (!recordedKeys.contains(t.key))
            result.append(t);
    }
    return result;
}

}  // namespace corvallet
