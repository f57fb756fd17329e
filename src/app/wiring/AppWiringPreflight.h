#pragma once

#include "ui/sessions/PreflightChecks.h"

class QMainWindow;

namespace corvallet {

class AppManagers;

// The show-ready check on the main window: presented as a window-modal sheet
// while the application state's `showPreflight` is set (the bottom bar's
// "Show Ready?" sets it), over the application's managers.
void installPreflight(QMainWindow& window, AppManagers& managers);

// What the panel reads of the managers now; the disk figures are the panel's
// own queue's. Main thread.
preflight::PreflightInputs gatherPreflightInputs(AppManagers& managers);

}  // namespace corvallet
