#pragma once

// Short duration and age texts shared by many views, reports and exports, and a
// text cut to a byte limit at a whole letter. Digits are plain ASCII whatever the locale.

#include <QDateTime>
#include <QString>

namespace corvallet {

// "m:ss" below an hour, "h:mm:ss" from an hour on; the fraction is dropped and
// a negative (or non-finite) value counts as 0. 75 -> "1:15", 3725 -> "1:02:05".
QString formatClockDuration(double seconds);

// "m:ss" with minutes not wrapped at an hour: 3725.7 -> "62:05". The fraction
// is dropped and a negative (or non-finite) value counts as 0.
QString minutesSecondsText(double seconds);

// Age of `event` at `now`: "12s ago", "59m ago", "26h ago"; whole seconds
// truncated towards zero, a future event reads "0s ago".
QString relativeAgoText(const QDateTime& now, const QDateTime& event);

// The text with its first character upper-cased: "go to cue" -> "Go to cue".
QString firstUpper(const QString& text);

// The text between curly double quotes, as alerts name a file or a show: “name”.
QString curlyQuoted(const QString& text);

// `text`'s first whole characters (graphemes) that fit `bytes` in UTF-8; a
// first character longer than that alone (a letter carrying more accents
// than fit) keeps its letter and the accents that fit, so the text comes out
// empty only when its first code point alone is longer. Never splits a code
// point (a name cut to a byte limit stays valid UTF-8).
QString fittedToBytes(const QString& text, qsizetype bytes);

}  // namespace corvallet
