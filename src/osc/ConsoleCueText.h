#pragma once

#include "model/LXCue.h"

#include <QString>
#include <QStringView>

#include <optional>

// The text rules of the console cue input: how grandMA3 label lines, page and
// cue texts, sequence addresses and Eos active-cue texts are read, and the
// normal form of every lighting cue handed on. Pure functions.
namespace corvallet::ConsoleCueText {

// A whole decimal number with an optional sign ("+" or "-"), nothing else,
// within the int range. Decimals are read with parseFiniteDouble.
std::optional<int> readInt(QStringView text);
// White space and line breaks trimmed at both ends.
QString trimmed(QStringView text);

// A received cue list or sequence name as it is kept, shown and recorded:
// one clean line (as a label) of at most 128 UTF-16 units, cut at a character
// boundary, so a sender cannot make the input hold or log a name of any
// length.
constexpr qsizetype listNameLimit = 128;
QString listName(QStringView text);

// The cue as every reader hands it on (makeLXCue): page at least 1, a finite
// cue number within ±1e9 (0 when not finite), a single-line label.
LXCue normalized(const LXCue& cue);

struct PrefixedCue {
    QString prefix;
    LXCue cue;
};
// A grandMA3 label line: "Main ; 5 - Intro", "Main 5 Intro", "[12] Blackout",
// or any other text as cue 0 with the text as label. Nothing for a blank line.
std::optional<PrefixedCue> parseMA3LabelLine(const QString& line);
// "Page 2 Cue 3.5 Intro", "Cue 4/2 Go": a cue above 0, or nothing.
std::optional<LXCue> parsePageCueText(const QString& text);
// "go+", "go-", "goback", "goto", any case, blanks around allowed.
bool isMA3GoWord(const QString& text);
// "/1.2.3" style addresses: the last of at least two all-digit parts.
std::optional<int> sequenceNumberFromAddress(const QString& address);
std::optional<int> resolveMA3SequenceNumber(const QString& address, const QString& prefix, std::optional<int> fallback);
// Runs of letters become "a", then runs of digits "9": the shape of a text.
QString textShape(const QString& text);

struct EosActiveCue {
    std::optional<int> list;
    double cueNumber = 0;
    QString label;
    std::optional<double> duration;
};
// "1/5 Opening Look 3.0 100%" into list 1, cue 5, label, duration 3.
std::optional<EosActiveCue> parseEosActiveCueText(const QString& text);

// "<list>/<cue>" with the cue in its shortest exact decimal form and a whole
// number written with ".0" ("1/5.0", "2/12.5").
QString eosCueKey(int list, double cue);

}  // namespace corvallet::ConsoleCueText
