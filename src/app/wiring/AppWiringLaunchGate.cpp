#include "app/wiring/AppWiringLaunchGate.h"

#include "app/windows/LaunchSteps.h"
#include "app/windows/MainWindowKeeper.h"
#include "app/windows/WelcomeGate.h"

#include <QMainWindow>

namespace corvallet {

void launchBehindWelcomeGate(LaunchSteps& steps, QMainWindow& window, MainWindowKeeper& keeper)
{
    keeper.attach(&window);
    WelcomeGate* gate = steps.welcomeGate();
    if (!gate || WelcomeGate::launchDecided()) {
        window.show();
        return;
    }
    gate->holdMainWindowUntilDecided();
    // The first appearance's steps, without the window on screen; showing
    // it later runs the appearance's repeatable steps again.
    steps.mainWindowAppeared();
}

}  // namespace corvallet
