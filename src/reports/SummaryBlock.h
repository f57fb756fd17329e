#pragma once

#include <QList>

#include <functional>
#include <memory>

class QPainter;

namespace corvallet {

struct SessionSummaryPDFView;
// The blocks of a page share one copy of the page they draw.
using SummaryViewRef = std::shared_ptr<const SessionSummaryPDFView>;

// One piece of the session summary page, kept whole on a page when it fits. The same function lays
// the block out to measure it and to draw it, so a block is measured exactly
// as it is drawn: given the painter and the width in points, it returns the
// height; with `draw` set it also paints at the painter's origin (top left).
struct SummaryBlock {
    std::function<double(QPainter& painter, double width, bool draw)> layout{};
    // A section title never ends a page without its first row.
    bool keepWithNext = false;
    // Where a block taller than a page may be cut between two pages: offsets
    // from its top between two lines of text. A tall block without them is
    // cut at the page's height.
    std::function<QList<double>(QPainter& painter, double width)> breaks{};
};

// A page's share of a block: the whole block, or the part from `offset` for
// `height` points of one taller than a page.
struct SummaryBlockSlice {
    int block = 0;
    double offset = 0;
    double height = 0;
    bool operator==(const SummaryBlockSlice&) const = default;
};

// A block taller than `available` split at its last break that fits each page
// (at the page's height when none does); other blocks whole.
QList<SummaryBlockSlice> sliceSummaryBlock(int block, double height, const QList<double>& breaks, double available);

}  // namespace corvallet
