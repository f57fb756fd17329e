#pragma once

#include "model/CueEvent.h"
#include "model/NoteEvent.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The side panel's tabs and the Cues tab's lanes of the playback screen, in
// display order; the raw value is the label.
enum class PlaybackRightTab { cues, notes, events, timecodes };
enum class PlaybackCueLane { lx, audio, media, fly, cuepoints };

// The small decisions of the playback screen that need no widget: which cues
// the LX lane lists, which lanes a take offers, the stored audio lane rows,
// where a cuepoint jump lands, the elapsed-time text. No state; any thread.
class PlaybackScreenRules {
public:
    static QString label(PlaybackRightTab tab);
    static QString label(PlaybackCueLane lane);
    static std::optional<PlaybackRightTab> rightTabFromLabel(const QString& text);
    static std::optional<PlaybackCueLane> cueLaneFromLabel(const QString& text);
    static QList<PlaybackRightTab> allRightTabs();
    static QList<PlaybackCueLane> allCueLanes();

    // The lighting cues (grandMA3, grandMA2, Eos, unknown) in stored order.
    static QList<CueEvent> firableCues(const QList<CueEvent>& cues);
    // The lane a clicked cue belongs to.
    static PlaybackCueLane laneForSource(CueSource source);
    // QLab cues without a number (0 and no number text, or only white
    // space) are left out when `numberedOnly` is on.
    static bool isUnnumberedQLabCue(const CueEvent& cue);
    // The lanes a take offers, in display order.
    static QList<PlaybackCueLane> availableCueLanes(const QList<CueEvent>& loadedCues, const QList<CueEvent>& cues,
                                                    const QList<NoteEvent>& notes, bool qlabNumberedOnly);
    // The cues a cue lane lists (not the cuepoints lane, which lists notes):
    // the loaded lighting cues as loaded; audio and fly cues by time; media
    // cues in list order, unnumbered QLab cues left out with `numberedOnly`.
    static QList<CueEvent> laneCues(PlaybackCueLane lane, const QList<CueEvent>& loadedCues, const QList<CueEvent>& cues,
                                    bool qlabNumberedOnly);
    static QString laneHelp(PlaybackCueLane lane);
    // Keeps `current` when offered; else the first lane offered; with none
    // offered, `current`.
    static PlaybackCueLane ensureCueLaneAvailable(PlaybackCueLane current, const QList<PlaybackCueLane>& offered);
    // The notes that are cuepoints, by time (equal times keep their order).
    static QList<NoteEvent> cuepointNotes(const QList<NoteEvent>& notes);

    // "corvallet.timeline.audioLanes": decimal rows joined by ","; empty and
    // unreadable pieces are skipped; written back in ascending order.
    static QSet<int> parseLaneRows(const QString& text);
    static QString formatLaneRows(const QSet<int>& rows);

    // The cuepoint a jump lands on: the times of the cuepoints (timecode
    // anchored ones through `videoTimeForTimecode`; unreadable or unmapped
    // ones left out), the first more than 0.1 s after the playhead going
    // forward, the last more than 0.1 s before it going back.
    static std::optional<double> cuepointJumpTarget(const QList<NoteEvent>& notes, double playhead, bool forward,
                                                    const std::function<std::optional<double>(double)>& videoTimeForTimecode);

    // "m:ss.hh" under an hour, "h:mm:ss.hh" from an hour on; negative times
    // read as 0, hundredths truncated.
    static QString formatElapsedTime(double seconds);
};

}  // namespace corvallet
