#pragma once

#include "ui/mainwindow/ProjectBadge.h"

#include <QString>

#include <functional>

namespace corvallet {

class LiveTimeWarpCoordinator;
class RecordingManager;
class ScheduledRecordingManager;

// What the toolbar row needs beyond the root view's environment: the take
// writer (elapsed time, its finalising flag), the live screen's time-shift
// coordinator, the recording schedule and the application's windows. Any of
// them may be missing; the item that needs it then stays out or does nothing.
struct ToolbarRowLinks {
    RecordingManager* recorder = nullptr;
    LiveTimeWarpCoordinator* timeWarp = nullptr;
    ScheduledRecordingManager* schedule = nullptr;
    // Opens a window of the application by its identifier ("stage-visualizer").
    std::function<void(const QString& id)> openWindow;
    // Opens the preferences window.
    std::function<void()> openSettings;
    // The project badge's New, Open, Save and Save As.
    ProjectBadge::Commands projectCommands;
};

}  // namespace corvallet
