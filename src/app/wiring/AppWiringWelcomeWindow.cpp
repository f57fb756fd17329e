#include "app/wiring/AppWiringWelcomeWindow.h"

#include "app/windows/AppScenes.h"

#include "account/SoftwareUpdater.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppProjectCommands.h"
#include "app/wiring/AppWiringSoftwareUpdates.h"
#include "app/windows/DocumentationSite.h"
#include "foundation/AppInfo.h"
#include "foundation/FolderQueues.h"
#include "foundation/FutureOnMain.h"
#include "platform/desktop/Workspace.h"
#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/launcher/LauncherView.h"
#include "ui/notices/NoticeCardHost.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QPointer>

namespace corvallet {

namespace {

const QString kWelcomeWindow = QStringLiteral("welcome");

using ModifiedDates = QHash<QUrl, std::optional<QDateTime>>;

// The files' modification dates as last read, kept for the life of the
// process so a launcher opened again shows them at once (main thread only).
ModifiedDates& modifiedDateCache()
{
    static ModifiedDates cache;
    return cache;
}

ModifiedDates readModifiedDates(const QList<QUrl>& urls)
{
    ModifiedDates dates;
    for (const QUrl& url : urls) {
        const QFileInfo file(url.toLocalFile());
        const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
        dates.insert(url, modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt);
    }
    return dates;
}

void showRecentProjects(LauncherView& view, const ProjectManager& project)
{
    QList<LauncherView::RecentProject> rows;
    const QMap<QString, QDateTime>& openedAt = project.recentOpenedAt();
    for (const QUrl& url : project.recentProjectURLs()) {
        LauncherView::RecentProject row{url, std::nullopt, modifiedDateCache().value(url)};
        const auto opened = openedAt.constFind(url.toString(QUrl::FullyEncoded));
        if (opened != openedAt.constEnd())
            row.openedAt = *opened;
        rows.append(row);
    }
    view.setRecentProjects(rows, QDir::homePath(), QDateTime::currentDateTime());
}

// Shows the list at once with the dates known, then again once the files'
// dates were read off the main thread.
void refreshRecentProjects(LauncherView& view, ProjectManager& project)
{
    showRecentProjects(view, project);
    QList<QUrl> unopened;
    for (const QUrl& url : project.recentProjectURLs()) {
        if (!project.recentOpenedAt().contains(url.toString(QUrl::FullyEncoded)))
            unopened.append(url);
    }
    if (unopened.isEmpty())
        return;
    QPointer<LauncherView> target(&view);
    QPointer<ProjectManager> source(&project);
    // The shows' folders looked at in turn on a thread of the look's own.
    auto reading = FolderQueues::futureAlone(QStringLiteral("com.corvallet.welcome.dates"),
                                             [unopened] { return readModifiedDates(unopened); });
    thenOnMain(std::move(reading), &view, [target, source](const ModifiedDates& dates) {
        for (auto it = dates.constBegin(); it != dates.constEnd(); ++it)
            modifiedDateCache().insert(it.key(), it.value());
        if (target && source)
            showRecentProjects(*target, *source);
    });
}

}  // namespace

void registerWelcomeWindow(WindowRegistry& registry, AppManagers& managers, AppProjectCommands& projectCommands)
{
    QPointer<WindowRegistry> windows(&registry);
    QPointer<AppProjectCommands> commands(&projectCommands);
    registry.registerWindow(kWelcomeWindow, [windows, commands, &managers]() -> QWidget* {
        ProjectManager& project = managers.projectManager();
        QPointer<ProjectManager> projectRef(&project);
        LauncherView::Actions actions;
        actions.checkForUpdates = new QAction(QStringLiteral("Check for Updates"));
        actions.openURL = [](const QUrl& url) { Workspace::shared().openURL(url); };
        actions.openWindow = [windows](const QString& id) {
            if (windows)
                windows->open(id);
        };
        actions.dismiss = [windows] {
            if (windows)
                windows->close(kWelcomeWindow);
        };
        actions.presentOpenPanel = [commands, projectRef](std::function<void(bool)> done) {
            if (!commands)
                return;
            commands->openProject([projectRef, done] { done(projectRef && projectRef->projectURL().has_value()); });
        };
        actions.openRecentProject = [commands, projectRef](const QUrl& url, std::function<void(bool)> done) {
            if (!commands)
                return;
            commands->openRecentProject(url, [projectRef, done] { done(projectRef && projectRef->projectURL()); });
        };
        actions.documentation = QUrl(DocumentationSite::baseAddress());
        actions.support = QUrl(QStringLiteral("https://corvallet.app"));
        QAction* updates = actions.checkForUpdates;
        auto* view = new LauncherView(std::move(actions), AppInfo::version());
        updates->setParent(view);
        // The centre's current card shows over the launcher too; answering
        // it in either window closes it in both.
        new NoticeCardHost(managers.alerts(), view);
        linkCheckForUpdatesItem(*updates, SoftwareUpdater::shared(), view);
        QPointer<LauncherView> viewRef(view);
        auto refresh = [viewRef, projectRef] {
            if (viewRef && projectRef)
                refreshRecentProjects(*viewRef, *projectRef);
        };
        QObject::connect(&project, &ProjectManager::recentProjectURLsChanged, view, refresh);
        QObject::connect(&project, &ProjectManager::recentOpenedAtChanged, view, refresh);
        refresh();
        // Mapped at its scene's size, not at its content's and then resized
        // (a window manager may answer that with either size): it opens at
        // one width at every launch.
        if (const std::optional<AppScene> scene = AppScenes::scene(kWelcomeWindow); scene && scene->defaultSize)
            view->resize(scene->defaultSize->expandedTo(view->minimumSizeHint()));
        return view;
    });
}

}  // namespace corvallet
