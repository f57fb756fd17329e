#pragma once

#include "ui/mainwindow/ProjectBadge.h"

namespace corvallet {

class AppManagers;
class LiveTimeWarpCoordinator;
class LiveView;

// Fills the main window's toolbar row with the managers at hand: the take
// writer, the schedule, the live screen's time-shift coordinator and the
// application's windows. Finds the root view above `liveView`; without one
// (a live screen shown on its own) it does nothing.
void buildAppToolbarRow(LiveView& liveView, AppManagers& managers, LiveTimeWarpCoordinator* timeWarp,
                        ProjectBadge::Commands projectCommands);

}  // namespace corvallet
