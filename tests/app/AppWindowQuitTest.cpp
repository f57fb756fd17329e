// What ends the running application: its quit flow, and nothing else. At a
// first launch the launcher shows with the main window held back; the
// consent question and the new show's "Replace" alert answered over it keep
// the application running, each on a window of its own; a window closing
// while the launcher stays up keeps it running too. The application menu's
// "Quit Corvallet" (Ctrl+Q) quits through the flow, asking first during a
// take. The launcher carries the main window's menus: Settings (and so
// Import Settings), the Window menu and Quit are in reach before any show
// is open.
#include "WiredApp.h"

#include "account/CrashReporter.h"
#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "app/wiring/AppWiringCrashReporter.h"
#include "app/wiring/AppWiringQuit.h"
#include "app/quit/QuitController.h"
#include "appstate/AppState.h"
#include "foundation/DialogTracker.h"
#include "project/ProjectManager.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/wizard/NewShowView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace AppWindowQuitTest_cpp {

using namespace corvallet;

namespace {

const QString kLauncher = QStringLiteral("welcome");
const QString kNewShow = QStringLiteral("new-show");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The application as a desktop launch brings it up with nothing to reopen,
// with main()'s quit flow and its windows' ways out: alerts through the
// real presenter, file panels answered by the test.
struct FirstLaunch {
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::unique_ptr<test::WiredApp> app;
    QuitController quit;
    QSignalSpy quitting{&quit, &QuitController::quitting};

    FirstLaunch()
    {
        AlertPresenter::setShared(nullptr);
        AlertPresenter::installAsDialogTrackerRunner();
        FilePanels::setShared(panels);
        app = std::make_unique<test::WiredApp>(nullptr, test::WiredApp::Windows::launchedBehindGate);
        // The 10-second hard stop of a real quit would end the test program.
        app->delegate->setArmHardStop([] {});
        app->delegate->installQuitFlow(quit);
        installWindowQuit(quit, app->delegate->welcomeGate());
    }
    ~FirstLaunch()
    {
        app.reset();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        DialogTracker::shared().setAlertRunner({});
        FilePanels::setShared(nullptr);
    }
    QWidget* launcher() const { return app->registry.window(kLauncher); }
    bool launcherShows()
    {
        return test::waitUntil([this] { return launcher() && launcher()->isVisible(); });
    }
    QAction* menuItem(const QString& menu, const QString& text) const
    {
        return app->delegate->commands()->menuBar()->action(menu, text);
    }
};

// Runs `scenario` inside the application's event loop, as main() runs the
// application: Qt tells of the last window closing only while it runs.
void inTheEventLoop(const std::function<void()>& scenario)
{
    QTimer::singleShot(0, qApp, [&scenario] {
        scenario();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
}

// The window a person clicked into last.
void activate(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(test::waitUntil([window] { return QApplication::activeWindow() == window; }));
}

AlertDialog* alertOnScreen(const QString& message)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* alert = qobject_cast<AlertDialog*>(window);
        if (alert && alert->isVisible() && alert->spec().messageText.startsWith(message))
            return alert;
    }
    return nullptr;
}

// Answers the alert starting with `message` with its button `index` once it
// shows (also from inside the nested loop of a modal alert), keeping the
// window it sat on.
struct AlertAnswer {
    QString message;
    int index = 0;
    bool answered = false;
    QPointer<QWidget> parent;
    QTimer poll;

    AlertAnswer(QString text, int button) : message(std::move(text)), index(button)
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            AlertDialog* alert = alertOnScreen(message);
            if (!alert || answered)
                return;
            answered = true;
            parent = alert->parentWidget();
            alert->button(index)->click();
        });
        poll.start();
    }
};

}  // namespace

// Each answer to the first launch's consent question, asked while the
// launch still holds the main window back: the question waits for the
// launcher, sits on it, and answering it leaves the launcher up and the
// application running.
TEST(AppWindowQuit, TheConsentQuestionAnsweredOverTheLauncherLeavesTheApplicationRunning)
{
    struct Case {
        const char* name;
        int button;
        bool consent;
    };
    for (const Case& c : {Case{"Send Crash Reports", 0, true}, Case{"Don't Send", 1, false}}) {
        SCOPED_TRACE(c.name);
        inTheEventLoop([&] {
        FirstLaunch launch;
        CrashReporter reporter(launch.app->defaults, launch.app->folder + QStringLiteral("/Crashes"));
        startCrashReporter(reporter, nullptr, mainThreadScheduler(), launch.app->delegate->welcomeGate());
        // What start() asks outside the test programs.
        reporter.askConsentIfNeeded();
        AlertAnswer answer(QStringLiteral("Help improve Corvallet?"), c.button);
        ASSERT_TRUE(test::waitUntil([&] { return answer.answered; }));
        test::processEvents();
        EXPECT_EQ(launch.quitting.count(), 0);
        EXPECT_FALSE(launch.quit.isQuitting());
        ASSERT_TRUE(launch.launcherShows());
        EXPECT_EQ(answer.parent.data(), launch.launcher());
        EXPECT_TRUE(test::waitUntil([&] { return reporter.isEnabled() == c.consent; }));
        EXPECT_FALSE(launch.app->window->isVisible());
        reporter.setEnabled(false);
        });
    }
}

// A window of the launch's own that closes while the launch still holds
// the main window back and before the launcher shows (a question answered on
// a window of its own) leaves the application running: the launcher comes.
TEST(AppWindowQuit, AWindowClosedBeforeTheLauncherShowsLeavesTheApplicationRunning)
{
    inTheEventLoop([&] {
        FirstLaunch launch;
        ASSERT_TRUE(launch.app->delegate->welcomeGate()->isHoldingMainWindow());
        QWidget question;
        question.setWindowTitle(QStringLiteral("Help improve Corvallet?"));
        question.show();
        ASSERT_TRUE(test::waitUntil([&] { return question.isVisible(); }));
        question.close();
        test::processEvents();
        EXPECT_EQ(launch.quitting.count(), 0);
        EXPECT_FALSE(launch.quit.isQuitting());
        EXPECT_TRUE(launch.launcherShows());
    });
}

// Launch New Show from the launcher, over a show of the same name, while
// another program has the focus: the "Replace" alert sits on the wizard,
// answering it keeps the application running, and the show is created
// whole in place of the old one.
TEST(AppWindowQuit, TheReplaceAlertOfANewShowLeavesTheApplicationRunning)
{
    inTheEventLoop([] {
    FirstLaunch launch;
    // The alert comes while another program has the focus.
    DialogTracker::shared().setAlertRunner([](const DialogTracker::ModalAlert& alert) {
        QApplication::setActiveWindow(nullptr);
        return AlertPresenter::shared().runModal(AlertDialog::Spec::fromModalAlert(alert)).response;
    });
    ASSERT_TRUE(launch.launcherShows());
    const QString file = launch.app->folder + QStringLiteral("/Shows/Hamlet.qvshow");
    writeFile(file, QByteArray("{\"old\": true}"));

    auto* row = launch.launcher()->findChild<QPushButton*>(QStringLiteral("Launch New Show"));
    ASSERT_NE(row, nullptr);
    row->click();
    ASSERT_TRUE(test::waitUntil([&] { return launch.app->registry.isOpen(kNewShow); }));
    EXPECT_TRUE(test::waitUntil([&] { return !launch.app->registry.isOpen(kLauncher); }));
    QWidget* wizardWindow = launch.app->registry.window(kNewShow);
    auto* wizard = wizardWindow->findChild<NewShowView*>();
    ASSERT_NE(wizard, nullptr);
    wizard->findChild<QLineEdit*>(QStringLiteral("showNameField"))->setText(QStringLiteral("Hamlet"));

    launch.panels->answerSave(file);
    AlertAnswer replace(QStringLiteral("A show called Hamlet is already here"), 0);
    QPushButton* skip = nullptr;
    for (QPushButton* button : wizard->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Skip setup"))
            skip = button;
    ASSERT_NE(skip, nullptr);
    skip->click();

    ProjectManager& project = launch.app->managers->projectManager();
    ASSERT_TRUE(test::waitUntil([&] { return replace.answered; }));
    EXPECT_EQ(replace.parent.data(), wizardWindow);
    ASSERT_TRUE(test::waitUntil([&] {
        return project.projectURL() == QUrl::fromLocalFile(file) && project.pendingDocumentWrites() == 0
               && !launch.app->registry.isOpen(kNewShow);
    }));
    EXPECT_EQ(launch.quitting.count(), 0);
    EXPECT_FALSE(launch.quit.isQuitting());
    EXPECT_TRUE(test::waitUntil([&] { return launch.app->window->isVisible(); }));
    const QJsonObject written = QJsonDocument::fromJson(readFile(file)).object();
    EXPECT_FALSE(written.contains(QStringLiteral("old")));
    EXPECT_EQ(written.value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));
    });
}

// The launcher carries the very menus of the main window; Settings opens
// from its application menu and with Ctrl+, (its General tab offers Import
// Settings), closing Settings leaves the launcher and the application
// running, and Ctrl+Q in the launcher quits.
TEST(AppWindowQuit, TheLauncherCarriesTheApplicationMenusAndReachesSettings)
{
    inTheEventLoop([] {
    FirstLaunch launch;
    ASSERT_TRUE(launch.launcherShows());
    QWidget* launcher = launch.launcher();
    auto* bar = launcher->findChild<QMenuBar*>(QStringLiteral("launcherMenuBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    QStringList titles;
    for (QAction* menu : bar->actions())
        titles.append(menu->text());
    QStringList mainTitles;
    for (QAction* menu : launch.app->window->menuBar()->actions())
        mainTitles.append(menu->text());
    EXPECT_EQ(titles, mainTitles);
    for (const QString& title : {QStringLiteral("Corvallet"), QStringLiteral("File"), QStringLiteral("Window"),
                                 QStringLiteral("Help")})
        EXPECT_TRUE(titles.contains(title)) << qPrintable(title);
    // The same menus, not copies.
    EXPECT_EQ(bar->actions(), launch.app->window->menuBar()->actions());

    QMenu* application = nullptr;
    for (QAction* menu : bar->actions())
        if (menu->text() == QStringLiteral("Corvallet"))
            application = menu->menu();
    ASSERT_NE(application, nullptr);
    QAction* settings = nullptr;
    for (QAction* item : application->actions())
        if (item->text() == QStringLiteral("Settings\u2026"))
            settings = item;
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return launch.app->registry.isOpen(PreferencesWindow::windowID()); }));
    QWidget* preferences = launch.app->registry.window(PreferencesWindow::windowID());
    bool importOffered = false;
    for (QPushButton* button : preferences->findChildren<QPushButton*>())
        importOffered = importOffered || button->text() == QStringLiteral("Import Settings\u2026");
    EXPECT_TRUE(importOffered);

    // Settings closed while only the launcher shows: nothing ends.
    ASSERT_TRUE(launch.app->registry.close(PreferencesWindow::windowID()));
    test::processEvents();
    EXPECT_EQ(launch.quitting.count(), 0);
    EXPECT_TRUE(launcher->isVisible());

    // The shortcuts of the shared menus work in the launcher.
    activate(launcher);
    QTest::keyClick(launcher, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return launch.app->registry.isOpen(PreferencesWindow::windowID()); }));
    ASSERT_TRUE(launch.app->registry.close(PreferencesWindow::windowID()));
    test::processEvents();
    activate(launcher);
    QTest::keyClick(launcher, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return launch.quitting.count() == 1; }));
    });
}

namespace {

// Answers each modal alert of the quit flow with the button at `answer`.
struct QuitPrompts {
    QStringList shown;
    int answer = 0;
    QuitPrompts()
    {
        DialogTracker::shared().setAlertRunner([this](const DialogTracker::ModalAlert& alert) {
            shown.append(alert.messageText);
            return DialogTracker::firstButtonResponse + answer;
        });
    }
    ~QuitPrompts() { DialogTracker::shared().setAlertRunner({}); }
};

}  // namespace

// "Quit Corvallet" ends the application menu with Ctrl+Q: during a show's
// take the shortcut asks first and "Cancel" keeps the take recording; with
// nothing recording the item quits.
TEST(AppWindowQuit, QuitCorvalletInTheApplicationMenuGoesThroughTheQuitFlow)
{
    test::WiredApp app(nullptr, test::WiredApp::Windows::mainWindow);
    QuitController quit;
    QSignalSpy quitting(&quit, &QuitController::quitting);
    QSignalSpy cancelled(&quit, &QuitController::cancelled);
    app.delegate->setArmHardStop([] {});
    app.delegate->installQuitFlow(quit);
    QuitPrompts prompts;

    QAction* item = app.delegate->commands()->menuBar()->action(QStringLiteral("Corvallet"),
                                                                 QStringLiteral("Quit Corvallet"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QMenu* application = app.delegate->commands()->menuBar()->menu(QStringLiteral("Corvallet"));
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->actions().last(), item);

    AppState& state = app.managers->appState();
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    app.window->show();
    activate(app.window.get());
    QTest::keyClick(app.window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("Recording in Progress")});
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(quitting.count(), 0);
    EXPECT_TRUE(state.isRecording());
    EXPECT_TRUE(state.lastStopRequest.isEmpty());

    state.setRecording(false);
    item->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return quitting.count() == 1; }));
}

}  // namespace AppWindowQuitTest_cpp
