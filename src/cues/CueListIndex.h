#pragma once

#include "model/CueEvent.h"
#include "model/LXTrackInfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

enum class CueSortOrder { timecode, cueNumber };

// The lists derived from a take's cues: every cue in the chosen order; the
// lighting, media, audio and fly cues each in video-time order; the lighting
// cues grouped by track, with one summary per recorded track (busiest first);
// and the main lighting list. A new cue is put in its place in each list, so a
// burst of live cues (nearly in order) costs no more per cue than the cue
// itself.
// Also answers which cue of each kind stands at a playhead.
//
// `mainTrack` arguments are the lighting track chosen as the main list (none:
// the busiest). Main thread only.
class CueListIndex {
public:
    void rebuild(const QList<CueEvent>& cues, CueSortOrder order, const std::optional<QString>& mainTrack);
    // `cue` was appended to the cues the lists were built from. False when a
    // lighting cue placed before the end would start its track or precede
    // its track's first cue; the lists are then unchanged and need a rebuild.
    bool append(const CueEvent& cue, CueSortOrder order, const std::optional<QString>& mainTrack);
    // The groups and track summaries again from the lighting list.
    void rebuildTracks();
    // The main lighting list again, after the chosen main track changed.
    void rebuildMainLighting(const std::optional<QString>& mainTrack);

    const QList<CueEvent>& sorted() const { return m_sorted; }
    const QList<CueEvent>& lighting() const { return m_lighting; }
    const QHash<QString, QList<CueEvent>>& byTrackKey() const { return m_byTrackKey; }
    const QList<CueEvent>& media() const { return m_media; }
    const QList<CueEvent>& audio() const { return m_audio; }
    const QList<CueEvent>& fly() const { return m_fly; }
    const QList<LXTrackInfo>& tracks() const { return m_tracks; }
    const QList<CueEvent>& mainLighting() const { return m_mainLighting; }

    // The chosen track when cues were recorded on it, else the busiest one.
    std::optional<QString> mainTrackKey(const std::optional<QString>& mainTrack) const;
    // `cues` without the lighting cues off the main track (when there are
    // several tracks), in their own order.
    QList<CueEvent> directorCues(const QList<CueEvent>& cues, const std::optional<QString>& mainTrack) const;

    struct ActiveCues {
        std::optional<QUuid> lighting;
        std::optional<QUuid> media;
        std::optional<QUuid> audio;
        std::optional<QUuid> fly;
    };
    // The cue of each kind standing at `playhead`: the last one at or before
    // it (media and fly cues only until they ended). Lighting follows
    // `followTrack` when cues were recorded on it, else the main list.
    ActiveCues activeAt(double playhead, const std::optional<QString>& followTrack) const;
    // The first lighting cue more than 0.1 s after `playhead`.
    std::optional<CueEvent> nextLightingCue(double playhead) const;

    // Cues by lighting track key ("lx:-" for cues without one), in list order.
    static QHash<QString, QList<CueEvent>> groupByTrackKey(const QList<CueEvent>& cues);

private:
    void sortTracks(QList<LXTrackInfo>& tracks) const;

    QList<CueEvent> m_sorted;
    QList<CueEvent> m_lighting;
    QHash<QString, QList<CueEvent>> m_byTrackKey;
    QList<CueEvent> m_media;
    QList<CueEvent> m_audio;
    QList<CueEvent> m_fly;
    QList<LXTrackInfo> m_tracks;
    QList<CueEvent> m_mainLighting;
    // Order of first appearance of each recorded track (ties of the track
    // order), and the main-list rule the last rebuild used.
    QHash<QString, int> m_trackAppearance;
    std::optional<QString> m_mainLightingKeyUsed;
};

// Index of the last cue at or before t + 0.0001 s in a list sorted by video
// time; none when the list is empty or starts later.
std::optional<qsizetype> lastCueIndexAtOrBefore(const QList<CueEvent>& sorted, double t);

}  // namespace corvallet
