// Files and links opened from outside: the desktop's file manager, the
// "corvallet://" scheme handler and a later launch's command line all end here.

#include "app/delegate/AppDelegate.h"

#include "app/managers/AppManagers.h"
#include "app/windows/MainWindowKeeper.h"
#include "appstate/AppState.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "log/AppNotifications.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"

#include "shared-client/TelemetrySink.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QPointer>
#include <QUrlQuery>


namespace corvallet {

// Sorts incoming URLs into shows to open, movies to add to the project, and join codes to
// announce. openExternalURL splits them: local files go on by suffix, while links in the
// application's scheme pass through joinCodeOfLink and then normalizeShowCode. Such a link also
// starts two timers, one that may bring the main window back and one that logs the windows. At
// launch the same path runs after the choice of whether to reopen the last project. The reopen
// handling picks the main or the welcome window from the project's state, then looks again after a
// short delay.
std::optional<QString>& AppDelegate::pendingJoinShowCode()
{
    // One slot for the whole process, handed out by reference so that callers can read, replace or
    // empty it. A second link overwrites a code still waiting here.
    static std::optional<QString> slot;
    return slot;
}

// Keeps ASCII letters, digits and hyphens, drops everything else, then measures what is left: "ab
// 12-c!" becomes "AB12-C", six characters and accepted, while "a b c" becomes "ABC" and gives
// nullopt.
std::optional<QString> AppDelegate::normalizeShowCode(const QString& code)
{
    // Filtered before the case changes: upper-casing first would turn a sharp s
    // into "SS" and a dotless i into "I".
    QString kept;
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-')
            kept.append(c);
        else if (u >= u'a' && u <= u'z')
            kept.append(QChar(char16_t(u - u'a' + u'A')));
    }
    if (kept.size() < 4 || kept.size() > 40)
        return std::nullopt;
    return kept;
}

// Nullopt means the URL is not a join link; an empty string means a join link without a code,
// which normalizeShowCode then rejects as too short. The path wins over the query: path "/AB12"
// with code=CD34 gives "AB12".
std::optional<QString> AppDelegate::joinCodeOfLink(const QUrl& url)
{
    if (url.scheme().compare(QStringLiteral("corvallet"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (url.host().toLower() != QLatin1String("join"))
        return std::nullopt;
    // Skipping empty parts makes a bare "/" count as no path, so the query is still looked at.
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!components.isEmpty())
        return components.first();
    const QUrlQuery query(url);
    // Escapes must be resolved here: a space left as %20 would lose only its percent sign in the
    // filter and add "20" to the code.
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
    if (url.isLocalFile()) {
        const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
        openExternalFile(extension, url);
        return;
    }
    // Only this application's own scheme; other links are not even logged.
    if (url.scheme().compare(QStringLiteral("corvallet"), Qt::CaseInsensitive) != 0)
        return;
    logWindowSnapshot(QStringLiteral("corvallet:// link %1 received").arg(url.host()));
    // Opening a link has been seen to leave the main window hidden or off
    // screen: looked at again shortly after.
    const bool userClosed = MainWindowKeeper::shared().userClosed;
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self)
            self->logWindowSnapshot(QStringLiteral("1 s after the link"));
    });
    // The flag is copied before the link is acted on, so the check judges what the user had done
    // until then. Both timers start before the code is examined, so a link without a usable code
    // gets them too. This one fires first, so the later snapshot shows the windows after any
    // repair.
    QTimer::singleShot(500, this, [self, userClosed] {
        if (self)
            self->checkMainWindowAfterLink(userClosed);
    });
    const std::optional<QString> code = joinCodeOfLink(url);
    if (!code)
        return;
    const std::optional<QString> normalized = normalizeShowCode(*code);
    if (!normalized)
        return;
    // Stored before the notifications and the signal, so that whatever they set off already finds
    // the code in the slot.
    pendingJoinShowCode() = *normalized;
    AppNotifications::shared().postEnsureMainWindow();
    emit joinShowCodeRequested(*normalized);
    AppNotifications::shared().postJoinShowCode();
}

// The extension must arrive in lower case, since the comparisons are exact. Other file types are
// ignored without a notice.
void AppDelegate::openExternalFile(const QString& extension, const QUrl& url)
{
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
        // Read on the project's document queue, applied on the main thread.
        project.openRecentProjectInBackground(url, state);
        return;
    }

    AppNotifications::shared().postExternalOpen(url);
    // With no project open, the movie's own folder becomes the recording folder; during a take the
    // folder stays as it is.
    if (!project.projectURL() && !state.isRecording())
        state.setRecordingFolder(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
    bool listed = false;
    for (const ProjectRecording& recording : project.recordings())
        listed = listed || recording.filename == fileName;
    if (!listed) {
        // Held weakly, so a message that comes after the state is gone is dropped.
        QPointer<AppState> weakState(&state);
        project.addRecordingFile(url, fileName, state.showName(), true, [weakState](const QString& message) {
            if (weakState)
                weakState->showTopBanner(message, false, 15.0);
        });
    }
    project.setShowSplash(false);
    // A fresh identifier each time, so the value changes even when the same movie is opened twice.
    project.setTvTurnOnID(QUuid::createUuid());
}

namespace {

// The title must match exactly. Passing false for visibleOnly also finds a hidden window, which
// the check after a link needs.
QWidget* externalOpenWindowTitled(const QString& title, bool visibleOnly)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && window->windowTitle() == title && (!visibleOnly || window->isVisible()))
            return window;
    }
    return nullptr;
}

QString externalOpenFlag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QString AppDelegate::describeWindow(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    // This format prints full opacity as "1", so ".0" is added; "0.5" and exponent forms stay as
    // they are.
    QString alpha = QString::number(window.windowOpacity(), 'g', 17);
    if (!alpha.contains(QLatin1Char('.')) && !alpha.contains(QLatin1Char('e')))
        alpha += QStringLiteral(".0");
    const QString title = window.windowTitle().isEmpty() ? QStringLiteral("untitled") : window.windowTitle();
    return QStringLiteral("[%1] frame={{%2, %3}, {%4, %5}} alpha=%6 visible=%7 key=%8 onScreen=%9 miniaturized=%10")
        .arg(title)
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(alpha, externalOpenFlag(window.isVisible()), externalOpenFlag(window.isActiveWindow()),
             externalOpenFlag(window.screen() != nullptr), externalOpenFlag(window.isMinimized()));
}

void AppDelegate::logWindowSnapshot(const QString& label)
{
    QStringList lines;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden windows are listed too, since their state is what the snapshot is for.
        if (window->isWindow() && !window->testAttribute(Qt::WA_DontShowOnScreen) && window->windowType() != Qt::Popup
            && window->windowType() != Qt::ToolTip)
            lines.append(describeWindow(*window));
    }
    m_managers.log().info(QStringLiteral("windows"), label + QStringLiteral(": ") + lines.join(QStringLiteral(", ")));
}

void AppDelegate::checkMainWindowAfterLink(bool userClosed)
{
    const ProjectManager& project = m_managers.projectManager();
    if (userClosed || !project.projectURL() || project.showSplash())
        return;
    QWidget* window = externalOpenWindowTitled(QStringLiteral("Corvallet"), false);
    if (!window)
        return;
    bool onAScreen = false;
    // Any overlap with a screen counts, so a window partly past an edge is not moved.
    for (const QScreen* screen : QGuiApplication::screens())
        onAScreen = onAScreen || screen->geometry().intersects(window->frameGeometry());
    if (onAScreen && window->isVisible() && window->windowOpacity() >= 1.0)
        return;
    if (!onAScreen) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            // Moving a top-level widget places its frame's corner, so the centring uses the frame
            // rather than the client area.
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->setWindowOpacity(1.0);
    window->show();
    window->raise();
    window->activateWindow();
    m_managers.log().warn(QStringLiteral("windows"),
                          QStringLiteral("A corvallet:// link left the main window hidden or off screen; brought it back"));
    CorvalletKit::TelemetrySink::shared().record(
        QStringLiteral("warning"), QStringLiteral("windows"),
        QStringLiteral("A corvallet:// link left the main window hidden or off screen; brought it back"));
}

void AppDelegate::handleReopen()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && window->isVisible())
            return;
    }
    const ProjectManager& project = m_managers.projectManager();
    QPointer<AppDelegate> self(this);
    if (!project.showSplash() && project.projectURL()) {
        // Looked up when the timer fires, so the request goes out only if no main window has
        // appeared by then.
        QTimer::singleShot(300, this, [] {
            if (!externalOpenWindowTitled(QStringLiteral("Corvallet"), true))
                AppNotifications::shared().postEnsureMainWindow();
        });
        return;
    }
    AppNotifications::shared().postOpenWelcome();
    QTimer::singleShot(500, this, [self] {
        if (!self)
            return;
        const ProjectManager& project = self->m_managers.projectManager();
        // Checked again because a project may have been opened during the delay.
        if (!project.showSplash() || project.projectURL())
            return;
        // The main window is hidden only once the welcome window is visible; otherwise the
        // application could be left with no window.
        if (!externalOpenWindowTitled(QStringLiteral("Welcome to Corvallet"), true))
            return;
        if (QWidget* main = externalOpenWindowTitled(QStringLiteral("Corvallet"), true))
            main->hide();
    });
}

void AppDelegate::openAtLaunch(const QList<QUrl>& urls, std::function<void()> reopened)
{
    // One show among the URLs is enough to skip reopening the last project: a movie with a .qvshow
    // skips it, a movie alone does not. The callback, if set, is then called directly.
    bool opensShow = false;
    for (const QUrl& url : urls)
        opensShow = opensShow || (url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("qvshow"));
    // The last show is read on the project's document queue; a show given
    // from outside is read there after it, so it wins.
    if (!opensShow)
        m_managers.projectManager().reopenLastProjectInBackground(m_managers.appState(), std::move(reopened));
    else if (reopened)
        reopened();
    openExternalURLs(urls);
}

}  // namespace corvallet
