#pragma once

#include "model/CueEvent.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// What one row of the cue list shows and offers, apart from drawing: the
// duration texts, the run progress, the buttons of its action cluster, whether
// Follow Show shoots with it, and the equality that decides a redraw (the
// playhead reaches only the active row).
class CueListRowModel {
public:
    enum class Button { console, qlab, millumin, pixera, disguise, jump };
    // Which fire-back callbacks the host supplied.
    struct FireTargets {
        bool console = false;
        bool qlab = false;
        bool millumin = false;
        bool pixera = false;
        bool disguise = false;
        bool operator==(const FireTargets&) const = default;
    };
    struct Inputs {
        CueEvent cue;
        std::optional<QString> trackName;
        bool isActive = false;
        double currentTime = 0;
        std::optional<double> qlabProgress;
        bool isFollowingShow = false;
        std::optional<QString> sectionName;
        FireTargets targets;
    };

    // Rows redraw only when this says they differ; callbacks are not compared.
    static bool sameRow(const Inputs& a, const Inputs& b);

    // "42s", "3:07", "61:00" of whole seconds; "--" for a value that is not a
    // finite, non-negative number of at most a million hours.
    static QString durationText(double wholeSeconds);
    // The cue runs from start to an end after it.
    static bool hasRun(const CueEvent& cue);
    // Total run rounded (halves away from zero) and elapsed cut to whole seconds.
    static double totalSeconds(const CueEvent& cue);
    static double elapsedSeconds(const CueEvent& cue, double playhead);
    // (t − s) / (e − s) limited to 0...1; 0 when not finite.
    static double runProgress(const CueEvent& cue, double playhead);
    // A progress value as a bar draws it: limited to 0...1, 0 when not finite.
    static double clampedProgress(double value);
    // The run bar shows for an active timed cue of these sources, not while QLab reports progress.
    static bool showsRunProgress(const Inputs& row);
    // The breathing tint over an active Eos cue while its timed transition runs.
    static bool showsShimmer(const Inputs& row);
    // "Sound Q12" or "Q12".
    static QString qlabNumberText(const CueEvent& cue);
    // The QLab name: the clean label, else the list title.
    static QString qlabNameText(const CueEvent& cue);
    static QList<Button> buttons(CueSource source, const FireTargets& targets);
    // Follow Show shoots only when the callback of the cue's own source is there.
    static bool hasFireTarget(CueSource source, const FireTargets& targets);
    // A live-feed cue captured between 1.5 s before and 0.5 s after `now` lands.
    static bool isFresh(const CueEvent& cue, const QDateTime& now);
    // "Click to jump to this cue (LTC <raw text>)".
    static QString tooltip(const CueEvent& cue);
};

}  // namespace corvallet
