#pragma once

#include "ui/mainwindow/ProjectBadge.h"

namespace corvallet {

class AppManagers;
class ContentView;
class LiveTimeWarpCoordinator;
class LiveView;

// Fills the main window's toolbar row with the managers at hand: the take
// writer, the schedule, the live screen's time-shift coordinator and the
// application's windows. Finds the root view above `liveView`; without one
// (a live screen shown on its own) it does nothing.
void buildAppToolbarRow(LiveView& liveView, AppManagers& managers, LiveTimeWarpCoordinator* timeWarp,
                        ProjectBadge::Commands projectCommands);

// The TimeWarp button's view of the take beyond the application state: the
// time-shift coordinator's "off for this take" and the cloud notes waiting.
void connectTimeWarpButton(ContentView& content, AppManagers& managers);

}  // namespace corvallet
