// Files and links opened from outside: the desktop's file manager, the
// "corvallet://" scheme handler and a later launch's command line all end here.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "log/AppNotifications.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>


namespace corvallet {

std::optional<QString>& AppDelegate::pendingJoinShowCode()
{
    // One slot for the whole process, empty until a join link fills it. Returning a reference lets
    // the same call read, set or clear it.
    static std::optional<QString> slot;
    return slot;
}

std::optional<QString> AppDelegate::normalizedShowCode(const QString& code)
{
    // Filtering comes before the length check, so only kept characters count: "ab 12-x" becomes
    // "AB12-X" and passes with six, while "a b!1" shrinks to "AB1" and is refused. Hyphens count
    // towards the limits of 4 and 40, both of which are allowed.
    QString kept;
    for (const QChar c : code.toUpper()) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-')
            kept.append(c);
    }
    if (kept.size() < 4 || kept.size() > 40)
        return std::nullopt;
    return kept;
}

std::optional<QString> AppDelegate::joinCodeOfLink(const QUrl& url)
{
    // Three outcomes: no value for a link that is not a join link, the code as written, or an
    // empty string for a join link without a code. The empty string is refused later by the length
    // check in normalizedShowCode().
    if (url.scheme().compare(QStringLiteral("corvallet"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (url.host().toLower() != QLatin1String("join"))
        return std::nullopt;
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!components.isEmpty())
        return components.first();
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("code") && !value.isEmpty())
            return value;
    }
    return QString();
}

void AppDelegate::openExternalURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        openExternalURL(url);
}

void AppDelegate::openExternalURL(const QUrl& url)
{
    // Local files must be handled before the scheme check below, which would turn their "file"
    // scheme away.
    if (url.isLocalFile()) {
        const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
        openExternalFile(extension, url);
        return;
    }
    // Only this application's own scheme; other links are not even logged.
    if (url.scheme().compare(QStringLiteral("corvallet"), Qt::CaseInsensitive) != 0)
        return;
    m_managers.log().info(QStringLiteral("windows"),
                          QStringLiteral("corvallet:// link %1 received").arg(url.host()));
    const std::optional<QString> code = joinCodeOfLink(url);
    if (!code)
        return;
    const std::optional<QString> normalized = normalizedShowCode(*code);
    if (!normalized)
        return;
    // The slot is filled before the window is requested and the signal emitted, so a receiver that
    // connects too late for the signal can still find the code. A later link overwrites it.
    pendingJoinShowCode() = *normalized;
    AppNotifications::shared().postEnsureMainWindow();
    emit joinShowCodeRequested(*normalized);
}

void AppDelegate::openExternalFile(const QString& extension, const QUrl& url)
{
    // The comparison is case-sensitive and relies on the caller passing the extension in lower
    // case. Other file types are ignored without a message.
    const bool show = extension == QLatin1String("qvshow");
    const bool movie = extension == QLatin1String("mp4") || extension == QLatin1String("mov");
    if (!show && !movie)
        return;
    AppState& state = m_managers.appState();
    ProjectManager& project = m_managers.projectManager();
    const QString fileName = QFileInfo(url.toLocalFile()).fileName();

    if (show) {
        // The take belongs to the open show: switching shows under it would
        // file its cues, notes and entry into another project.
        if (state.isRecording() || state.isFinalizingRecording()) {
            m_managers.log().warn(QStringLiteral("project"),
                                  QStringLiteral("Show file opened from outside during a take, not opened: %1")
                                      .arg(fileName));
            AppNotice notice;
            notice.title = QStringLiteral("Show Not Opened");
            notice.message = QStringLiteral("\u201c%1\u201d was not opened because a take is being recorded. "
                                            "Stop recording, then open it again.")
                                 .arg(fileName);
            notice.style = AppNotice::Style::card;
            notice.isWarning = true;
            notice.key = QStringLiteral("external-open-during-take");
            m_managers.alerts().post(notice);
            return;
        }
        AppNotifications::shared().postExternalOpen(url);
        m_managers.log().info(QStringLiteral("project"), QStringLiteral("Opening show from outside: %1").arg(fileName));
        project.openRecentProject(url, state);
        return;
    }

    AppNotifications::shared().postExternalOpen(url);
    // Without an open project the movie's own folder becomes the recording folder; while a take
    // records, the folder is left alone.
    if (!project.projectURL() && !state.isRecording())
        state.setRecordingFolder(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
    // Movies are matched by file name alone, whatever their folder, so opening a listed one again
    // adds no second entry.
    bool listed = false;
    for (const ProjectRecording& recording : project.recordings())
        listed = listed || recording.filename == fileName;
    if (!listed) {
        QPointer<AppState> weakState(&state);
        // The message may arrive after the state is gone, hence the guarded pointer.
        project.addRecordingFile(url, fileName, state.showName(), true, [weakState](const QString& message) {
            if (weakState)
                weakState->showTopBanner(message, false, 15.0);
        });
    }
    // Runs for listed movies too. The fresh id makes the value change on every open, even when the
    // same movie is opened twice.
    project.setShowSplash(false);
    project.setTvTurnOnID(QUuid::createUuid());
}

void AppDelegate::handleReopen()
{
    AppNotifications::shared().postEnsureMainWindow();
}

void AppDelegate::openAtLaunch(const QList<QUrl>& urls)
{
    // All URLs are scanned before anything opens, because a show among them takes the place of the
    // last project. With only movies or links, the last project is requested first and they are
    // opened after it.
    bool opensShow = false;
    for (const QUrl& url : urls)
        opensShow = opensShow || (url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("qvshow"));
    if (!opensShow)
        m_managers.projectManager().reopenLastProject(m_managers.appState());
    openExternalURLs(urls);
}

}  // namespace corvallet
