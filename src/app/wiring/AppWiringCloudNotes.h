#pragma once

#include <functional>

namespace corvallet {

class AppManagers;
struct AfterTakeInputs;
struct ShowRunTimes;
class Subscriptions;

// The cloud live-notes client's wiring: its full configuration (tick and
// change subscriptions), the open project's cloud switches and code, the
// signed-in account, the playback polling and the offline push at quit.
void wireCloudNotes(AppManagers& managers, Subscriptions& subscriptions);
std::function<void(const AfterTakeInputs&, const ShowRunTimes&)> cloudTakePublisher(AppManagers& managers);
void cloudNotesAtQuit(AppManagers& managers);

}  // namespace corvallet
