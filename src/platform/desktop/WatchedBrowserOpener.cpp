#include "platform/desktop/WatchedBrowserOpener.h"

#include "foundation/ChildProcess.h"
#include "platform/desktop/Workspace.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace corvallet {

namespace {

// What is kept of the opener's output.
constexpr qsizetype kKeptOutput = 64 * 1024;

}  // namespace

void WatchedBrowserOpener::install()
{
    static auto* opener = new WatchedBrowserOpener;
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("mailto")})
        QDesktopServices::setUrlHandler(scheme, opener, "open");
}

bool WatchedBrowserOpener::desktopOpensWithXdgOpen()
{
    const QString platform = QGuiApplication::platformName();
    const bool desktop = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    return desktop && qEnvironmentVariableIsEmpty("DEFAULT_BROWSER") && !QFileInfo::exists(QStringLiteral("/.flatpak-info"))
        && qEnvironmentVariableIsEmpty("SNAP") && !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

void WatchedBrowserOpener::open(const QUrl& url)
{
    if (desktopOpensWithXdgOpen()) {
        openWatched(url);
        return;
    }
    // Called from within this handler, QDesktopServices goes to the platform's
    // own opener; false when it has none or it would not start. Only a web
    // address is said then, as before this handler took folders and mail.
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!QDesktopServices::openUrl(url) && web)
        DesktopWorkspace::tellUnopened(url, QStringLiteral("no browser could be started on this computer"));
}

void WatchedBrowserOpener::openWatched(const QUrl& url, const QString& program)
{
    // Started from the child spawner on a worker thread: this thread never
    // waits for the start, even while a folder this process holds a file of
    // hangs. A browser left running may print for as long as it runs: only
    // the start is kept, and only what came within the watch counts.
    ChildProcessRequest request;
    request.program = program;
    request.arguments = {url.toString(QUrl::FullyEncoded)};
    request.mergeStandardError = true;
    request.maxOutputBytes = kKeptOutput;
    QElapsedTimer since;
    since.start();
    ChildProcess::runAsync(std::move(request), nullptr, [since, url, program](const ChildProcessResult& result) {
        if (!result.started) {
            DesktopWorkspace::tellUnopened(url, program + QStringLiteral(" could not be started: ") + result.startError);
            return;
        }
        if (result.succeeded() || since.hasExpired(kWatchMs))
            return;
        const QStringList lines =
            QString::fromLocal8Bit(result.standardOutput).trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        DesktopWorkspace::tellUnopened(
            url, lines.isEmpty() ? QStringLiteral("the browser did not start (exit status %1)").arg(result.exitCode)
                                 : lines.last().trimmed());
    });
}

}  // namespace corvallet
