#pragma once

#include "model/CueEvent.h"

#include <QString>

#include <optional>

namespace corvallet {

// Cue and list numbers as they go into a console command line or an OSC
// address. Cue numbers and number texts recorded from outside (a console, a
// file, a peer) never reach a command line as they were received: only a
// finite number from 0 to 1e9 passes, written here in plain decimal, so no
// text can add a command (";", "Off", quotes) or an OSC wildcard ("*", "?",
// "[", "{") or path ("/").
namespace ConsoleCommandText {

constexpr double maxCueNumber = 1e9;

// "%g" form where that is plain decimal (12.5, 3), else the shortest plain
// decimal; nothing for negative, non-finite or too large numbers.
std::optional<QString> cueNumber(double number);

// The cue's number text when it is a plain decimal number ("5.1"), re-written
// from its value; its cueNumber when it has no number text. Nothing when the
// number text is anything else, or the number does not pass.
std::optional<QString> cueNumber(const CueEvent& cue);

// A list or sequence number: 1 to 1,000,000.
bool isListNumber(qint64 number);

}  // namespace ConsoleCommandText

}  // namespace corvallet
