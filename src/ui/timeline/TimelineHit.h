#pragma once

#include <QRectF>
#include <QString>

namespace corvallet {

// What the timeline drew under a point, as its painter leaves it for the
// pointer handlers: the kind of item, where it lies and what a click does.
enum class TimelineHitKind { showSpan, ltcCard, lxChevron, lxSummaryPill, cueBlock, mediaChevron, mediaSpan, audioBlock,
                             noteFlag, cuepointFlag, psnSpan, muteBadge, soloBadge, laneHeader, tracksPill,
                             lastPlayButton, zoomBadge };

struct TimelineHit {
    TimelineHitKind kind{};
    QRectF rect{};
    qsizetype index = -1;  // into the list the kind draws from
    int row = -1;          // audio lane row
    QString help{};
    double x = 0;          // the item's anchor x (block x, span centre)
    double time = 0;       // where a click seeks
};

}  // namespace corvallet
