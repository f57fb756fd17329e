#pragma once

#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// One entry of the director's list: a visible cue or a timed cuepoint.
struct DirBeat {
    QString label;
    QString sublabel;
    double time = 0;  // file time
    bool isCuepoint = false;
    bool operator==(const DirBeat&) const = default;
};

// Which entries the director lists (its stored switches).
struct DirectorFilter {
    bool showLX = true;
    bool showNotes = true;
    bool showMedia = false;
    bool showCuepoints = true;
    bool operator==(const DirectorFilter&) const = default;
};

// The director screen's lists of one take and the questions asked of them
// on every tick: which beat is now, which is next, how long until the next
// cue. The lists are built once per change of the take's cues, notes or the
// filter (rebuild); each question is a binary search over them, so a tick
// costs the same for five cues and five thousand.
//
// An entry counts as after the playhead only when its time exceeds the
// playhead by more than the tolerance (0.05 s). With LTC sections, nothing
// after the end of the playhead's section is next: a recording of several
// timecode runs never counts down across the gap between them.
class DirectorBeats {
public:
    static constexpr double tolerance = 0.05;

    // The cuepoint's file time, or none when it has no usable one (the cue
    // manager's rule: its video time when anchored to the picture, else its
    // LTC read as whole seconds and mapped through the take's segments).
    using CuepointTime = std::function<std::optional<double>(const NoteEvent&)>;

    // `cues`: the take's cues for display in stored order (the main track's).
    void rebuild(const QList<CueEvent>& cues, const QList<NoteEvent>& notes, const DirectorFilter& filter,
                 const CuepointTime& cuepointTime);

    static bool isLightingConsoleCue(const CueEvent& cue);

    const QList<CueEvent>& visibleCues() const { return m_visibleCues; }
    const QList<NoteEvent>& visibleNotes() const { return m_visibleNotes; }
    const QList<std::pair<NoteEvent, double>>& timedCuepoints() const { return m_cuepoints; }
    const QList<DirBeat>& beats() const { return m_beats; }

    std::optional<int> currentBeatIndex(double playhead) const;
    std::optional<DirBeat> nextBeat(double playhead, const QList<LTCSection>& sections) const;
    // What the countdown band shows without a next beat.
    QString idleText(double playhead) const;
    std::optional<CueEvent> nextCue(double playhead) const;
    std::optional<NoteEvent> nextNote(double playhead) const;
    // "in M:SS" to the next cue; none without one or when it lies past the
    // playhead's LTC section.
    std::optional<QString> nextCountdownText(double playhead, const QList<LTCSection>& sections) const;

    // The first section holding the playhead (within the tolerance).
    static std::optional<LTCSection> playheadSection(const QList<LTCSection>& sections, double playhead);
    static bool isInCurrentLTCSection(double time, double playhead, const QList<LTCSection>& sections);

private:
    QList<CueEvent> m_visibleCues;
    QList<NoteEvent> m_visibleNotes;
    QList<std::pair<NoteEvent, double>> m_cuepoints;
    QList<DirBeat> m_beats;
    // Times of the beats, and of the visible cues and notes in time order
    // (with their list index, so equal times keep list order).
    QList<double> m_beatTimes;
    QList<std::pair<double, int>> m_cueOrder;
    QList<std::pair<double, int>> m_noteOrder;
};

}  // namespace corvallet
