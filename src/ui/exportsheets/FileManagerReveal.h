#pragma once

#include <QDBusConnection>
#include <QStringList>

#include <functional>

namespace corvallet {

// "Show in Folder" on a Linux desktop: asks the file manager to show the
// files selected (org.freedesktop.FileManager1.ShowItems on the session bus);
// when no file manager answers, opens the folder of the first file instead.
// Returns at once; the answer is awaited on the caller's event loop.
class FileManagerReveal {
public:
    using OpenFolder = std::function<void(const QString& folder)>;

    // `openFolder` none: the desktop's default handler for the folder.
    static void showItems(const QStringList& paths, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                          OpenFolder openFolder = {});
};

}  // namespace corvallet
