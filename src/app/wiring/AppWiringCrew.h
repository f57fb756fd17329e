#pragma once

#include <QString>

#include <functional>
#include <optional>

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

// The most notes relayed by one peer that wait in this station's queue for
// the host it joined; that peer's further notes stay with its own station.
inline constexpr int kMostRelayedNotesWaitingPerPeer = 1024;

// The join links accepted from outside ("corvallet://join/<code>"), as the
// crew monitor takes them: the code waiting for the monitor, handed out once,
// and a watch that runs `requested` (in `context`) each time a link is accepted.
struct CrewJoinRequests {
    std::function<std::optional<QString>()> takePendingCode;
    std::function<void(QObject* context, std::function<void()> requested)> observe;
};
void hookCrewMonitor(AppManagers& managers, AppCommands* commands, WindowRegistry& registry, QObject* context,
                     CrewJoinRequests joins);

}  // namespace corvallet
