/*
 * Stacks the rows from top to bottom by adding each height to a running y, which also yields the
 * two total heights.
 */
#include "ui/timeline/TimelineLaneLayout.h"

#include <algorithm>

namespace corvallet {

TimelineLaneLayout TimelineLaneLayout::build(const Metrics& m, const Content& c)
{
    TimelineLaneLayout l;
    double y = 0;
    // Rows touch without gaps: each starts where the last ended, so the order of the add calls is
    // the order on screen.
    auto add = [&](Kind kind, double h, double opacity = 0, int track = -1) {
        l.rows.append(Row{kind, y, h, opacity, track});
        y += h;
    };
    auto divider = [&](double opacity) { add(Kind::divider, m.dividerH, opacity); };
    if (c.showSpans)
        add(Kind::showSpans, m.spanBarH);
    add(Kind::ruler, m.rulerH);
    if (c.ltcSections) {
        divider(0.12);
        add(Kind::ltcBand, m.blockH);
    }
    divider(0.08);
    add(Kind::lx, m.cueLaneH * std::max(1, c.lxLaneCount));
    if (c.media) {
        divider(0.1);
        // The 4 px leave room around the blocks, so three 18 px lanes make a 58 px band.
        add(Kind::media, m.laneH * c.mediaLaneCount + 4);
    }
    if (c.audioCues) {
        divider(0.1);
        add(Kind::audio, m.audioH);
    }
    if (c.notes) {
        divider(0.06);
        add(Kind::notes, m.noteH);
    }
    if (c.cuepoints) {
        divider(0.06);
        add(Kind::cuepoints, m.noteH);
    }
    if (c.psn) {
        divider(0.08);
        add(Kind::psn, m.laneH * c.psnLaneCount + 4);
    }
    divider(0.06);
    add(Kind::waveform, m.waveformH);
    for (int i = 0; i < c.shownTrackLanes; ++i)
        add(Kind::trackLane, m.trackLaneH, 0, i);
    // Taken before labels and controls: with default metrics and no optional lane it is 24 + 1 +
    // 28 + 1 + 30 = 84, and height ends at 136.
    l.trackAreaHeight = y;
    add(Kind::labels, m.labelsH);
    add(Kind::controls, m.controlH);
    l.height = y;
    return l;
}

int TimelineLaneLayout::mediaLaneCount(int packedRows, bool collapsed, int collapsedLanes)
{
    const int rows = std::max(packedRows, 1);
    if (collapsed && rows > collapsedLanes)
        return collapsedLanes;
    return rows;
}

const TimelineLaneLayout::Row* TimelineLaneLayout::find(Kind kind) const
{
    for (const Row& r : rows)
        if (r.kind == kind)
            return &r;
    return nullptr;
}

}  // namespace corvallet
