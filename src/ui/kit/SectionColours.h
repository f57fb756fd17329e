#pragma once

#include <QColor>

namespace corvallet {

// The six colours timecode sections take in turn, alike in the timecode list
// and on the timeline: slot 0 to 5 (any other slot takes the sixth).
QColor sectionColour(int slot);

}  // namespace corvallet
