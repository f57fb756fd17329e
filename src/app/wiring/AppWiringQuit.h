#pragma once

#include <functional>

namespace corvallet {

class AppMenuBar;
class QuitController;
class WelcomeGate;

// The application menu's last item, "Quit Corvallet" (Ctrl+Q, in every
// window of the application): `quit` runs the quit flow with its prompts.
void installQuitMenuItem(AppMenuBar& menus, std::function<void()> quit);

// The windows that end the application, only ever through `quit`'s flow
// (Qt's own quit on the last window is off): the last
// window that counts closing (the main window, a window without a parent)
// while no other window with a title bar shows, and the launcher closing
// with nothing to come back to (`gate`'s noWindowLeft; none on a headless
// run). Alerts, sheets and panels never count (TransientWindows), and a
// window closing while the launcher or another window stays up never ends
// the application.
void installWindowQuit(QuitController& quit, WelcomeGate* gate);

}  // namespace corvallet
