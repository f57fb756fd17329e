#pragma once

#include "model/ShowIntervalTiming.h"
#include "model/ShowPhase.h"
#include "model/ShowStateDisplay.h"

#include <QList>

#include <optional>

namespace corvallet {

// Show-phase computation from the cues that mark the show's shape.
class ShowStateCalculator {
public:
    struct Marker {
        enum class Kind { showStart, intervalStart, intervalEnd, showEnd };

        Kind kind = Kind::showStart;
        double cue = 0;
        int intervalNumber = 0;                 // interval markers, from 1
        std::optional<double> plannedDuration;  // interval start

        bool operator==(const Marker&) const = default;
    };

    // Show start (when set); per interval, numbered from 1, its start and end
    // (each when set); show end (when set).
    static QList<Marker> markers(std::optional<double> showStartCue, const QList<ShowIntervalTiming>& intervals,
                                 std::optional<double> showEndCue);

    struct CueFire {
        double cueNumber = 0;
        QDateTime firedAt;
    };

    // The phase reached by walking the fires (oldest first) over the markers:
    // a fire within 0.0005 of a marker's cue moves the phase; the last move
    // wins. Pre-show without markers or matching fires.
    static ShowPhase phaseFromFires(const QList<Marker>& markers, const QList<CueFire>& fires);

    // The phase a show-state surface shows: with automatic advance off the
    // remote-control override (pre-show without one), the fires are not
    // looked at; with it on, the phase the fires reach over the markers.
    static ShowPhase phase(bool autoAdvance, const std::optional<ShowPhase>& manualPhase,
                           const QList<Marker>& markers, const QList<CueFire>& fires);

    // The banner of `phase` at `now`; `intervalCount` is the number of
    // intervals the show defines (one is labelled without its number).
    static ShowStateDisplay display(const ShowPhase& phase, const QDateTime& now, int intervalCount);

    // What overlays show in place of the plain pre-show banner: "TOP OF
    // SHOW" counting down to a curtain at most two hours ahead, with the
    // curtain time under it; otherwise the pre-show banner, hidden.
    static ShowStateDisplay preshowCountdown(const std::optional<QDateTime>& nextCurtain, const QDateTime& now);

    // Whole seconds from `from` to `to`, both rounded down to whole seconds
    // first; never negative.
    static qint64 wholeSecondsBetween(const QDateTime& from, const QDateTime& to);

    // A curtain time as "HH:mm" in this computer's time zone, through one
    // formatter made on first use.
    static QString curtainTimeText(const QDateTime& curtain);
};

}  // namespace corvallet
