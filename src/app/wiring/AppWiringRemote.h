#pragma once

#include <memory>

namespace corvallet {

class AppManagers;
class RemoteCommandActions;
class RemoteCommandHandler;
class Subscriptions;
struct OSCControlCommand;

// Remote control: each command from the OSC remote-control input is decided
// and carried out on the main thread, one at a time in arrival order
// (RemoteCommandHandler), by the actions on the managers
// (RemoteCommandActions).
void wireRemoteControl(AppManagers& managers, std::shared_ptr<RemoteCommandActions>& remoteCommands, std::unique_ptr<RemoteCommandHandler>& remoteHandler, Subscriptions& subscriptions);
void applyRemoteCommand(RemoteCommandHandler* remoteHandler, const OSCControlCommand& command);

}  // namespace corvallet
