#pragma once

class QHBoxLayout;
class QScrollArea;
class QWidget;

namespace corvallet {

// A strip of chips that scrolls sideways without bars, on a clear
// background: `row` is the strip's layout (no margins, 6 apart) for the chips.
QScrollArea* chipScroller(QWidget* parent, QHBoxLayout*& row);
// The strip takes the height of its chips as they are now (styled, added or
// removed): the chips are never cut and nothing below is painted over.
void fitChipScroller(QScrollArea* scroller);

}  // namespace corvallet
