#pragma once

#include "reports/SummaryBlock.h"

namespace corvallet {

// The page header of the session summary: the accent bar with the wordmark
// line and the title row (logo or session chips), the TIMELINE of timing
// markers with the show start against the scheduled curtain, the running-
// time chips with their planned and previous-show comparisons, and the line
// of cues that fired last session but not in this one. One block, never split.
class SessionSummaryHeader {
public:
    SessionSummaryHeader() = delete;

    static SummaryBlock pageHeader(SummaryViewRef view);
};

}  // namespace corvallet
