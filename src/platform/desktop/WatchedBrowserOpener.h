#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace corvallet {

// Where the desktop opens web addresses with xdg-open (an X11 or Wayland
// session, no DEFAULT_BROWSER chosen, outside a sandbox), the handler that
// QDesktopServices hands http, https, file and mailto addresses to: it runs
// xdg-open itself, from the child spawner so this thread never waits on the
// start, and watches it, so a browser that refuses to start (as Chromium and
// Firefox do when run as root) is said with what the opener printed. Anywhere else
// the address goes on to Qt's own opener. Installed as the application object
// is made (Workspace.cpp), so a handler registered for the scheme later
// (setUrlHandler) replaces it. Main thread.
class WatchedBrowserOpener : public QObject {
    Q_OBJECT
public:
    // How long the opener is watched: one still running then has handed the
    // page to a browser that runs.
    static constexpr int kWatchMs = 20000;

    // Registers the one handler for its schemes (again, after a handler
    // registered since was removed).
    static void install();
    // Whether Qt's own opener would run xdg-open for a web address.
    static bool desktopOpensWithXdgOpen();
    // Runs `opener` for `url` and watches it: one that cannot start, or fails
    // within kWatchMs, is told to the workspace's unopened handler with the
    // last line it printed. Returns at once.
    static void openWatched(const QUrl& url, const QString& opener = QStringLiteral("xdg-open"));

public slots:
    void open(const QUrl& url);
};

}  // namespace corvallet
