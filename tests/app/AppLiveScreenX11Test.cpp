// Keys at a window that blocks none of ours, on a real X display under a
// window manager: a window opened by its key waits for the keyboard for a
// bounded moment, and lets go at once when another window of ours gets it.
#include "WiredApp.h"

#include "log/AppNotifications.h"
#include "app/windows/AppScenes.h"
#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "foundation/DialogTracker.h"
#include "audio/AudioSettingsKeys.h"
#include "project/ProjectManager.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/launcher/LauncherView.h"
#include "ui/wizard/NewShowView.h"
#include "ui/mainwindow/SilentInputBadge.h"
#include "ui/mainwindow/StopControl.h"
#include "ui/mainwindow/ModeToggle.h"
#include "ui/overlaylayouts/CustomLayoutsPreferencesTab.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/overlays/ShowNameView.h"
#include "ui/sessions/SessionCompleteBar.h"
#include "app/quit/QuitController.h"
#include "app/wiring/AppWiringQuit.h"

#include "support/PrivateXServer.h"
#include "support/TestSupport.h"
#include "support/WindowOnServer.h"
#include "ui/kit/KeysBeforeFocus.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QGuiApplication>
#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QStackedWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include <signal.h>

namespace AppLiveScreenX11Test_cpp {

using namespace corvallet;

namespace {

constexpr const char* kOnDisplay = "CORVALLET_WINDOW_KEYS_ON_X11";
constexpr const char* kStopOnDisplay = "CORVALLET_SHOW_STOP_CLICK_ON_X11";
constexpr const char* kNewShowOnDisplay = "CORVALLET_NEW_SHOW_ROUTES_ON_X11";
constexpr const char* kShowNameOnDisplay = "CORVALLET_SHOW_NAME_TYPED_ON_X11";
constexpr const char* kTakeBarOnDisplay = "CORVALLET_TAKE_BAR_CLICKS_ON_X11";

bool run(const QByteArray& command)
{
    return std::system(command.constData()) == 0;
}

// A click of the X server's pointer at `local` in `widget` (the server's
// pixels are the toolkit's times the display's scale), once its window
// stands on the server where the toolkit has it (a window just shown may
// still be framed and placed).
bool clickAt(QWidget& widget, QPoint local)
{
    if (!test::waitUntil([&] { return test::settledOnTheServer(*widget.window()); }, std::chrono::seconds(60)))
        return false;
    const QPoint at = widget.mapToGlobal(local) * widget.devicePixelRatioF();
    return run("xdotool mousemove --sync " + QByteArray::number(at.x()) + " " + QByteArray::number(at.y())
               + " click 1");
}

// The window the window manager calls active (the root's
// _NET_ACTIVE_WINDOW), as xdotool reads it.
std::optional<quint64> activeWindow()
{
    QProcess read;
    read.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!read.waitForFinished(60000) || read.exitStatus() != QProcess::NormalExit || read.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const quint64 id = read.readAllStandardOutput().trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(id) : std::nullopt;
}

// Asks the window manager to give `window` the keyboard and waits until it
// has: the manager names it active (so it has dealt with every request
// before this one, a new window's own focus among them) and Qt has had its
// focus event.
bool activateAndWait(QWidget& window)
{
    window.activateWindow();
    const auto id = quint64(window.winId());
    return test::waitUntil(
        [&] { return activeWindow() == id && QGuiApplication::focusWindow() == window.windowHandle(); },
        std::chrono::seconds(60));
}

// A window that does not block the main window opened by its key (Settings,
// its search field first) while the window manager is held, so it never gets
// the keyboard; then another window of ours with a field gets it (as the
// window manager gives it to a window opened next). A key typed now is that
// window's: it is in its field, not held for Settings (nor put in Settings').
void expectAKeyForTheWindowGivenTheKeyboardReachesIt()
{
    KeysBeforeFocus::watchKeys();
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window.get(), 60000));
    QWidget next;
    next.setWindowTitle(QStringLiteral("Next"));
    auto* nextField = new QLineEdit(&next);
    next.resize(300, 80);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next, 60000));
    // The new window's own activation is done with before the main window
    // is given the keyboard back: nothing the manager does later takes it.
    ASSERT_TRUE(activateAndWait(next)) << "the next window never had the keyboard";
    ASSERT_TRUE(activateAndWait(*app.window)) << "the main window did not get the keyboard back";

    const pid_t manager = pid_t(qEnvironmentVariableIntValue("CORVALLET_TEST_WINDOW_MANAGER_PID"));
    ASSERT_GT(manager, 0) << "no window manager to hold";
    const auto resumed = qScopeGuard([manager] { ::kill(manager, SIGCONT); });
    // Every thread of it stands stopped before the case goes on.
    ASSERT_TRUE(test::stopProcess(manager)) << "the window manager never stood stopped";
    const auto run = [](const QByteArray& command) { return std::system(command.constData()) == 0; };
    ASSERT_TRUE(run("xdotool key ctrl+comma"));
    QWidget* settings = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        settings = app.registry.window(PreferencesWindow::windowID());
        return settings && settings->isVisible();
    }, std::chrono::seconds(60))) << "Ctrl+, opened no Settings window";
    // The manager held, the keyboard goes to the next window straight from
    // the X server; the key is typed once Qt has had its focus event.
    ASSERT_TRUE(run("xdotool windowfocus --sync " + QByteArray::number(quint64(next.winId()))));
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == next.windowHandle(); },
                                std::chrono::seconds(60)))
        << "the next window did not get the keyboard";
    ASSERT_TRUE(run("xdotool type --delay 0 'LX 4'"));
    EXPECT_TRUE(test::waitUntil([&] { return nextField->text() == QStringLiteral("LX 4"); },
                                std::chrono::seconds(60)))
        << "the window given the keyboard reads \"" << nextField->text().toStdString() << "\"";
    auto* field = qobject_cast<QLineEdit*>(settings->focusWidget());
    EXPECT_TRUE(!field || field->text().isEmpty()) << field->text().toStdString();
}

// A Show session's take with the silence badges up (its inputs silent past
// the alert's 10 s): a click on Stop, made by the X server's pointer, stops
// nothing and says how to stop.
void expectAClickOnAShowsStopToSayHowToStop()
{
    test::WiredApp app(
        [](UserDefaults& d) {
            d.set(QString::fromLatin1(AudioSettingsKeys::silentAlertEnabled), true);
            d.set(QString::fromLatin1(AudioSettingsKeys::silentAlertSeconds), 10);
        },
        test::WiredApp::Windows::shownMainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window.get(), 60000));
    app.managers->projectManager().setShowSplash(false);
    AppState& state = app.managers->appState();
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    StopControl* stop = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        stop = app.window->findChild<StopControl*>();
        return stop && stop->isVisible();
    }, std::chrono::seconds(60))) << "no Stop on the toolbar during the take";
    ASSERT_TRUE(test::waitUntil([&] {
        for (const SilentInputBadge* badge : app.window->findChildren<SilentInputBadge*>())
            if (badge->isVisible() && !badge->text().isEmpty())
                return true;
        return false;
    }, std::chrono::seconds(90))) << "no silence badge came up";
    ASSERT_TRUE(activateAndWait(*app.window)) << "the main window never had the keyboard";
    const QPoint at = stop->mapToGlobal(stop->rect().center()) * stop->devicePixelRatioF();
    const auto run = [](const QByteArray& command) { return std::system(command.constData()) == 0; };
    ASSERT_TRUE(run("xdotool mousemove --sync " + QByteArray::number(at.x()) + " " + QByteArray::number(at.y())
                    + " click 1"));
    EXPECT_TRUE(test::waitUntil([&] {
        return QToolTip::isVisible() && QToolTip::text() == QStringLiteral("Hold to stop");
    }, std::chrono::seconds(60))) << "a click said \"" << QToolTip::text().toStdString() << "\"";
    test::processEvents();
    EXPECT_FALSE(state.requestStop());
    EXPECT_TRUE(state.isRecording());
    state.setRecording(false);
}

// The launcher up with no show (the main window hidden); the new show wizard
// opened over it by the launcher's row clicked, by File > New Project's key
// and by Help > Launch New Show clicked in the launcher's menu bar, all by
// the X server's pointer and keyboard; then Skip clicked and the file
// chosen: the show is written, the launcher and the wizard close and the
// main window shows it.
void expectEachWayToTheWizardToOpenTheCreatedShow()
{
    const struct {
        const char* name;
        std::function<bool(LauncherView&)> open;
    } ways[] = {
        {"the launcher's row",
         [](LauncherView& launcher) {
             QPushButton* row = launcher.button(QStringLiteral("Launch New Show"));
             return row && row->isVisible() && clickAt(*row, row->rect().center());
         }},
        {"File > New Project by its key", [](LauncherView&) { return run("xdotool key ctrl+n"); }},
        {"Help > Launch New Show clicked",
         [](LauncherView& launcher) {
             auto* bar = launcher.findChild<QMenuBar*>(QStringLiteral("launcherMenuBar"));
             if (!bar || !bar->isVisible())
                 return false;
             QAction* help = nullptr;
             for (QAction* menu : bar->actions())
                 if (QString(menu->text()).remove(u'&') == QStringLiteral("Help"))
                     help = menu;
             if (!help || !help->menu() || !clickAt(*bar, bar->actionGeometry(help).center()))
                 return false;
             QMenu* menu = help->menu();
             if (!test::waitUntil([&] { return menu->isVisible() && !menu->geometry().isEmpty(); },
                                  std::chrono::seconds(60)))
                 return false;
             for (QAction* item : menu->actions())
                 if (item->text() == QStringLiteral("Launch New Show\u2026"))
                     return clickAt(*menu, menu->actionGeometry(item).center());
             return false;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto panels = std::make_shared<ScriptedFilePanels>();
        FilePanels::setShared(panels);
        AlertPresenter::setShared(std::make_shared<ScriptedAlertPresenter>());
        const auto shared = qScopeGuard([] {
            FilePanels::setShared(nullptr);
            AlertPresenter::setShared(nullptr);
        });
        // Launched as main() launches it with no show to open: the gate
        // brings up the launcher, the main window never shown.
        test::WiredApp app({}, test::WiredApp::Windows::launchedBehindGate);
        AppScenes::install(app.registry);
        MainWindow* main = app.window.get();
        QObject context;
        QObject::connect(&AppNotifications::shared(), &AppNotifications::ensureMainWindow, &context, [main] {
            main->show();
            main->raise();
            main->activateWindow();
        });
        ProjectManager& project = app.managers->projectManager();
        LauncherView* launcher = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            launcher = qobject_cast<LauncherView*>(app.registry.window(QStringLiteral("welcome")));
            return launcher && launcher->isVisible();
        }, std::chrono::seconds(60))) << "the launch brought up no launcher";
        ASSERT_FALSE(app.window->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher, 60000));
        ASSERT_TRUE(activateAndWait(*launcher)) << "the launcher never had the keyboard";
        ASSERT_TRUE(way.open(*launcher)) << "no way to the wizard on the launcher";
        NewShowView* wizard = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            QWidget* window = app.registry.window(QStringLiteral("new-show"));
            wizard = window && window->isVisible() ? window->findChild<NewShowView*>() : nullptr;
            return wizard && QTest::qWaitForWindowExposed(window, 1);
        }, std::chrono::seconds(60))) << "the wizard never opened";
        QWidget& window = *wizard->window();
        ASSERT_TRUE(activateAndWait(window)) << "the wizard never had the keyboard";
        const QString file = app.folder + QStringLiteral("/Shows/Skipped.qvshow");
        panels->answerSave(file);
        auto* skip = wizard->findChild<QPushButton*>(QStringLiteral("wizardSkip"));
        ASSERT_TRUE(skip && skip->isVisible());
        ASSERT_TRUE(clickAt(*skip, skip->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == QUrl::fromLocalFile(file); },
                                    std::chrono::seconds(60)))
            << "no show was created";
        EXPECT_TRUE(test::waitUntil([&] { return app.window->isVisible(); }, std::chrono::seconds(60)))
            << "the main window never came up";
        EXPECT_TRUE(test::waitUntil([&] {
            return !app.registry.isOpen(QStringLiteral("welcome")) && !app.registry.isOpen(QStringLiteral("new-show"));
        }, std::chrono::seconds(60))) << "the launcher or the wizard stayed up";
        EXPECT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }, std::chrono::seconds(60)));
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}


// The name in the show's file, as the next opening of the show reads it.
QString showNameInFile(const QString& file)
{
    QFile show(file);
    if (!show.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    return QJsonDocument::fromJson(show.readAll()).object().value(QStringLiteral("showName")).toString();
}

// A show open on the live screen; its name clicked over the live picture
// and a new name typed by the X server's keyboard, no Return; then the
// editor goes the way a person makes it go (the Playback mode clicked, the
// other layout clicked in Settings' Layouts, the window closed by its
// window manager's key, Quit Corvallet's key while the window shows), and
// the application quit by closing its window, as main() quits it (or by
// that key). A relaunch that reopens the show reads the new name, and so
// does the show's file; a quit whose question is answered Don't Save
// leaves both with the name the show had.
void expectANameBeingTypedToBeKeptAcrossARelaunch()
{
    struct Way {
        const char* name;
        std::function<bool(test::WiredApp&)> drop;
        // The way is the quit itself: its question comes while the window
        // still shows, the editor still open.
        bool quits = false;
        // The quit's question is answered Cancel: the application stays
        // with the typed name unsaved, and is quit after a Save.
        bool cancelled = false;
        // The quit's question is answered Don't Save: the show keeps the
        // name its file has, and the relaunch reads that one.
        bool unsaved = false;
    };
    const Way ways[] = {
        {"the Playback mode clicked",
         [](test::WiredApp& app) {
             auto* toggle = app.window->findChild<ModeToggle*>();
             if (!toggle || !toggle->isVisible())
                 return false;
             return clickAt(*toggle, toggle->segmentRect(AppMode::playback).center())
                    && test::waitUntil([&] { return app.managers->appState().modeState() == AppMode::playback; },
                                       std::chrono::seconds(60));
         }},
        {"the other layout clicked in Settings",
         [](test::WiredApp& app) {
             if (!run("xdotool key ctrl+comma"))
                 return false;
             PreferencesWindow* settings = nullptr;
             if (!test::waitUntil([&] {
                     settings = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
                     return settings && settings->isVisible() && QTest::qWaitForWindowExposed(settings, 1);
                 }, std::chrono::seconds(60)))
                 return false;
             settings->selectTab(CustomLayoutsPreferencesTab::title());
             auto* editor = qobject_cast<CustomLayoutsPreferencesTab*>(settings->pages()->currentWidget());
             if (!editor)
                 return false;
             QListWidget* rows = editor->presetList()->presetList();
             const AppState& state = app.managers->appState();
             const OverlayLayoutLibrary library = state.overlayLayoutLibrary();
             int other = -1;
             for (int row = 0; row < library.presets.size(); ++row)
                 if (library.presets.at(row).id != library.selectedPresetID)
                     other = row;
             if (other < 0 || !test::waitUntil([&] { return rows->isVisible() && rows->count() > other; },
                                               std::chrono::seconds(60)))
                 return false;
             QListWidgetItem* item = rows->item(other);
             rows->scrollToItem(item);
             test::processEvents();
             const QUuid wanted = library.presets.at(other).id;
             return clickAt(*rows->viewport(), rows->visualItemRect(item).center())
                    && test::waitUntil([&] { return state.overlayLayoutLibrary().selectedPresetID == wanted; },
                                       std::chrono::seconds(60));
         }},
        {"the window closed by its window manager's key", [](test::WiredApp&) { return run("xdotool key alt+F4"); }},
        {"Quit Corvallet by its key", [](test::WiredApp&) { return run("xdotool key ctrl+q"); }, true},
        {"Quit Corvallet by its key, its question cancelled", [](test::WiredApp&) { return run("xdotool key ctrl+q"); },
         false, true},
        {"Quit Corvallet by its key, its question answered Don't Save",
         [](test::WiredApp&) { return run("xdotool key ctrl+q"); }, true, false, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The application's alerts (the quit's question among them) are
        // answered by the test: Save.
        auto alerts = std::make_shared<ScriptedAlertPresenter>();
        AlertPresenter::setShared(alerts);
        AlertPresenter::installAsDialogTrackerRunner();
        if (way.cancelled)
            alerts->answerNext(2);
        if (way.unsaved)
            alerts->answerNext(1);
        const QString keptName = way.unsaved ? QStringLiteral("Macbeth") : QStringLiteral("Hamlet Tech");
        const auto shared = qScopeGuard([] {
            DialogTracker::shared().setAlertRunner({});
            AlertPresenter::setShared(nullptr);
            QGuiApplication::setQuitOnLastWindowClosed(true);
        });
        QString settingsFile;
        QString show;
        {
            test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
            settingsFile = app.defaults.filePath();
            // Quits as main() quits it: the window closed ends the
            // application, asking about unsaved changes first.
            QuitController quit;
            // The 10-second hard stop of a real quit would end the test program.
            app.delegate->setArmHardStop([] {});
            app.delegate->installQuitFlow(quit);
            installWindowQuit(quit, app.delegate->welcomeGate());
            bool quitting = false;
            QObject::connect(&quit, &QuitController::quitting, &quit, [&quitting] { quitting = true; });
            AppState& state = app.managers->appState();
            ProjectManager& project = app.managers->projectManager();
            show = app.folder + QStringLiteral("/Shows/Macbeth.qvshow");
            project.createProject(QUrl::fromLocalFile(show), {}, state);
            // A second layout, the first one in use.
            const QUuid first = state.overlayLayoutLibrary().selectedPresetID;
            state.addOverlayPreset(QStringLiteral("Second"));
            OverlayLayoutLibrary library = state.overlayLayoutLibrary();
            library.selectedPresetID = first;
            state.setOverlayLayoutLibrary(library);
            project.saveProject(state);
            ASSERT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }, std::chrono::seconds(60)));
            ASSERT_FALSE(project.isDirty());
            ASSERT_EQ(showNameInFile(show), QStringLiteral("Macbeth"));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window.get(), 60000));
            ASSERT_TRUE(activateAndWait(*app.window)) << "the main window never had the keyboard";

            ShowNameView* editor = nullptr;
            ASSERT_TRUE(test::waitUntil([&] {
                for (ShowNameView* name : app.window->findChildren<ShowNameView*>())
                    if (name->isVisible() && !name->rect().isEmpty())
                        editor = name;
                return editor != nullptr;
            }, std::chrono::seconds(60))) << "no show name over the live picture";
            QPointer<ShowNameView> typedIn(editor);
            ASSERT_TRUE(clickAt(*editor, editor->rect().center()));
            ASSERT_TRUE(test::waitUntil([&] {
                return typedIn && typedIn->isEditing() && QApplication::focusWidget() == typedIn->field();
            }, std::chrono::seconds(60))) << "the click on the name opened no field with the keyboard: "
                                          << (typedIn && typedIn->isEditing() ? "editing" : "not editing")
                                          << ", the keyboard at "
                                          << (QApplication::focusWidget()
                                                  ? QApplication::focusWidget()->metaObject()->className()
                                                  : "nothing")
                                          << ", under the pointer " << [&] {
                                                 const QWidget* under = QApplication::widgetAt(
                                                     editor->mapToGlobal(editor->rect().center()));
                                                 return under ? under->metaObject()->className() : "nothing";
                                             }();
            ASSERT_TRUE(run("xdotool key ctrl+a type --delay 0 'Hamlet Tech '"));
            ASSERT_TRUE(test::waitUntil([&] { return typedIn && typedIn->field()->text() == QStringLiteral("Hamlet Tech "); },
                                        std::chrono::seconds(60)))
                << "the field reads \"" << (typedIn ? typedIn->field()->text().toStdString() : std::string()) << "\"";

            ASSERT_TRUE(way.drop(app)) << "the way the editor goes could not be made";
            ASSERT_TRUE(test::waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !typedIn || !typedIn->isEditing();
            }, std::chrono::seconds(60))) << "the editor stayed";
            EXPECT_EQ(state.showName(), QStringLiteral("Hamlet Tech"));
            if (way.cancelled) {
                ASSERT_TRUE(test::waitUntil([&] { return alerts->count() == 1; }, std::chrono::seconds(60)))
                    << "Quit asked nothing about the unsaved name";
                test::processEvents();
                EXPECT_FALSE(quitting);
                EXPECT_TRUE(app.window->isVisible());
                EXPECT_TRUE(project.isDirty());
                EXPECT_EQ(showNameInFile(show), QStringLiteral("Macbeth"));
                EXPECT_EQ(state.showName(), QStringLiteral("Hamlet Tech"));
                // Later the show is saved by its key; the quit then asks nothing.
                ASSERT_TRUE(activateAndWait(*app.window)) << "the main window never had the keyboard back";
                ASSERT_TRUE(run("xdotool key ctrl+s"));
                ASSERT_TRUE(test::waitUntil([&] { return !project.isDirty() && project.pendingDocumentWrites() == 0; },
                                            std::chrono::seconds(60)))
                    << "Save by its key left the show unsaved";
                EXPECT_EQ(showNameInFile(show), QStringLiteral("Hamlet Tech"));
            }
            // Then the person quits by closing Settings and the main window
            // (closed already one way); the question about the changes is
            // answered Save.
            if (QWidget* settings = app.registry.window(PreferencesWindow::windowID()); settings && settings->isVisible()) {
                ASSERT_TRUE(activateAndWait(*settings)) << "Settings never had the keyboard";
                ASSERT_TRUE(run("xdotool key alt+F4"));
                ASSERT_TRUE(test::waitUntil([&] { return !settings->isVisible(); }, std::chrono::seconds(60)))
                    << "Settings stayed up";
            }
            if (app.window->isVisible() && !way.quits) {
                ASSERT_TRUE(activateAndWait(*app.window)) << "the main window never had the keyboard back";
                ASSERT_TRUE(run("xdotool key alt+F4"));
            }
            ASSERT_TRUE(test::waitUntil([&] { return quitting; }, std::chrono::seconds(60)))
                << "closing the main window never quit";
            ASSERT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }, std::chrono::seconds(60)));
            EXPECT_EQ(alerts->count(), 1) << "no question about the unsaved name";
            if (alerts->count() > 0)
                EXPECT_EQ(alerts->last().messageText, QStringLiteral("Save Project Before Quitting?"));
        }
        EXPECT_EQ(showNameInFile(show), keptName);
        // The relaunch reads what the application left in its settings, and
        // reopens the show.
        UserDefaults left(settingsFile);
        const QVariantMap kept = left.dictionaryRepresentation();
        test::WiredApp next(
            [&](UserDefaults& d) {
                d.setValues(kept);
                d.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
            },
            test::WiredApp::Windows::shownMainWindow);
        ProjectManager& project = next.managers->projectManager();
        ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == std::optional<QUrl>(QUrl::fromLocalFile(show)); },
                                    std::chrono::seconds(60)))
            << "the relaunch did not reopen the show";
        EXPECT_EQ(next.managers->appState().showName(), keptName);
    }
}
// A take ended on the live screen of a main window at its least width: the
// bar along the picture's top (over the show name's corner) takes the X
// server's clicks on its label field and each of its buttons; the show's
// name never opens for them.
void expectTheTakeBarsControlsToTakeTheirClicks()
{
    AlertPresenter::setShared(std::make_shared<ScriptedAlertPresenter>());
    const auto shared = qScopeGuard([] { AlertPresenter::setShared(nullptr); });
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window.get(), 60000));
    app.managers->projectManager().setShowSplash(false);
    app.window->resize(app.window->minimumSizeHint().expandedTo(app.window->minimumSize()).width(),
                       app.window->height());
    auto offer = std::make_shared<PendingReportEmail>();
    offer->showName = QStringLiteral("Gala");
    offer->videoURL = QUrl::fromLocalFile(app.folder + QStringLiteral("/Gala.mov"));
    offer->isShow = true;
    app.managers->appState().setPendingSessionReport(offer);
    SessionCompleteBar* bar = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        bar = app.window->findChild<SessionCompleteBar*>();
        return bar && bar->row()->isVisible() && !bar->row()->rect().isEmpty();
    }, std::chrono::seconds(60))) << "no bar after the take";
    ASSERT_TRUE(activateAndWait(*app.window)) << "the main window never had the keyboard";
    test::processEvents();
    const auto nameEditing = [&] {
        for (ShowNameView* name : app.window->findChildren<ShowNameView*>())
            if (name->isEditing())
                return true;
        return false;
    };
    QList<QWidget*> controls;
    for (QLineEdit* field : bar->row()->findChildren<QLineEdit*>())
        if (field->isVisible())
            controls << field;
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : bar->row()->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled())
            buttons << button;
    ASSERT_FALSE(controls.isEmpty()) << "no label field on the bar";
    for (QAbstractButton* button : buttons)
        controls << button;
    EXPECT_EQ(app.window->devicePixelRatioF(), 2.0) << "not at 200 %";
    // Each control at its centre, and where it lies over the name's box.
    QList<std::pair<QWidget*, QPoint>> clicks;
    for (QWidget* control : controls) {
        clicks.append({control, control->rect().center()});
        for (ShowNameView* name : app.window->findChildren<ShowNameView*>()) {
            if (!name->isVisible())
                continue;
            const QRect over = QRect(control->mapToGlobal(QPoint()), control->size())
                                   .intersected(QRect(name->mapToGlobal(QPoint()), name->size()));
            if (!over.isEmpty())
                clicks.append({control, control->mapFromGlobal(over.center())});
        }
    }
    for (const auto& click : clicks) {
        QWidget* const control = click.first;
        const QPoint point = click.second;
        const std::string what = control->metaObject()->className() + std::string(" ")
                                 + (qobject_cast<QAbstractButton*>(control)
                                        ? qobject_cast<QAbstractButton*>(control)->text().toStdString()
                                        : std::string("label field"));
        SCOPED_TRACE(what);
        if (!bar->row()->isVisible())
            break;
        bool pressed = false;
        QObject context;
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            QObject::connect(button, &QAbstractButton::pressed, &context, [&pressed] { pressed = true; });
        SCOPED_TRACE(std::to_string(point.x()) + "," + std::to_string(point.y()));
        if (qobject_cast<QLineEdit*>(control))
            control->window()->setFocus();
        ASSERT_TRUE(clickAt(*control, point));
        if (qobject_cast<QLineEdit*>(control))
            EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == control; },
                                        std::chrono::seconds(60)))
                << "the field never had the keyboard";
        else
            EXPECT_TRUE(test::waitUntil([&] { return pressed; }, std::chrono::seconds(60))) << "never pressed";
        test::processEvents();
        EXPECT_FALSE(nameEditing()) << "the click opened the show's name";
        // Whatever the button opened is put away before the next click.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != app.window.get() && top->isVisible() && top->isWindow() && !qobject_cast<QMenu*>(top))
                top->close();
        ASSERT_TRUE(activateAndWait(*app.window)) << "the main window never had the keyboard back";
    }
}
}  // namespace

TEST(AppLiveScreenX11, AKeyTypedAtTheWindowGivenTheKeyboardReachesItWhileAnotherWaitsForIt)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectAKeyForTheWindowGivenTheKeyboardReachesIt();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnPrivateXDisplay(
        QStringLiteral("AppLiveScreenX11.AKeyTypedAtTheWindowGivenTheKeyboardReachesItWhileAnotherWaitsForIt"),
        QString::fromLatin1(kOnDisplay), test::WindowManager::openbox);
}

// On a real X display under openbox.
TEST(AppLiveScreenX11, AClickOnAShowsStopWithTheSilenceBadgesUpSaysHowToStop)
{
    if (qEnvironmentVariableIsSet(kStopOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectAClickOnAShowsStopToSayHowToStop();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnPrivateXDisplay(
        QStringLiteral("AppLiveScreenX11.AClickOnAShowsStopWithTheSilenceBadgesUpSaysHowToStop"),
        QString::fromLatin1(kStopOnDisplay), test::WindowManager::openbox, QSize(1366, 768));
}

// On a laptop's screen under openbox.
TEST(AppLiveScreenX11, EachWayToTheNewShowWizardOverTheLauncherOpensTheCreatedShow)
{
    if (qEnvironmentVariableIsSet(kNewShowOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectEachWayToTheWizardToOpenTheCreatedShow();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnPrivateXDisplay(
        QStringLiteral("AppLiveScreenX11.EachWayToTheNewShowWizardOverTheLauncherOpensTheCreatedShow"),
        QString::fromLatin1(kNewShowOnDisplay), test::WindowManager::openbox, QSize(1366, 768));
}

// On a laptop's screen under openbox.
TEST(AppLiveScreenX11, ANameBeingTypedWhenItsEditorGoesIsTheShowsNameAfterARelaunch)
{
    if (qEnvironmentVariableIsSet(kShowNameOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Within the application's event loop, as main() runs it: a last
        // window closed is told only there.
        QTimer::singleShot(0, qApp, [] {
            expectANameBeingTypedToBeKeptAcrossARelaunch();
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnPrivateXDisplay(
        QStringLiteral("AppLiveScreenX11.ANameBeingTypedWhenItsEditorGoesIsTheShowsNameAfterARelaunch"),
        QString::fromLatin1(kShowNameOnDisplay), test::WindowManager::openbox, QSize(1366, 768));
}

// On a laptop's screen at 200 % under openbox.
TEST(AppLiveScreenX11, TheBarAfterATakeTakesItsClicksOverTheShowsName)
{
    if (qEnvironmentVariableIsSet(kTakeBarOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectTheTakeBarsControlsToTakeTheirClicks();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    qputenv("QT_SCALE_FACTOR", "2");
    const auto unscaled = qScopeGuard([] { qunsetenv("QT_SCALE_FACTOR"); });
    test::expectPassOnPrivateXDisplay(QStringLiteral("AppLiveScreenX11.TheBarAfterATakeTakesItsClicksOverTheShowsName"),
                                      QString::fromLatin1(kTakeBarOnDisplay), test::WindowManager::openbox,
                                      QSize(1366, 768));
}

}  // namespace AppLiveScreenX11Test_cpp
