#pragma once

#include "model/CueEvent.h"

#include <QPainter>
#include <QSize>

namespace corvallet {

// The hover card of one cue on the timeline: its timecode (when shown) and,
// for a numbered QLab cue, its QLab number. The scrubber places it over the
// ruler and keeps it from taking pointer events.
struct CueTooltip {
    CueEvent cue;
    bool showTimecode = false;

    // The title (and timecode) measured, 120 ... 280 points.
    double width() const;
    QSize size() const;
    void paint(QPainter& p, QSize size) const;
};

}  // namespace corvallet
