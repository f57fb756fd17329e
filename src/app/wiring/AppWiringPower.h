#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// Power: the sleep blocker held while a take records or finalises or while
// playback runs, and the processor-load sampling started.
void wirePower(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
