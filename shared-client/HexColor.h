#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>

namespace CorvalletKit {

// The colour of a stage message given as hex text ("#FF8000", "ff8000"): an
// opaque sRGB colour. Text that is not six characters after trimming spaces
// and one leading "#" gives mid grey; six characters are read as a hex number
// up to the first character that is not a hex digit.
QColor colorFromHexString(const QString& text);

// The strict reading of colour text that department and show colour tables
// use: spaces and "#" removed from both ends in any mix (tabs and line breaks
// stay and spoil the text); what is left must be six characters that read
// whole as one hexadecimal number (one leading "+" is taken, a "-" only for
// zero). None for anything else. The application's grey-on-failure reader
// wraps this one.
std::optional<QColor> colorFromHex(QStringView text);

}  // namespace CorvalletKit
