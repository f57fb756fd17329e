#pragma once

namespace corvallet {

class AppManagers;
class WindowRegistry;

// The "connection-health" window (Window > Connection Health): the cloud
// notes session, its realtime socket and the two local web servers.
void registerConnectionHealthWindow(WindowRegistry& registry, AppManagers& managers);

}  // namespace corvallet
