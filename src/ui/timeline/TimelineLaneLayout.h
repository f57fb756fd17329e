#pragma once

#include <QList>

namespace corvallet {

// The order, presence and heights of the timeline's lane stack. Rebuilt
// from the inputs on every update; nothing carried over.
struct TimelineLaneLayout {
    // The layout constants the playback screen hands in.
    struct Metrics {
        double rulerH = 24;
        double spanBarH = 12;
        double blockH = 28;
        double laneH = 18;
        int mediaCollapsedLanes = 3;
        double cueLaneH = 28;
        double audioH = 20;
        double noteH = 18;
        double waveformH = 30;
        double trackLaneH = 26;
        double labelsH = 18;
        double controlH = 34;
        double dividerH = 1;
        bool operator==(const Metrics&) const = default;
    };
    enum class Kind { showSpans, ruler, ltcBand, lx, media, audio, notes, cuepoints, psn, waveform, trackLane,
                      labels, controls, divider };
    struct Row {
        Kind kind;
        double y = 0;
        double height = 0;
        double dividerOpacity = 0;  // for dividers
        int trackIndex = -1;        // index into the shown track lanes
    };
    // What decides presence and row counts.
    struct Content {
        bool showSpans = false;
        bool ltcSections = false;
        int lxLaneCount = 1;
        bool media = false;
        int mediaLaneCount = 1;
        bool audioCues = false;
        bool notes = false;
        bool cuepoints = false;
        bool psn = false;
        int psnLaneCount = 0;
        int shownTrackLanes = 0;
    };

    static TimelineLaneLayout build(const Metrics& m, const Content& c);
    // Media rows shown: the packed rows (1 with none), at most
    // mediaCollapsedLanes while folded.
    static int mediaLaneCount(int packedRows, bool collapsed, int collapsedLanes);

    QList<Row> rows;
    double trackAreaHeight = 0;  // rows down to the last track lane
    double height = 0;           // with the labels row and the control bar

    const Row* find(Kind kind) const;
};

}  // namespace corvallet
