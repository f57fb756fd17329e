#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace corvallet {

// Chromium, inside the web engine, refuses to start as root with its sandbox
// on, and the refusal ends the whole process. Kiosk and container machines run
// the application as root: there the sandbox is switched off
// (QTWEBENGINE_DISABLE_SANDBOX) before the first web view starts the engine,
// and the log says so once. Under any other user nothing changes.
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
    // sets QTWEBENGINE_DISABLE_SANDBOX and says so in the log. Call before
    // every web view is made (the engine starts with the first); main thread.
    static void prepare();
};

}  // namespace corvallet
