#pragma once

#include <memory>

class QObject;

namespace corvallet {

class AppManagers;
class Subscriptions;
class AppCommands;

// The recording schedule: the runner's project hooks, its attachment to the
// application state (once per process), and its launch prompt and skipped-slot
// message as notices.
void wireSchedule(AppManagers& managers, Subscriptions& subscriptions, QObject* context, const std::unique_ptr<AppCommands>& commands);

}  // namespace corvallet
