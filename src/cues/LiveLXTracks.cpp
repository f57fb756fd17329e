/*
 * Keeps the list of lighting tracks seen live and works out which of them is the main one.
 * noteSeen turns a message into a track key, adds or updates that track and, when a cue fired,
 * hands the fire to recordFire, which trims the time window, refreshes the counts and steps the
 * automatic choice. mainKey ranks the seen tracks by live activity, while countRecordedCue ranks
 * keys by the cues recorded in the take. The seen list, the fire history and the recorded counts
 * are separate stores, so a key can stand in one and be absent from another.
 */
#include "cues/LiveLXTracks.h"

#include "cues/CueLog.h"
#include "model/LXTrackKey.h"
#include "model/RecordText.h"

#include <algorithm>

namespace corvallet {

// The clock is called without a check, so it must hold a function; the change callback may be
// empty.
LiveLXTracks::LiveLXTracks(std::function<QDateTime()> now, std::function<void()> seenChanged)
    : m_now(std::move(now)), m_seenChanged(std::move(seenChanged))
{
}

void LiveLXTracks::setSeen(const QList<LXTrackInfo>& tracks)
{
    m_seen = tracks;
    // The callback runs even when the new list equals the old one.
    if (m_seenChanged)
        m_seenChanged();
}

// A new track goes through setSeen with a fresh list, a known one is edited in place. Either way
// the callback runs before recordFire, so a listener sees the new cue while fireCounts and
// autoMain still stand as they were before this fire.
void LiveLXTracks::noteSeen(CueSource source, std::optional<qint64> sequenceNumber, std::optional<qint64> cueList,
                            const std::optional<QString>& sequenceName, const QString& trackName,
                            std::optional<double> cueNumber, const QString& cueLabel)
{
    const std::optional<QString> key = lxTrackKey(source, sequenceNumber, cueList, sequenceName);
    if (!key)
        return;
    const QString label = lxTrackDisplayName(source, sequenceNumber, cueList, sequenceName).value_or(QStringLiteral("LX"));
    const QString name = trimmedText(trackName);
    const QString trimmedLabel = trimmedText(cueLabel);

    // The iterator serves below as an index, because non-const access may detach the list and
    // leave the iterator on the old storage.
    const auto found =
        std::find_if(m_seen.cbegin(), m_seen.cend(), [&](const LXTrackInfo& t) { return t.key == *key; });
    if (found == m_seen.cend()) {
        QList<LXTrackInfo> tracks = m_seen;
        LXTrackInfo track;
        track.key = *key;
        track.label = label;
        track.source = source;
        track.name = name;
        track.lastCueNumber = cueNumber;
        track.lastCueLabel = trimmedLabel;
        const QDateTime at = m_now();
        // A message without a cue number lists the track but adds no fire.
        if (cueNumber) {
            track.lastCueAt = at;
            track.liveCueCount = 1;
        }
        tracks.append(track);
        setSeen(tracks);
        if (cueNumber)
            recordFire(*key, at);
        cuelog::info(cuelog::kCueCategory, QStringLiteral("Lighting track seen: ") + label
                                      + (name.isEmpty() ? QString() : QStringLiteral(" — ") + name));
        return;
    }
    // A track seen before changes in place: the list is not copied per cue.
    LXTrackInfo& track = m_seen[found - m_seen.cbegin()];
    bool changed = false;
    // A message without a name keeps the name already known.
    if (!name.isEmpty() && name != track.name) {
        track.name = name;
        changed = true;
    }
    if (!cueNumber) {
        if (changed && m_seenChanged)
            m_seenChanged();
        return;
    }
    const QDateTime at = m_now();
    track.lastCueNumber = cueNumber;
    track.lastCueLabel = trimmedLabel;
    track.lastCueAt = at;
    track.liveCueCount += 1;
    // One call covers both a new name and the new cue.
    if (m_seenChanged)
        m_seenChanged();
    recordFire(*key, at);
}

void LiveLXTracks::recordFire(const QString& key, const QDateTime& date)
{
    // Each track's fires are kept in time order, so the ones that stop
    // counting are at the front: a fire costs the same however many are
    // held. A fire dated before the last (the wall clock was set back) is
    // put in its place. The counts change only where a list did.
    QList<QDateTime>& fires = m_recentFires[key];
    if (fires.isEmpty() || !(date < fires.constLast()))
        fires.append(date);
    else
        fires.insert(std::upper_bound(fires.cbegin(), fires.cend(), date) - fires.cbegin(), date);
    m_fireCounts[key] = int(fires.size());
    // The window is measured from this fire's own date, and a fire exactly 300 seconds old is out:
    // with fires at 0, 10 and 300 seconds the cutoff is 0, upper_bound steps past the first, and
    // the count becomes 2.
    const QDateTime cutOff = date.addSecs(-300);
    // Every track is checked, not just the one that fired, since this is where a track gone quiet
    // loses its old fires.
    for (auto it = m_recentFires.begin(); it != m_recentFires.end(); ++it) {
        QList<QDateTime>& kept = it.value();
        if (kept.isEmpty() || kept.constFirst() > cutOff)
            continue;
        const auto firstCounted = std::upper_bound(kept.cbegin(), kept.cend(), cutOff);
        kept.remove(0, firstCounted - kept.cbegin());
        // An emptied list stays in m_recentFires but its count goes, so a quiet track cannot be
        // picked as leader.
        if (kept.isEmpty())
            m_fireCounts.remove(it.key());
        else
            m_fireCounts[it.key()] = int(kept.size());
    }
    // The choice is stepped once per fire, so a takeover waits for the first fire, of whichever
    // track, after the 20 seconds are up.
    const AutoMainState next = nextAutoMainState(m_autoMain, m_fireCounts, date, 20);
    if (next.current && next.current != m_autoMain.current)
        cuelog::info(cuelog::kCueCategory, QStringLiteral("Auto main list → ") + *next.current);
    m_autoMain = next;
}

// With A current at 3 fires and B reaching 4 at second 0, B becomes the challenger. A fire at
// second 12 changes nothing, as 12 is under 20; one at second 21 makes B current if B still leads.
LiveLXTracks::AutoMainState LiveLXTracks::nextAutoMainState(const AutoMainState& state, const QHash<QString, int>& counts,
                                                        const QDateTime& now, double dwell)
{
    AutoMainState s = state;
    if (counts.isEmpty())
        return s;
    QString leader;
    int best = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > best || (it.value() == best && it.key() < leader)) {
            best = it.value();
            leader = it.key();
        }
    }
    auto clearChallenger = [&] {
        s.challenger.reset();
        s.challengerSince.reset();
    };
    // The first leader is taken at once, without a dwell.
    if (!s.current) {
        s.current = leader;
        clearChallenger();
        return s;
    }
    if (leader == *s.current) {
        clearChallenger();
        return s;
    }
    // A tie keeps the current list, as the leader may have won it by key order alone. A current
    // list with no count left is still replaced only after the full dwell.
    if (const auto held = counts.constFind(*s.current); held != counts.constEnd() && held.value() >= counts.value(leader)) {
        clearChallenger();
        return s;
    }
    if (s.challenger && *s.challenger == leader) {
        if (!s.challengerSince)
            return s;
        // A clock set back gives a negative span, which delays the takeover.
        if (double(s.challengerSince->msecsTo(now)) / 1000.0 >= dwell) {
            s.current = leader;
            clearChallenger();
        }
        return s;
    }
    // A different leader starts the wait again from zero, so tracks that swap the lead do not add
    // up their times.
    s.challenger = leader;
    s.challengerSince = now;
    return s;
}

bool LiveLXTracks::knows(const std::optional<QString>& pinned) const
{
    if (!pinned)
        return false;
    const bool wasSeen = std::any_of(m_seen.begin(), m_seen.end(),
                                     [&](const LXTrackInfo& t) { return t.key == *pinned; });
    return wasSeen || m_recordedCounts.contains(*pinned);
}

std::optional<QString> LiveLXTracks::mainKey(const std::optional<QString>& pinned) const
{
    auto wasSeen = [&](const QString& key) {
        return std::any_of(m_seen.begin(), m_seen.end(), [&](const LXTrackInfo& t) { return t.key == key; });
    };
    if (pinned && wasSeen(*pinned))
        return pinned;
    // The automatic choice is not reset when the seen list changes, so it may name a track no
    // longer listed; then the live counts decide.
    if (m_autoMain.current && wasSeen(*m_autoMain.current))
        return m_autoMain.current;
    if (m_seen.isEmpty())
        return std::nullopt;
    const LXTrackInfo* best = &m_seen.first();
    for (const LXTrackInfo& t : m_seen) {
        // Strictly greater, so on equal counts the track listed first stays.
        if (t.liveCueCount > best->liveCueCount)
            best = &t;
    }
    return best->key;
}

std::optional<QString> LiveLXTracks::countRecordedCue(const QString& key, const std::optional<QString>& pinned)
{
    // Counted before knows is asked, so a pinned track is known from its first recorded cue.
    m_recordedCounts[key] += 1;
    if (knows(pinned))
        return pinned;
    // Highest count; equal counts go to the key that sorts first, so the
    // choice does not depend on hash order.
    std::optional<QString> leader;
    qint64 best = -1;
    for (auto it = m_recordedCounts.constBegin(); it != m_recordedCounts.constEnd(); ++it) {
        if (it.value() > best || (it.value() == best && leader && it.key() < *leader)) {
            best = it.value();
            leader = it.key();
        }
    }
    return leader;
}

std::optional<QString> LiveLXTracks::nameOf(const QString& key) const
{
    for (const LXTrackInfo& t : m_seen) {
        if (t.key == key)
            return t.name.isEmpty() ? std::nullopt : std::optional<QString>(t.name);
    }
    return std::nullopt;
}

// Takes the track off the seen list alone; its recent fires and recorded counts stay.
void LiveLXTracks::forget(const QString& key)
{
    QList<LXTrackInfo> tracks = m_seen;
    tracks.removeIf([&](const LXTrackInfo& t) { return t.key == key; });
    setSeen(tracks);
}

void LiveLXTracks::applyNames(const QMap<QString, QString>& names)
{
    // Edits go to a copy so that the callback runs once at the end, and not at all when no name
    // differs. Names for unseen keys are skipped.
    QList<LXTrackInfo> tracks = m_seen;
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
        setSeen(tracks);
}

void LiveLXTracks::restore(const QList<SeenLXTrack>& stored)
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
    setSeen(tracks);
}

std::optional<LXTrackInfo> LiveLXTracks::busiest(const QList<LXTrackInfo>& tracks)
{
    const LXTrackInfo* best = nullptr;
    for (const LXTrackInfo& t : tracks) {
        if (t.liveCueCount > 0 && (!best || t.liveCueCount > best->liveCueCount))
            best = &t;
    }
    if (best)
        return *best;
    // Reached only when no track has a live cue, so a single live cue outranks any number of
    // recorded ones.
    for (const LXTrackInfo& t : tracks) {
        if (t.count > 0 && (!best || t.count > best->count))
            best = &t;
    }
    if (best)
        return *best;
    return std::nullopt;
}

QList<LXTrackInfo> LiveLXTracks::merged(const QList<LXTrackInfo>& recorded, const QList<LXTrackInfo>& seen)
{
    QHash<QString, LXTrackInfo> seenByKey;
    for (const LXTrackInfo& t : seen) {
        // The first entry of a repeated key supplies the counters.
        if (!seenByKey.contains(t.key))
            seenByKey.insert(t.key, t);
    }
    QList<LXTrackInfo> result;
    QSet<QString> recordedKeys;
    for (LXTrackInfo t : recorded) {
        recordedKeys.insert(t.key);
        if (const auto s = seenByKey.constFind(t.key); s != seenByKey.constEnd()) {
            // The live fields are copied even when the seen track has no cue yet, replacing what
            // the recorded entry held.
            t.lastCueNumber = s->lastCueNumber;
            t.lastCueLabel = s->lastCueLabel;
            t.lastCueAt = s->lastCueAt;
            t.liveCueCount = s->liveCueCount;
            if (t.name.isEmpty())
                t.name = s->name;
        }
        result.append(t);
    }
    for (const LXTrackInfo& t : seen) {
        if (!recordedKeys.contains(t.key))
            result.append(t);
    }
    return result;
}

}  // namespace corvallet
