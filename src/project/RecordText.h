#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace corvallet {

// Small text and number rules shared by every list, timeline, report and server
// that shows cues and notes. Numbers are formatted without the process locale.

// Leading and trailing white space and line breaks removed.
QString trimmedText(QStringView text);

// Only white space removed at both ends (tabs and space separators); line
// breaks stay.
QString trimmedOfSpaces(QStringView text);

// The C "%g" form (six significant digits, trailing zeros dropped, exponent
// form below 1e-4 and from 1e6), always with a full stop as decimal point.
QString formatG(double value);

// True for the 8-4-4-4-12 hexadecimal form in either case.
bool isUUIDText(QStringView text);

// round(seconds × fps), halves away from zero; none when the product is not
// finite or its magnitude is 10^12 or more.
std::optional<std::int64_t> framesForSeconds(double seconds, double fps);

// "+" then minutes and seconds ("+1m15s") from 60 s on, else seconds ("+12s");
// a value that is not finite gives "+0s".
QString elapsedText(double seconds);

// The text from the given character (grapheme) offset to its end, clamped to
// the text's end; a negative offset counts as 0.
QString substringFromOffset(int offset, const QString& text);

}  // namespace corvallet
