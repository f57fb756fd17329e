#include "platform/desktop/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace corvallet {

namespace {

std::shared_ptr<Workspace>& workspaceShared()
{
    static std::shared_ptr<Workspace> shared = std::make_shared<DesktopWorkspace>();
    return shared;
}

}  // namespace

Workspace& Workspace::shared()
{
    return *workspaceShared();
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace)
{
    workspaceShared() = workspace ? std::move(workspace) : std::make_shared<DesktopWorkspace>();
}

void DesktopWorkspace::revealFile(const QString& path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // URIs as the specification wants them: percent-encoded ("Hamlet%20clip.mov").
    call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())} << QString();
    // Asynchronous: a file manager that has to start does not hold up the
    // interface; one that does not answer leaves the folder to the opener.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
        if (watcher->isError())
            QDesktopServices::openUrl(folder);
        watcher->deleteLater();
    });
}

void DesktopWorkspace::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

}  // namespace corvallet
