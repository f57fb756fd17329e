#pragma once

#include "model/CueEvent.h"

#include <QPainter>
#include <QSize>

namespace corvallet {

// The hover cards of a span on the timeline, 240 points wide: the source's
// badge and cue number, the label (two lines at most) and the span's times.
// The scrubber places them just below the ruler.
struct MediaSpanTooltip {
    CueEvent span;

    QSize size() const;
    void paint(QPainter& p, QSize size, double fps) const;
};

// The same card for an automation (PosiStageNet) span.
struct PSNSpanTooltip {
    CueEvent span;

    QSize size() const;
    void paint(QPainter& p, QSize size, double fps) const;
};

}  // namespace corvallet
