/*
 * Converts console families to their stored text and back; both functions must keep identical
 * spellings, or stored values stop being recognised.
 */
#include "osc/ConsoleType.h"

namespace corvallet {

QString rawValue(ConsoleType type)
{
    return type == ConsoleType::eos ? QStringLiteral("ETC Eos") : QStringLiteral("GrandMA3");
}

std::optional<ConsoleType> consoleTypeFromRawValue(QStringView text)
{
    if (text == u"GrandMA3")
        return ConsoleType::ma3;
    if (text == u"ETC Eos")
        return ConsoleType::eos;
    return std::nullopt;
}

}  // namespace corvallet
