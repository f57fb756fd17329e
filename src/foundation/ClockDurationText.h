#pragma once

#include <QString>

namespace corvallet {

// A duration as a clock reads it, for status lines: "mm:ss" below an hour,
// "hh:mm:ss" from an hour on, always two digits a field. Rounded to the
// nearest second (halves away from zero); a negative, non-finite or
// out-of-range value counts as 0. 247 -> "04:07", 3599.5 -> "01:00:00".
// (formatClockDuration drops the fraction and leaves the leading field
// unpadded; the two are for different texts.)
QString clockDurationText(double seconds);

}  // namespace corvallet
