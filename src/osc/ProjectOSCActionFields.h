#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace corvallet {

// The text forms of an OSC event action's host, port and delay, as the
// project settings edit them.
namespace ProjectOSCActionFields {

// The typed text when it is not empty (kept as typed); none for empty text.
std::optional<QString> hostFromText(const QString& text);
// Trimmed of spaces and tabs; a whole number 0 to 65535 (a leading "+"
// allowed); none for empty or anything else.
std::optional<std::uint16_t> portFromText(QStringView text);
// Trimmed of spaces and tabs; a whole number (sign allowed), a negative one
// giving 0; none for empty or anything else. Values beyond the int range
// keep to its ends.
std::optional<int> delayFromText(QStringView text);
QString portText(const std::optional<std::uint16_t>& port);
QString delayText(const std::optional<int>& delayMs);

}  // namespace ProjectOSCActionFields

}  // namespace corvallet
