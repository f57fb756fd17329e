/*
 * Turns local paths into encoded file URIs and sends them in one asynchronous D-Bus call. One
 * folder-opening lambda serves both ways this can fail: no bus connection before sending, or an
 * error reply afterwards.
 */
#include "ui/exportsheets/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace corvallet {

void FileManagerReveal::showItems(const QStringList& paths, const QDBusConnection& bus, OpenFolder openFolder)
{
    if (paths.isEmpty())
        return;
    const QFileInfo first(paths.first());
    // A directory stands for itself and anything else for its parent, so /a/b.pdf gives /a. Only
    // the first path decides the folder.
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
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    // With no answer in 5000 ms the watcher finishes with an error, so the fallback still runs.
    // Its captures are copies because this function has returned by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback] {
        if (watcher->isError())
            fallback();
        watcher->deleteLater();
    });
}

}  // namespace corvallet
