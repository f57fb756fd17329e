#pragma once

class QMainWindow;

namespace corvallet {

class LaunchSteps;
class MainWindowKeeper;

// A launch on a desktop: the main window stays hidden while the launch
// steps run as its first appearance (the wiring step, the show given at
// launch or else the last one); once that opening is over the welcome gate
// opens the launcher or shows the main window. Needs the menu bar (and so
// the gate) installed; without a gate, or once the process has decided, the
// window shows at once.
void launchBehindWelcomeGate(LaunchSteps& steps, QMainWindow& window, MainWindowKeeper& keeper);

}  // namespace corvallet
