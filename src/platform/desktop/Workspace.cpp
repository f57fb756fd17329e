#include "platform/desktop/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace corvallet {

namespace {

// How long the opener is watched for a browser that will not start.
constexpr qint64 kOpenerWatchMs = 20000;
// What is kept of the opener's output, from its end.
constexpr qsizetype kKeptOutput = 4096;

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
    // The desktop's opener, watched without waiting for it: a browser that
    // will not start makes xdg-open fail within moments, and that is said
    // with its reason. An opener still running after kOpenerWatchMs has handed
    // the page to a browser that runs; it is left to run and nothing more is
    // said of it.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({url.toString(QUrl::FullyEncoded)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::MergedChannels);
    auto output = std::make_shared<QByteArray>();
    QElapsedTimer since;
    since.start();
    const auto tell = [url](const QString& reason) {
        if (const Unopened& told = desktopUnopenedHandler())
            told(url, reason);
    };
    // A browser left running may print for as long as it runs: only the end
    // is kept.
    QObject::connect(opener, &QProcess::readyRead, opener, [opener, output] {
        output->append(opener->readAll());
        if (output->size() > kKeptOutput)
            output->remove(0, output->size() - kKeptOutput);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tell(QStringLiteral("xdg-open could not be started: ") + opener->errorString());
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, output, since, tell](int code, QProcess::ExitStatus status) {
                         output->append(opener->readAll());
                         const bool failed = status != QProcess::NormalExit || code != 0;
                         if (failed && !since.hasExpired(kOpenerWatchMs)) {
                             const QStringList lines = QString::fromLocal8Bit(*output).trimmed().split(QLatin1Char('\n'));
                             tell(lines.isEmpty() ? QString() : lines.last().trimmed());
                         }
                         opener->deleteLater();
                     });
    opener->start();
}

}  // namespace corvallet
