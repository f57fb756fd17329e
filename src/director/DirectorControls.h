#pragma once

#include "director/DirectorBeats.h"
#include "model/AppStateTypes.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The director screen's controls without widgets: where the cue and note steppers land, the title, the caller's button text,
// the countdown band's state and the timecode chip's words.
struct DirectorControls {
    // The steppers skip what lies within this of the playhead (seconds).
    static constexpr double stepMargin = 0.25;

    // Where a jump to each lighting-console cue lands, in time order (other
    // sources are never landed on, whatever the filter shows); `landing`
    // gives the landing time of a cue time (the player's jump rule).
    static QList<double> lightingCueLandings(const QList<CueEvent>& cues, const std::function<double(double)>& landing);
    // Every note's time, in order (no filter).
    static QList<double> noteTimes(const QList<NoteEvent>& notes);
    // Forward: the first time beyond playhead + 0.25; backward: the last one
    // before playhead - 0.25; none when there is none.
    static std::optional<double> neighbour(const QList<double>& sortedTimes, double playhead, bool forward);

    // The show name, else "Recording" with nothing loaded, else the file's
    // name without its extension.
    static QString title(const QString& showName, const std::optional<QString>& loadedFile);
    // "Call <next name>", or "Call now" while there is no next name.
    static QString callNowLabel(const QString& nextName);

    // Whether the band's beat sits at `time` with `label` (both exactly).
    static bool isCurrentBeat(const QList<DirBeat>& beats, std::optional<int> currentIndex, const QString& label,
                              double time);
};

// What the countdown band shows at a moment: idle without both a beat and its
// time; else GO at 0.5 s or less, STANDBY before, in a colour that warms as
// the beat nears.
struct DirectorCountdownState {
    enum class Kind { idle, standby, go };
    // go: green; near: under 3 s (red); soon: under 10 s (orange); far: the accent blue.
    enum class Tone { none, go, near, soon, far };
    Kind kind = Kind::idle;
    Tone tone = Tone::none;
    double remaining = 0;
    double fillOpacity = 0.04;
    // "M:SS" of the whole seconds left.
    QString timeText;

    static DirectorCountdownState at(const std::optional<QString>& cueNumber, std::optional<double> targetTime,
                                     double now);
};

// The timecode chip's parts for a lock state.
struct DirectorTimecodeChipText {
    bool primaryReading = false;
    // "25.00" while locked at a known rate above 0.
    std::optional<QString> rateText;
    // The source word while locked ("LTC", "sACN", "d3 TC"...), else the
    // state's status text.
    QString word;

    static DirectorTimecodeChipText of(LTCStatus status, std::optional<double> detectedFps, TimecodeSource source,
                                       const std::function<QString(TimecodeSource)>& sourceWord);
};

}  // namespace corvallet
