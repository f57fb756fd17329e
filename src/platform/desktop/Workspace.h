#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QDBusConnection;

namespace corvallet {

// Showing files to the user outside the application: "Show in Folder" and
// opening a link. The desktop's file manager is asked over D-Bus to select
// the file (org.freedesktop.FileManager1.ShowItems); without one answering,
// the file's folder is opened instead. Main thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual void revealFile(const QString& path) = 0;
    // Several files of one folder shown selected together.
    virtual void revealFiles(const QStringList& paths) = 0;
    virtual void openURL(const QUrl& url) = 0;

    // The application's workspace (the desktop one unless a test set another).
    static Workspace& shared();
    static void setShared(std::shared_ptr<Workspace> workspace);
};

class DesktopWorkspace final : public Workspace {
public:
    void revealFile(const QString& path) override;
    void revealFiles(const QStringList& paths) override;
    void openURL(const QUrl& url) override;

    // Told of an address the desktop could not open (no browser would
    // start, or the one started refused at once: see WatchedBrowserOpener),
    // with why, on the main thread; none: nothing is said. src/app installs
    // the one that says so with the address to copy.
    using Unopened = std::function<void(const QUrl& url, const QString& reason)>;
    static void setUnopenedHandler(Unopened handler);
    static void tellUnopened(const QUrl& url, const QString& reason);

    using OpenFolder = std::function<void(const QString& folder)>;
    // The files shown selected by the file manager on `bus`; when none
    // answers (or the bus is down), the first file's folder is opened with
    // `openFolder` (none: the desktop's handler). Returns at once.
    static void showItems(const QStringList& paths, const QDBusConnection& bus, OpenFolder openFolder = {});
};

}  // namespace corvallet
