#pragma once

#include "model/CueEvent.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace corvallet {

// One lighting cue whose time after the show-start cue tonight stands
// noticeably off its usual (median) time in earlier performances. The
// builders below are pure: they read no files and keep no state, so the
// session summary, the live screen and the playback screen can share them.
//
// Only lighting cues take part (grandMA3, grandMA2, Eos and unknown sources);
// a cue is the same cue across recordings when its key is equal: the lighting
// track key, "#", and the cue's number text (for example "eos:1#12.5").
struct CueTimingTrendRow {
    QString key;
    QString cueLabel;      // the cue's label tonight, or the key without one
    double tonight = 0;    // seconds after the show-start cue tonight
    double usual = 0;      // median seconds over the earlier performances
    int runs = 0;          // earlier performances that had the cue (2 or more)
    int laterStreak = 0;   // steps in a row, ending tonight, each more than 0.5 s later

    bool operator==(const CueTimingTrendRow&) const = default;

    // Cue key to seconds after the show start, for one performance.
    using Offsets = QMap<QString, double>;
    using CueTimes = Offsets;
    // Cue key to the text a row shows for it.
    using Labels = QMap<QString, QString>;

    // A recorded cue matches the show-start cue number within this (strictly less).
    static constexpr double startCueTolerance = 0.0001;
    // A deviation of this many seconds or more makes a row.
    static constexpr double deviationThreshold = 3.0;
    // A step counts towards the later streak when it is later by more than this.
    static constexpr double laterStepMargin = 0.5;
    // Fewer earlier performances, or fewer earlier times of one cue, give no row.
    static constexpr int minimumEarlierRuns = 2;
    static constexpr int maximumRows = 15;
    // How many earlier recordings the project's trend query reads at most.
    static constexpr int maximumEarlierRecordings = 8;

    static bool isLightingCue(const CueEvent& cue);
    // "lx:-" stands in for a lighting cue without a track key of its own.
    static QString cueKey(const CueEvent& cue);

    // Each lighting cue's earliest time at or after the show start, where the
    // show start is the earliest firing of the start cue. None when there is
    // no start cue or it was never fired; otherwise it holds at least the
    // start cue itself at 0.
    static std::optional<Offsets> cueTimes(const QList<CueEvent>& cues, std::optional<double> startCue);
    // "LX 12 · Blackout" for cue 12 labelled Blackout, "LX 12" without a
    // label; the first cue of each key gives its label.
    static Labels labels(const QList<CueEvent>& cues);

    // Tonight against the earlier performances, ordered so that the one
    // nearest tonight comes last. Rows sorted by deviation, largest first
    // (ties keep key order), at most maximumRows.
    static QList<CueTimingTrendRow> rows(const Offsets& tonight, const Labels& labels,
                                              const QList<Offsets>& earlier);
    // The same, with the labels taken from tonight's cue list.
    static QList<CueTimingTrendRow> rows(const Offsets& tonight, const QList<CueEvent>& tonightCues,
                                              const QList<Offsets>& earlier);
};

}  // namespace corvallet
