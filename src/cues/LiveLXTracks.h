#pragma once

#include "model/CueSource.h"
#include "model/LXTrackInfo.h"
#include "model/SeenLXTrack.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The lighting tracks seen on the cue inputs: each track's console name and
// last cue, the recent fires that choose the main list when nobody pinned one
// (a challenger takes over only after leading for a while), and how many cues
// of each track the live take recorded. Main thread only.
class LiveLXTracks {
public:
    struct AutoMainState {
        std::optional<QString> current;
        std::optional<QString> challenger;
        std::optional<QDateTime> challengerSince;
        bool operator==(const AutoMainState&) const = default;
    };

    // `now` reads the wall clock; `seenChanged` runs each time the list of
    // seen tracks is set.
    LiveLXTracks(std::function<QDateTime()> now, std::function<void()> seenChanged);

    const QList<LXTrackInfo>& seen() const { return m_seen; }
    void setSeen(const QList<LXTrackInfo>& tracks);
    // A message of a lighting track; `cueNumber` when it fired a cue.
    void noteSeen(CueSource source, std::optional<qint64> sequenceNumber, std::optional<qint64> cueList,
                  const std::optional<QString>& sequenceName, const QString& trackName,
                  std::optional<double> cueNumber, const QString& cueLabel);
    // A fire of track `key` at `date`: fires older than five minutes stop
    // counting, and the automatic main list follows the busiest track.
    void recordFire(const QString& key, const QDateTime& date);
    const AutoMainState& autoMain() const { return m_autoMain; }
    const QHash<QString, QList<QDateTime>>& recentFires() const { return m_recentFires; }
    // How many of each track's recent fires count (tracks with none left out).
    const QHash<QString, int>& fireCounts() const { return m_fireCounts; }
    // The automatic main list after one step: a leader other than the current
    // list becomes the challenger, and takes over after leading `dwell` seconds.
    static AutoMainState nextAutoMainState(const AutoMainState& state, const QHash<QString, int>& counts,
                                           const QDateTime& now, double dwell);

    // The main list among the seen tracks: `pinned` when seen, else the
    // automatic one when seen, else the track with the most live cues.
    std::optional<QString> mainKey(const std::optional<QString>& pinned) const;
    // Whether `pinned` names a track seen or recorded in the live take.
    bool knows(const std::optional<QString>& pinned) const;
    // A lighting cue of track `key` recorded in the live take. Returns the
    // track whose cues are the current cue now: `pinned` when known, else the
    // track with the most recorded cues (equal counts: the key that sorts first).
    std::optional<QString> countRecordedCue(const QString& key, const std::optional<QString>& pinned);
    void clearRecordedCounts() { m_recordedCounts.clear(); }
    const QHash<QString, qint64>& recordedCounts() const { return m_recordedCounts; }

    // The console's name of a seen track; none when unseen or unnamed.
    std::optional<QString> nameOf(const QString& key) const;
    void forget(const QString& key);
    // Names given elsewhere (a project); blank names are ignored.
    void applyNames(const QMap<QString, QString>& names);
    // The tracks a project remembered, without their live counters.
    void restore(const QList<SeenLXTrack>& stored);

    // The track with the most live cues, else the most recorded ones.
    static std::optional<LXTrackInfo> busiest(const QList<LXTrackInfo>& tracks);
    // Recorded tracks with the live counters (and missing names) of the same
    // seen tracks, then the seen tracks nothing was recorded on.
    static QList<LXTrackInfo> merged(const QList<LXTrackInfo>& recorded, const QList<LXTrackInfo>& seen);

private:
    std::function<QDateTime()> m_now;
    std::function<void()> m_seenChanged;
    QList<LXTrackInfo> m_seen;
    QHash<QString, QList<QDateTime>> m_recentFires;
    // The size of each list of recent fires that is not empty, kept as fires
    // come and go.
    QHash<QString, int> m_fireCounts;
    AutoMainState m_autoMain;
    QHash<QString, qint64> m_recordedCounts;
};

}  // namespace corvallet
