#pragma once

class QObject;

namespace corvallet {

class WindowRegistry;

// The application's window notifications ("qv.openWelcome", "qv.openAbout",
// "qv.openNewShow", "qv.openAccount", "qv.joinShowCode") open their windows:
// the launcher, the about window, the new-show wizard, the account window and
// the crew monitor. Each is a single window, so a second request raises it.
// The connections live as long as `context`.
void installWindowNotifications(WindowRegistry& registry, QObject* context);

}  // namespace corvallet
