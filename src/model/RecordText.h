#pragma once

#include "foundation/TextFormat.h"  // fittedToBytes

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
QString elapsedOffsetText(double seconds);

// Control and format characters (Unicode Cc, Cf) removed, except tab, line
// feed and carriage return.
QString stripControlScalars(QStringView text);
// The same; `text` itself (shared, no copy) when it holds nothing to strip.
QString stripControlScalars(const QString& text);

// Any received cue label or name as one clean line: control characters
// dropped, CR LF, LF, CR and tab each made one space, trimmed, at most 512
// user-perceived characters.
QString singleLineLabel(QStringView text);
// The same; `text` itself (shared, no copy) when it is one clean line
// already (printable ASCII, nothing to trim, short enough).
QString singleLineLabel(const QString& text);

// A whole cue number as text: truncated toward zero, clamped to ±1e9, 0 for a
// value that is not finite.
QString wholeCueNumberText(double cueNumber);

// The digits of a "[12]" at the start of a (trimmed) label; none otherwise.
std::optional<QString> bracketedCueNumber(QStringView label);

// The text from the given character (grapheme) offset to its end, clamped to
// the text's end; a negative offset counts as 0.
QString substringFromOffset(int offset, const QString& text);

}  // namespace corvallet
