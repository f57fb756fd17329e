#pragma once

#include "osc/OSCArgument.h"
#include "osc/OSCControlCommand.h"

#include <QList>
#include <QString>

#include <optional>

// The remote control's reading of one OSC message into a command: the named
// addresses (under "/corvallet" or without it), then the word paths that
// OSCControlCommand::fromWords reads. Address words are compared
// lower-cased; numbers in texts are read without the process locale. Pure
// functions.
namespace corvallet::OSCControlParser {

// The command an address and its arguments ask for; nothing when they ask
// for none, or a value it needs (such as a department) is not recognised.
std::optional<OSCControlCommand> parse(const QString& address, const QList<OSCArgument>& arguments);
// Whether `address` can ask for a command at all (parse answers nothing
// for one that cannot); told without copying it.
bool addressMayAskForCommand(QStringView address);

// On/off/toggle of the safety switches: "/on", "/off", "/toggle" at the end
// of the address, else the first text or number argument; nothing means
// toggle.
std::optional<bool> switchValue(const QString& lowerAddress, const QList<OSCArgument>& arguments);

}  // namespace corvallet::OSCControlParser
