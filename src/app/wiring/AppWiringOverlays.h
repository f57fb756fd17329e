#pragma once

#include <functional>

class QWidget;

namespace corvallet {

class AppMenuBar;
class AppState;

// "Export Overlay Layout…" and "Import Overlay Layout…" in the View menu:
// the layout in use written to a ".qvlayout" file, and a layout file (or a
// whole layout library) added to the library as a new, selected layout. The
// file is read and written off the main thread; a failure is told in an
// alert and leaves the library as it was. `window` gives the panels' parent.
void installOverlayLayoutFileItems(AppMenuBar& menus, AppState& state, std::function<QWidget*()> window);

}  // namespace corvallet
