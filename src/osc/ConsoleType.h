#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// The lighting-console families the cue input reads and the console output
// drives. Stored by raw value.
enum class ConsoleType { ma3, eos };

QString rawValue(ConsoleType type);  // "GrandMA3", "ETC Eos"
// Exactly the two raw values; anything else gives none.
std::optional<ConsoleType> consoleTypeFromRawValue(QStringView text);

}  // namespace corvallet
