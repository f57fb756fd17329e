#pragma once

#include <memory>

namespace corvallet {

class AppManagers;
class RecordingSupervisor;
class Subscriptions;

// The watch over the running take: the recorder's time, its live file, its
// growth, picture stalls and the programme source's recovery.
std::unique_ptr<RecordingSupervisor> wireRecordingSupervision(AppManagers& app, Subscriptions& subscriptions);

}  // namespace corvallet
