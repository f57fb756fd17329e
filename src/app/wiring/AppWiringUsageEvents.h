#pragma once

namespace corvallet {

class AppManagers;
class Subscriptions;

// The usage events that follow the application state: a take started and
// stopped (the flag's value at wiring time and repeats dropped), playback
// entered, the stage display and live notes servers switched on (their value
// at wiring time counts, so a server enabled at launch is used in this run);
// and the internal menus rewritten for every signed-in account. The cloud
// notes playback poll follows the same rule (AppWiringCloudNotes.cpp).
void wireUsageEvents(AppManagers& managers, Subscriptions& subscriptions);

}  // namespace corvallet
