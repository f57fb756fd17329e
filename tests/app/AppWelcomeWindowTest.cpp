#include "WiredApp.h"

#include "app/windows/AppScenes.h"
#include "support/PrivateXServer.h"
#include "support/RecordingWorkspace.h"
#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "foundation/DateByteText.h"
#include "log/AppNotifications.h"
#include "platform/desktop/Workspace.h"
#include "project/ProjectManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/launcher/LauncherView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/notices/NoticeCardHost.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace AppWelcomeWindowTest_cpp {

using namespace corvallet;

namespace {

using test::RecordingWorkspace;

// The wired application with its menus, scripted panels and alerts, and a
// browser that only records.
struct WelcomeApp {
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::unique_ptr<test::WiredApp> app;

    WelcomeApp()
    {
        FilePanels::setShared(panels);
        AlertPresenter::setShared(alerts);
        Workspace::setShared(workspace);
        app = std::make_unique<test::WiredApp>(nullptr, test::WiredApp::Windows::mainWindow);
    }
    ~WelcomeApp()
    {
        app.reset();
        Workspace::setShared(nullptr);
        FilePanels::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }
    ProjectManager& project() { return app->managers->projectManager(); }
    WindowRegistry& windows() { return app->registry; }

    QUrl writeShow(const QString& name)
    {
        const QUrl url = QUrl::fromLocalFile(app->folder + QLatin1Char('/') + name);
        EXPECT_TRUE(project().writeProject(project().buildProject(app->managers->appState()), url));
        return url;
    }

    // Window > Welcome to Corvallet, and the launcher it opened.
    LauncherView* openFromWindowMenu()
    {
        QAction* item = app->delegate->commands()->menuBar()->action(QStringLiteral("Window"),
                                                                     QStringLiteral("Welcome to Corvallet"));
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        test::processEvents();
        return launcher();
    }
    LauncherView* launcher()
    {
        QWidget* window = windows().window(QStringLiteral("welcome"));
        if (!window)
            return nullptr;
        auto* view = qobject_cast<LauncherView*>(window);
        return view ? view : window->findChild<LauncherView*>();
    }
};

}  // namespace

// A leading home folder becomes "~", and only a whole one.
TEST(LauncherTexts, FolderTitleAndSubtitleOfARecentProject)
{
    struct Case {
        const char* path;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/home/al/Shows/Hamlet.qvshow", "/home/al", "~/Shows"},
        {"/home/al/Hamlet.qvshow", "/home/al", "~"},
        {"/home/alice/x/Hamlet.qvshow", "/home/al", "/home/alice/x"},
        {"/home/al/Shows/Hamlet.qvshow", "/home/al/", "~/Shows"},
        {"/srv/home/al/Hamlet.qvshow", "/home/al", "/srv/home/al"},
        {"/mnt/home/al/home/al/x.qvshow", "/home/al", "/mnt/home/al/home/al"},
        {"/Hamlet.qvshow", "/", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LauncherView::folderText(QUrl::fromLocalFile(QString::fromUtf8(c.path)), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.folder))
            << c.path << " under " << c.home;
    }
    EXPECT_EQ(LauncherView::titleText(QUrl::fromLocalFile(QStringLiteral("/x/Much Ado.v2.qvshow"))),
              QStringLiteral("Much Ado.v2"));

    const QDateTime now(QDate(2026, 12, 19), QTime(20, 0));
    EXPECT_EQ(LauncherView::subtitleText(QStringLiteral("~/Shows"), now.addSecs(-3 * 3600), now.addDays(-9), now),
              QStringLiteral("~/Shows \u00b7 3 hr. ago"));
    EXPECT_EQ(LauncherView::subtitleText(QStringLiteral("~/Shows"), std::nullopt, now.addDays(-9), now),
              QStringLiteral("~/Shows \u00b7 edited 1 wk. ago"));
    EXPECT_EQ(LauncherView::subtitleText(QStringLiteral("~/Shows"), std::nullopt, std::nullopt, now),
              QStringLiteral("~/Shows"));
}

TEST(LauncherTexts, RelativeDatesInAbbreviatedUnits)
{
    const QDateTime now(QDate(2026, 12, 19), QTime(20, 0));
    const std::pair<qint64, const char*> cases[] = {
        {0, "in 0 sec."},          {-5, "5 sec. ago"},        {-59, "59 sec. ago"},     {-60, "1 min. ago"},
        {-3599, "59 min. ago"},    {-7200, "2 hr. ago"},      {-86400, "1 day ago"},    {-3 * 86400, "3 days ago"},
        {-14 * 86400, "2 wk. ago"}, {-100 * 86400, "3 mo. ago"}, {-400 * 86400, "1 yr. ago"}, {7200, "in 2 hr."},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(relativeAbbreviatedDateText(now, now.addSecs(seconds)), QString::fromUtf8(text)) << seconds;
}

// Window > Welcome to Corvallet opens the launcher; with nothing recent it
// shows the placeholder and no "Open Project" button.
TEST(AppWelcomeWindow, TheWindowMenuOpensTheLauncher)
{
    WelcomeApp welcome;
    welcome.project().setRecentProjectURLs({});
    LauncherView* view = welcome.openFromWindowMenu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->window()->windowTitle(), QStringLiteral("Welcome to Corvallet"));
    EXPECT_TRUE(view->isVisible());
    EXPECT_LT(view->palette().color(QPalette::Window).lightness(), 60);
    EXPECT_GE(view->minimumWidth(), 760);
    EXPECT_TRUE(view->showsEmptyPlaceholder());
    EXPECT_FALSE(view->button(QStringLiteral("Open Project"))->isVisible());

    // File > Welcome to Corvallet raises the same window.
    QAction* file = welcome.app->delegate->commands()->menuBar()->action(QStringLiteral("File"),
                                                                         QStringLiteral("Welcome to Corvallet"));
    ASSERT_NE(file, nullptr);
    file->trigger();
    test::processEvents();
    EXPECT_EQ(welcome.launcher(), view);
}

// A card of the application's centre shows over the launcher and over the
// main window's content at once; answering it in the launcher closes it in
// both.
TEST(AppWelcomeWindow, ACardShowsOverTheLauncherAndTheMainWindow)
{
    WelcomeApp welcome;
    LauncherView* view = welcome.openFromWindowMenu();
    ASSERT_NE(view, nullptr);
    NoticeCardHost* overLauncher = view->findChild<NoticeCardHost*>();
    ASSERT_NE(overLauncher, nullptr);
    NoticeCardHost* overMain = welcome.app->window->contentView()->noticeCards();
    ASSERT_NE(overMain, nullptr);
    EXPECT_FALSE(overLauncher->isVisibleTo(view));

    AppNotice card;
    card.title = QStringLiteral("Disk is nearly full");
    card.style = AppNotice::Style::card;
    welcome.app->alerts.post(card);
    test::processEvents();
    ASSERT_TRUE(overLauncher->isVisibleTo(view));
    EXPECT_TRUE(overMain->isVisibleTo(welcome.app->window->contentView()));
    EXPECT_EQ(overLauncher->geometry(), view->rect());
    ASSERT_NE(overLauncher->panel(), nullptr);
    auto* ok = overLauncher->panel()->findChild<QPushButton*>(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    ok->click();
    test::processEvents();
    EXPECT_FALSE(welcome.app->alerts.card().has_value());
    EXPECT_FALSE(overLauncher->isVisibleTo(view));
    EXPECT_FALSE(overMain->isVisibleTo(welcome.app->window->contentView()));
}

// The rows lead to their windows: the wizard and the crew monitor close the
// launcher, the account window and the links leave it open.
TEST(AppWelcomeWindow, TheRowsOpenTheirWindows)
{
    struct Case {
        const char* button;
        const char* window;
        bool closesLauncher;
    };
    const Case cases[] = {
        {"Launch New Show", "new-show", true},
        {"Join a Show", "show-monitor", true},
        {"Account", "account", false},
    };
    for (const Case& c : cases) {
        WelcomeApp welcome;
        LauncherView* view = welcome.openFromWindowMenu();
        ASSERT_NE(view, nullptr) << c.button;
        QPushButton* button = view->button(QString::fromUtf8(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        button->click();
        test::processEvents();
        QWidget* opened = welcome.windows().window(QString::fromUtf8(c.window));
        ASSERT_NE(opened, nullptr) << c.button;
        EXPECT_TRUE(opened->isVisible()) << c.button;
        EXPECT_EQ(welcome.windows().isOpen(QStringLiteral("welcome")), !c.closesLauncher) << c.button;
    }

    WelcomeApp welcome;
    LauncherView* view = welcome.openFromWindowMenu();
    ASSERT_NE(view, nullptr);
    view->button(QStringLiteral("Documentation"))->click();
    view->button(QStringLiteral("Support"))->click();
    ASSERT_EQ(welcome.workspace->opened.size(), 2);
    EXPECT_EQ(welcome.workspace->opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(welcome.workspace->opened[1], QUrl(QStringLiteral("https://corvallet.app")));
    // The update button is always there to press; the check runs through
    // the application's update action.
    EXPECT_TRUE(view->button(QStringLiteral("Check for Updates"))->isEnabled());
    EXPECT_TRUE(welcome.windows().isOpen(QStringLiteral("welcome")));
}

// Recent rows in the project manager's order, titled without the extension,
// with the opening date or the file's own date (read off the main thread);
// a click selects, a double click opens and closes the launcher.
TEST(AppWelcomeWindow, RecentRowsShowTheirDatesAndOpenTheirProjects)
{
    WelcomeApp welcome;
    const QUrl hamlet = welcome.writeShow(QStringLiteral("Hamlet.qvshow"));
    const QUrl lear = welcome.writeShow(QStringLiteral("Lear.qvshow"));
    const QUrl gone = QUrl::fromLocalFile(welcome.app->folder + QStringLiteral("/Gone.qvshow"));
    QFile::remove(gone.toLocalFile());
    welcome.project().setRecentProjectURLs({lear, hamlet, gone});
    welcome.project().setRecentOpenedAt(
        {{lear.toString(QUrl::FullyEncoded), QDateTime::currentDateTime().addSecs(-2 * 3600)}});

    LauncherView* view = welcome.openFromWindowMenu();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->showsEmptyPlaceholder());
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<LauncherRecentRow*> rows = view->recentRows();
        return rows.size() == 3 && rows[1]->subtitle().contains(QStringLiteral(" \u00b7 edited "));
    }));
    const QList<LauncherRecentRow*> rows = view->recentRows();
    EXPECT_EQ(rows[0]->title(), QStringLiteral("Lear"));
    EXPECT_TRUE(rows[0]->subtitle().endsWith(QStringLiteral(" \u00b7 2 hr. ago"))) << rows[0]->subtitle().toStdString();
    EXPECT_EQ(rows[1]->title(), QStringLiteral("Hamlet"));
    EXPECT_TRUE(rows[1]->subtitle().startsWith(LauncherView::folderText(hamlet, QDir::homePath())
                                               + QStringLiteral(" \u00b7 edited ")))
        << rows[1]->subtitle().toStdString();
    // A file without a readable date shows its folder alone.
    EXPECT_EQ(rows[2]->subtitle(), LauncherView::folderText(gone, QDir::homePath()));

    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(view->selected(), std::optional<QUrl>(hamlet));
    EXPECT_TRUE(rows[1]->isSelected());
    EXPECT_FALSE(rows[0]->isSelected());
    EXPECT_TRUE(welcome.windows().isOpen(QStringLiteral("welcome")));  // selecting opens nothing

    QTest::mouseDClick(rows[0], Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return welcome.project().projectURL() == std::optional<QUrl>(lear); }));
    EXPECT_TRUE(test::waitUntil([&] { return !welcome.windows().isOpen(QStringLiteral("welcome")); }));
}

// "Open Project" opens the selection, else the first recent project.
TEST(AppWelcomeWindow, OpenProjectOpensTheFirstRecentWhenNothingIsSelected)
{
    WelcomeApp welcome;
    const QUrl first = welcome.writeShow(QStringLiteral("First.qvshow"));
    const QUrl second = welcome.writeShow(QStringLiteral("Second.qvshow"));
    welcome.project().setRecentProjectURLs({first, second});
    LauncherView* view = welcome.openFromWindowMenu();
    ASSERT_NE(view, nullptr);
    QPushButton* open = view->button(QStringLiteral("Open Project"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    open->click();
    EXPECT_TRUE(test::waitUntil([&] { return welcome.project().projectURL() == std::optional<QUrl>(first); }));
    EXPECT_FALSE(welcome.windows().isOpen(QStringLiteral("welcome")));
}

// "Open Project…": cancelled with no project open the launcher stays; a
// chosen show opens and the launcher closes.
TEST(AppWelcomeWindow, TheOpenPanelClosesTheLauncherOnlyWithAProjectOpen)
{
    WelcomeApp welcome;
    const QUrl show = welcome.writeShow(QStringLiteral("Tempest.qvshow"));
    LauncherView* view = welcome.openFromWindowMenu();
    ASSERT_NE(view, nullptr);
    welcome.panels->answerOpen(std::nullopt);
    view->button(QStringLiteral("Open Project\u2026"))->click();
    test::processEvents();
    EXPECT_EQ(welcome.panels->openPanels().size(), 1);
    EXPECT_TRUE(welcome.windows().isOpen(QStringLiteral("welcome")));

    welcome.panels->answerOpen(QStringList{show.toLocalFile()});
    view->button(QStringLiteral("Open Project\u2026"))->click();
    EXPECT_TRUE(test::waitUntil([&] { return welcome.project().projectURL() == std::optional<QUrl>(show); }));
    EXPECT_TRUE(test::waitUntil([&] { return !welcome.windows().isOpen(QStringLiteral("welcome")); }));
}

// The application's window notifications open their windows.
TEST(AppWelcomeWindow, WindowNotificationsOpenTheirWindows)
{
    WelcomeApp welcome;
    AppNotifications& hub = AppNotifications::shared();
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { hub.postOpenWelcome(); }, QStringLiteral("welcome")},
        {[&] { hub.postOpenAbout(); }, QStringLiteral("about")},
        {[&] { hub.postOpenNewShow(); }, QStringLiteral("new-show")},
        {[&] { hub.postOpenAccount(); }, QStringLiteral("account")},
        {[&] { hub.postJoinShowCode(); }, QStringLiteral("show-monitor")},
    };
    for (const auto& [post, id] : cases) {
        post();
        test::processEvents();
        EXPECT_TRUE(welcome.windows().isOpen(id)) << id.toStdString();
    }
}

// With the main window hidden, closing a launcher-type window reopens the
// launcher while no project is open, and brings the main window back once
// one is; closing the launcher itself never reopens it. A file opened from
// outside shows the main window and closes the launcher.
TEST(AppWelcomeWindow, ClosingALauncherTypeWindowReopensTheLauncherOrTheMainWindow)
{
    WelcomeApp welcome;
    QWidget& main = *welcome.app->window;
    // The main window was on screen and is hidden now (before the launch has
    // shown it, bringing it up is the launch's to do, not the gate's).
    main.setAttribute(Qt::WA_DontShowOnScreen, true);
    main.show();
    main.hide();
    ASSERT_TRUE(welcome.project().showSplash());

    ASSERT_NE(welcome.windows().open(QStringLiteral("about")), nullptr);
    welcome.windows().close(QStringLiteral("about"));
    EXPECT_TRUE(test::waitUntil([&] { return welcome.windows().isOpen(QStringLiteral("welcome")); }));
    EXPECT_FALSE(main.isVisible());

    welcome.windows().close(QStringLiteral("welcome"));
    test::processEvents();
    EXPECT_FALSE(welcome.windows().isOpen(QStringLiteral("welcome")));
    EXPECT_FALSE(main.isVisible());

    // A project open: the main window comes back instead.
    const QUrl show = welcome.writeShow(QStringLiteral("Othello.qvshow"));
    welcome.project().setRecentProjectURLs({show});
    LauncherView* view = welcome.openFromWindowMenu();
    ASSERT_NE(view, nullptr);
    view->button(QStringLiteral("Open Project"))->click();
    EXPECT_TRUE(test::waitUntil([&] { return welcome.project().projectURL() == std::optional<QUrl>(show); }));
    EXPECT_FALSE(welcome.project().showSplash());
    EXPECT_TRUE(test::waitUntil([&] { return main.isVisible(); }));
    EXPECT_FALSE(welcome.windows().isOpen(QStringLiteral("welcome")));

    main.hide();
    ASSERT_NE(welcome.windows().open(QStringLiteral("welcome")), nullptr);
    AppNotifications::shared().postExternalOpen(show);
    test::processEvents();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(welcome.windows().isOpen(QStringLiteral("welcome")));
}

// The launcher opens at one width whatever its recent projects are: none,
// short names, or a long show name in a deep folder (the names elide).
void expectTheLauncherAtOneWidth()
{
    const QStringList cases[] = {
        {},
        {QStringLiteral("Hamlet.qvshow"), QStringLiteral("Lear.qvshow")},
        {QStringLiteral("A Midsummer Night\u2019s Dream \u2013 Preview 3 with the Understudies and the Band Call.qvshow"),
         QStringLiteral("Deep/Folders/For/The/Winter/Season/Of/This/Company/Hamlet.qvshow")},
    };
    std::optional<QSize> first;
    for (const QStringList& names : cases) {
        SCOPED_TRACE(names.join(u',').toStdString());
        WelcomeApp welcome;
        AppScenes::install(welcome.windows());  // as the application does
        QList<QUrl> recents;
        for (const QString& name : names) {
            QDir().mkpath(QFileInfo(welcome.app->folder + QLatin1Char('/') + name).absolutePath());
            recents.append(welcome.writeShow(name));
        }
        welcome.project().setRecentProjectURLs(recents);
        LauncherView* view = welcome.openFromWindowMenu();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return view->recentRows().size() == names.size(); }));
        QWidget* window = view->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
        test::processEvents(10);
        if (!first)
            first = window->size();
        EXPECT_EQ(window->width(), first->width()) << "opened " << window->width() << " wide, before " << first->width();
        // Its default width, where the screen's free area holds it.
        EXPECT_EQ(window->width(), std::min(AppScenes::scene(QStringLiteral("welcome"))->defaultSize->width(),
                                            FrameOnScreen::room(*window).width()));
        for (LauncherRecentRow* row : view->recentRows())
            EXPECT_LE(row->geometry().right(), row->parentWidget()->width()) << row->title().toStdString();
    }
}

TEST(AppWelcomeWindow, TheLauncherOpensAtOneWidthWhateverItLists)
{
    expectTheLauncherAtOneWidth();
}

constexpr const char* kLauncherOnDisplay = "CORVALLET_LAUNCHER_WIDTH_ON_X11";

// On a desktop, where the window manager frames and places it as it maps.
TEST(AppWelcomeWindowX11, TheLauncherOpensAtOneWidthUnderAWindowManager)
{
    if (qEnvironmentVariableIsSet(kLauncherOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectTheLauncherAtOneWidth();
        return;
    }
    test::expectPassOnPrivateXDisplay(QStringLiteral("AppWelcomeWindowX11.*"), QString::fromLatin1(kLauncherOnDisplay),
                                      test::WindowManager::openbox);
}

}  // namespace AppWelcomeWindowTest_cpp
