#pragma once

class QObject;

namespace corvallet {

class AppManagers;
class WindowRegistry;
class AppCommands;

// The crew monitor's links: the account's token on the crew client's cloud
// requests, the chat's peer mesh counted by the session's
// transport choice, its stage messages shown by the session while the host
// is stale, the session's realtime channel nudging the chat, notes that
// peers relay over the mesh, and the "show-monitor" window with its menu item.
void wireCrew(AppManagers& managers);
void hookCrewMonitor(AppManagers& managers, AppCommands* commands, WindowRegistry& registry, QObject* context);

}  // namespace corvallet
