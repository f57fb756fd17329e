#pragma once

class QAction;
class QWidget;

namespace corvallet {

class SoftwareUpdater;

// The "Check for Updates…" item: enabled while no check runs; a check ends
// in a sheet on `window` naming the newer build with "Open Download Page"
// (the desktop's browser), or saying this build is current, or why the
// feed could not be read.
void linkCheckForUpdatesItem(QAction& item, SoftwareUpdater& updater, QWidget* window);

}  // namespace corvallet
