// The application's windows on a desktop's display (an Xvfb of the test's
// own with openbox framing them, at a full HD and at a laptop's size): the
// project settings and stage display messages windows open with their whole
// frame on the screen's free area, and the clip export sheet opens centred
// on the main window it belongs to, each time it opens, wherever the main
// window stands.

#include "WiredApp.h"

#include "app/windows/AppScenes.h"
#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "export/ExportRequest.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/PrivateXServer.h"
#include "support/TestTakes.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "ui/stagedisplay/StageDisplayMessagesView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

namespace AppWindowsOnScreenTest_cpp {

using namespace corvallet;

namespace {

constexpr char kSettingsOnDisplay[] = "CORVALLET_SETTINGS_WINDOWS_ON_SCREEN_CHILD";
constexpr char kSheetOnDisplay[] = "CORVALLET_EXPORT_SHEET_ON_SCREEN_CHILD";

std::string described(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The window's frame once the window manager has framed it and it has stayed
// the same over 30 looks 10 ms apart.
QRect settledFrame(QWidget& window)
{
    test::waitUntil([&] {
        test::processEvents();
        return window.isVisible() && window.frameGeometry() != window.geometry();
    }, std::chrono::seconds(60));
    QRect last = window.frameGeometry();
    int same = 0;
    test::waitUntil([&] {
        test::processEvents();
        QThread::msleep(10);
        test::processEvents();
        const QRect now = window.frameGeometry();
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 30;
    }, std::chrono::seconds(60));
    return last;
}

void expectOnTheScreen(QWidget& window, const char* name)
{
    const QRect free = window.screen()->availableGeometry();
    const QRect frame = settledFrame(window);
    EXPECT_TRUE(free.contains(frame)) << name << " framed " << described(frame) << " on a free area of "
                                      << described(free);
}

void openTheSettingsWindows()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app.managers->projectManager().setShowSplash(false);
    // The named windows take their scenes as main() has them do.
    AppScenes::install(app.registry);
    for (const QString& id : {QStringLiteral("project-settings"), StageDisplayMessagesView::windowID()}) {
        SCOPED_TRACE(id.toStdString());
        QWidget* window = app.registry.open(id);
        ASSERT_NE(window, nullptr);
        expectOnTheScreen(*window, qPrintable(id));
        app.registry.close(id);
        test::processEvents();
    }
}

void openTheExportSheetOverTheMainWindow()
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("sheetonscreen")) + QStringLiteral("/Clip.mov");
    test::TestTakeOptions options;
    options.seconds = 3;
    ASSERT_TRUE(test::makeTestTake(take, options));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    state.switchMode(AppMode::playback);
    MainWindow& window = *app.window;
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(window.contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }));
    const QRect free = window.screen()->availableGeometry();
    const QList<QPoint> places{free.topLeft() + QPoint(40, 30), free.topLeft() + QPoint(free.width() / 3, free.height() / 8),
                               free.topLeft()};
    for (const QPoint place : places) {
        window.move(place);
        const QRect mainFrame = settledFrame(window);
        // Opened again and again: each time in the same place.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("main window framed " + described(mainFrame) + ", opening " + std::to_string(i + 1));
            NoteEvent note;
            note.id = QUuid::createUuid();
            note.text = QStringLiteral("Late cue");
            note.videoTimestamp = 1.5;
            screen->requestNoteClipExport(note);
            ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<ExportSheet*>() != nullptr; }));
            QPointer<ExportSheet> sheet = screen->findChild<ExportSheet*>();
            const QRect frame = settledFrame(*sheet);
            EXPECT_TRUE(free.contains(frame)) << "sheet framed " << described(frame) << " on " << described(free);
            // Centred on the main window as far as the screen lets it be.
            QRect centred(QPoint(0, 0), frame.size());
            centred.moveCenter(mainFrame.center());
            centred.moveLeft(std::clamp(centred.left(), free.left(), free.right() + 1 - centred.width()));
            centred.moveTop(std::clamp(centred.top(), free.top(), free.bottom() + 1 - centred.height()));
            EXPECT_LE((frame.center() - centred.center()).manhattanLength(), 4)
                << "sheet framed " << described(frame) << ", centred it would be " << described(centred);
            sheet->cancelButton()->click();
            test::processEvents();
            ASSERT_TRUE(test::waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !sheet && !state.requestExport();
            }));
        }
    }
    app.managers->player().unload();
}

struct Display {
    QSize screen;
    const char* scale;  // QT_SCALE_FACTOR
};

// Runs the tests `filter` names on each display, under openbox.
void expectPassOnDisplays(const QString& filter, const char* variable, const QList<Display>& displays)
{
    for (const Display& display : displays) {
        SCOPED_TRACE(std::to_string(display.screen.width()) + "x" + std::to_string(display.screen.height()) + " at "
                     + display.scale);
        // The child starts with it; this process's screens are made already.
        qputenv("QT_SCALE_FACTOR", display.scale);
        const auto unscaled = qScopeGuard([] { qunsetenv("QT_SCALE_FACTOR"); });
        test::expectPassOnPrivateXDisplay(filter, QString::fromLatin1(variable), test::WindowManager::openbox,
                                          display.screen);
    }
}

// A full HD screen at 100 %, 150 % and 200 % (its free area 960 x 540 then),
// and a laptop's.
TEST(AppWindowsOnScreenX11, TheSettingsWindowsOpenWithTheirFrameOnTheScreen)
{
    if (qEnvironmentVariableIsSet(kSettingsOnDisplay)) {
        openTheSettingsWindows();
        return;
    }
    expectPassOnDisplays(QStringLiteral("AppWindowsOnScreenX11.TheSettingsWindows*"), kSettingsOnDisplay,
                         {{QSize(1920, 1080), "1"}, {QSize(1920, 1080), "1.5"}, {QSize(1920, 1080), "2"},
                          {QSize(1366, 768), "1"}});
}

// Where the sheet's least size fits: full HD at 100 % and 150 %, a laptop.
TEST(AppWindowsOnScreenX11, TheExportSheetOpensCentredOnItsWindowEachTime)
{
    if (qEnvironmentVariableIsSet(kSheetOnDisplay)) {
        openTheExportSheetOverTheMainWindow();
        return;
    }
    expectPassOnDisplays(QStringLiteral("AppWindowsOnScreenX11.TheExportSheet*"), kSheetOnDisplay,
                         {{QSize(1920, 1080), "1"}, {QSize(1920, 1080), "1.5"}, {QSize(1366, 768), "1"}});
}

}  // namespace

}  // namespace AppWindowsOnScreenTest_cpp
