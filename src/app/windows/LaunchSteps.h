#pragma once

#include "appstate/CrashRecoveryManager.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

class AppCommands;
class WelcomeGate;

// What the main window's appearance and the launch behind the welcome gate
// ask of the application around them: the wiring step, the commands, the
// welcome gate, the files given at launch, the interrupted take, the crash
// guard's launch check and the launch port check. The application delegate
// carries these out; the windows see only this, never the delegate itself.
class LaunchSteps {
public:
    virtual ~LaunchSteps() = default;

    // The wiring step, once per process.
    virtual bool pipelinesWired() const = 0;
    virtual void wireManagers() = 0;
    // None before the wiring step.
    virtual AppCommands* commands() const = 0;
    // None before the menu bar is installed.
    virtual WelcomeGate* welcomeGate() const = 0;

    // Each showing of the main window runs the appearance.
    virtual void mainWindowAppeared() = 0;

    // The files and links given at launch, opened (else the last show);
    // `reopened` runs on the main thread once that opening is over.
    virtual const QList<QUrl>& launchURLs() const = 0;
    virtual void openAtLaunch(const QList<QUrl>& urls, std::function<void()> reopened) = 0;

    // The takes the previous run left unfinished, recovered once per launch;
    // `each` runs on the main thread for every take whose movie goes to the
    // library as its own recovery lands, `done` once after the last with all
    // of them.
    virtual void recoverInterruptedTakes(std::function<void(const QStringList& takes)> done,
                                         std::function<void(const QString& take)> each) = 0;

    // The launch check for a take the previous run died in: `then` runs once
    // it is over; what it found is handed out once; an automatic re-arm that
    // went unused expires.
    virtual void whenCrashCheckDone(std::function<void()> then) = 0;
    virtual std::optional<CrashRecoveryManager::Recovery> takeCrashRecovery() = 0;
    virtual void expireAutoRearm() = 0;

    // Looks once at the listeners for ports another program holds.
    virtual void runLaunchPortCheck(std::function<void()> done) = 0;
};

}  // namespace corvallet
