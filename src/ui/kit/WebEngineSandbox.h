#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace corvallet {

// Chromium, inside the web engine, refuses to start as root with its sandbox
// on, and the refusal ends the whole process. Kiosk and container machines run
// the application as root: there the sandbox is switched off
// (QTWEBENGINE_DISABLE_SANDBOX) as the process starts, before its first
// thread, and the log says so once when the first web view is made. Under any
// other user nothing changes.
class WebEngineSandbox {
public:
    enum class Decision {
        keep,          // not root: the sandbox stays on
        switchOff,     // root: the sandbox must be switched off
        alreadyOff,    // root, and the environment already switches it off
    };

    // What a process of `effectiveUser` needs, given its QTWEBENGINE_DISABLE_SANDBOX
    // and QTWEBENGINE_CHROMIUM_FLAGS values (empty when unset).
    static Decision decide(uid_t effectiveUser, const QByteArray& disableSandbox, const QByteArray& chromiumFlags);

    // Applies decide() to this process: when the sandbox must be switched off,
    // sets QTWEBENGINE_DISABLE_SANDBOX. First thing in main(), before any
    // thread starts: setting a variable while other threads read the
    // environment is undefined. Writes no log (none is open yet).
    static void applyAtStart();

    // Before every web view is made (the engine starts with the first); main
    // thread. Never changes the environment: says once in the log that the
    // sandbox is off when applyAtStart switched it off, or warns once when it
    // should have been and was not.
    static void prepare();
};

}  // namespace corvallet
