#include "platform/desktop/Workspace.h"

#include "platform/desktop/WatchedBrowserOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QCoreApplication>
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

// The desktop's opener is watched from the start of the process, so that a
// handler anyone registers for web addresses later takes its place.
void watchBrowserOpenerAtStart()
{
    WatchedBrowserOpener::install();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watchBrowserOpenerAtStart)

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

void DesktopWorkspace::tellUnopened(const QUrl& url, const QString& reason)
{
    if (const Unopened& told = desktopUnopenedHandler())
        told(url, reason);
}

void DesktopWorkspace::openURL(const QUrl& url)
{
    // False when no handler took it and the desktop's opener could not be started.
    if (!QDesktopServices::openUrl(url))
        tellUnopened(url, QStringLiteral("no browser could be started on this computer"));
}

}  // namespace corvallet
