#pragma once

#include <QColor>
#include <QString>

namespace CorvalletKit {

// The colour of a stage message given as hex text ("#FF8000", "ff8000"): an
// opaque sRGB colour. Text that is not six characters after trimming spaces
// and one leading "#" gives mid grey; six characters are read as a hex number
// up to the first character that is not a hex digit.
QColor colorFromHexString(const QString& text);

}  // namespace CorvalletKit
