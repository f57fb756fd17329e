#include "platform/desktop/WatchedBrowserOpener.h"

#include "platform/desktop/Workspace.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace corvallet {

namespace {

// What is kept of the opener's output, from its end.
constexpr qsizetype kKeptOutput = 4096;

}  // namespace

void WatchedBrowserOpener::install()
{
    static auto* opener = new WatchedBrowserOpener;
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")})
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
    // own opener; false when it has none or it would not start.
    if (!QDesktopServices::openUrl(url))
        DesktopWorkspace::tellUnopened(url, QStringLiteral("no browser could be started on this computer"));
}

void WatchedBrowserOpener::openWatched(const QUrl& url, const QString& program)
{
    auto* opener = new QProcess;
    opener->setProgram(program);
    opener->setArguments({url.toString(QUrl::FullyEncoded)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::MergedChannels);
    auto output = std::make_shared<QByteArray>();
    QElapsedTimer since;
    since.start();
    // A browser left running may print for as long as it runs: only the end is kept.
    QObject::connect(opener, &QProcess::readyRead, opener, [opener, output] {
        output->append(opener->readAll());
        if (output->size() > kKeptOutput)
            output->remove(0, output->size() - kKeptOutput);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, url, program](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        DesktopWorkspace::tellUnopened(url, program + QStringLiteral(" could not be started: ") + opener->errorString());
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, output, since, url](int code, QProcess::ExitStatus status) {
                         output->append(opener->readAll());
                         if ((status != QProcess::NormalExit || code != 0) && !since.hasExpired(kWatchMs)) {
                             const QStringList lines =
                                 QString::fromLocal8Bit(*output).trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                             DesktopWorkspace::tellUnopened(
                                 url, lines.isEmpty() ? QStringLiteral("the browser did not start (exit status %1)").arg(code)
                                                      : lines.last().trimmed());
                         }
                         opener->deleteLater();
                     });
    opener->start();
}

}  // namespace corvallet
