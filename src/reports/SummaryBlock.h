#pragma once

#include <functional>
#include <memory>

class QPainter;

namespace corvallet {

struct SessionSummaryPDFView;
// The blocks of a page share one copy of the page they draw.
using SummaryViewRef = std::shared_ptr<const SessionSummaryPDFView>;

// One unbreakable piece of the session summary page. The same function lays
// the block out to measure it and to draw it, so a block is measured exactly
// as it is drawn: given the painter and the width in points, it returns the
// height; with `draw` set it also paints at the painter's origin (top left).
struct SummaryBlock {
    std::function<double(QPainter& painter, double width, bool draw)> layout;
    // A section title never ends a page without its first row.
    bool keepWithNext = false;
};

}  // namespace corvallet
