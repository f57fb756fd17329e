#include "platform/desktop/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace corvallet {

namespace {

DesktopWorkspace::Unopened& desktopUnopenedHandler()
{
    static DesktopWorkspace::Unopened handler;
    return handler;
}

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
    showItems({path}, QDBusConnection::sessionBus());
}

void DesktopWorkspace::revealFiles(const QStringList& paths)
{
    showItems(paths, QDBusConnection::sessionBus());
}

void DesktopWorkspace::showItems(const QStringList& paths, const QDBusConnection& bus, OpenFolder openFolder)
{
    if (paths.isEmpty())
        return;
    const QFileInfo first(paths.first());
    const QString folder = first.isDir() ? first.absoluteFilePath() : first.absolutePath();
    const auto fallback = [folder, openFolder] {
        if (openFolder)
            openFolder(folder);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    // URIs as the FileManager1 interface wants them: percent-encoded ("Hamlet%20clip.mov").
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous: a file manager that has to start does not hold up the
    // interface; one that does not answer leaves the folder to the opener.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback] {
        if (watcher->isError())
            fallback();
        watcher->deleteLater();
    });
}

void DesktopWorkspace::setUnopenedHandler(Unopened handler)
{
    desktopUnopenedHandler() = std::move(handler);
}

void DesktopWorkspace::openURL(const QUrl& url)
{
    // False when the desktop's opener (xdg-open) could not be started.
    if (QDesktopServices::openUrl(url))
        return;
    if (const Unopened& told = desktopUnopenedHandler())
        told(url);
}

}  // namespace corvallet
