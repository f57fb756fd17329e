#pragma once

#include "reports/SummaryBlock.h"

#include <QList>
#include <QString>

class QPainter;

namespace corvallet {

// The sections of the session summary below its header, as paginated blocks:
// the divider after the header, SUMMARY, LIGHTING CUE LISTS, CUE TIMING
// ACROSS PERFORMANCES, the cue list (CUE LIST or LX CUES), NOTES, EVENTS,
// POSITION / AUTOMATION and SAFE-ZONE VIOLATIONS, and the page footer. A
// section's title (with what belongs to it) is one block kept with the next;
// each row is a block of its own. A section that is not shown gives nothing.
class SessionSummarySections {
public:
    SessionSummarySections() = delete;

    static SummaryBlock headerDivider();
    static QList<SummaryBlock> summarySection(SummaryViewRef view);
    static QList<SummaryBlock> lxTrackBlocks(SummaryViewRef view);
    static QList<SummaryBlock> cueTimingBlocks(SummaryViewRef view);
    static QList<SummaryBlock> cueListBlocks(SummaryViewRef view);
    static QList<SummaryBlock> noteBlocks(SummaryViewRef view);
    static QList<SummaryBlock> eventBlocks(SummaryViewRef view);
    static QList<SummaryBlock> positionBlocks(SummaryViewRef view);
    static QList<SummaryBlock> safeZoneBlocks(SummaryViewRef view);

    // "Generated at …", "Page i of n" and the product's address across a
    // strip `width` x `height` at the painter's origin.
    static void pageFooter(const QString& generatedAt, int page, int pageCount, QPainter& painter, double width,
                           double height);
    static constexpr const char* kWebAddress = "corvallet.app";
};

}  // namespace corvallet
