#pragma once

namespace corvallet {

// Whether the main window's views exist and observe the application state.
// One-shot requests are delivered at once only while they do; otherwise the
// window is brought back first (see AppState::raiseRequest).
class MainWindowKeeper {
public:
    static MainWindowKeeper& shared();

    bool viewsPresent = false;
};

}  // namespace corvallet
