#pragma once

// Trimming narrower than QString::trimmed(): typed fields and table cells keep
// their line breaks (and, for the first two, other white space) inside and at
// the ends.

#include <QString>
#include <QStringView>

namespace corvallet {

// Every character found in `characters` taken off both ends.
QString trimCharacters(QStringView text, QStringView characters);

// Blanks (U+0020) and tabs taken off both ends.
QString trimSpacesAndTabs(QStringView text);

// Tabs and space separators (U+0020, U+00A0, U+3000 …) taken off both ends.
QString trimHorizontalWhitespace(QStringView text);

}  // namespace corvallet
