#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace corvallet {

// Showing files to the user outside the application: "Show in Folder" and
// opening a link. The desktop's file manager is asked over D-Bus to select
// the file (org.freedesktop.FileManager1.ShowItems); without one answering,
// the file's folder is opened instead. Main thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual void revealFile(const QString& path) = 0;
    virtual void openURL(const QUrl& url) = 0;

    // The application's workspace (the desktop one unless a test set another).
    static Workspace& shared();
    static void setShared(std::shared_ptr<Workspace> workspace);
};

class DesktopWorkspace final : public Workspace {
public:
    void revealFile(const QString& path) override;
    void openURL(const QUrl& url) override;
};

}  // namespace corvallet
