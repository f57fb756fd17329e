#pragma once

#include <QString>

#include <functional>

namespace corvallet {

class AppMenuBar;

// Dev > "Export Settings Manifest…": the preferences audit written to the
// Desktop (the home folder without one) on a worker, then shown selected in
// the file manager; a failed write is logged and shows nothing.
void installPreferencesManifestMenuItem(AppMenuBar& menus);

// The export itself; `done` (tests) gets the written path, or empty on a
// failure, on the main thread.
void exportPreferencesManifest(std::function<void(const QString& path)> done = {});

}  // namespace corvallet
