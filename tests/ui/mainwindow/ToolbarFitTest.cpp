// The toolbar row of the running application at the main window's least
// width (its default): whatever badge shows beside it, idle or during a take,
// in a rehearsal or a show (whose Stop reads "Hold to stop"), Record, Note
// and Stop keep the room their texts need; what cannot stay in the row
// stands whole in its overflow panel. On a desktop's display, a click on a
// show's Stop (not held) says how it stops and the take goes on.
#include "appstate/AppState.h"
#include "appstate/EncoderRestartState.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "project/ProjectManager.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "support/WindowOnServer.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/StopControl.h"
#include "ui/mainwindow/ToolbarMainActionGroup.h"
#include "ui/mainwindow/ToolbarPillButton.h"
#include "ui/mainwindow/ToolbarIconButton.h"
#include "ui/mainwindow/ToolbarRowFit.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/mainwindow/ToolbarSilentAudioChip.h"
#include "ui/mainwindow/ToolbarStatusSlot.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "../../app/WiredApp.h"
#include "app/windows/MainWindow.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QLabel>
#include <QProcess>
#include <QToolTip>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace ToolbarFitTest_cpp {

using namespace corvallet;

namespace {

enum class Badge { none, silent, longSilent, notRecording, restarting };

const char* nameOf(Badge badge)
{
    switch (badge) {
    case Badge::none: return "no badge";
    case Badge::silent: return "AUDIO SILENT 1:05";
    case Badge::longSilent: return "AUDIO SILENT 10:02:05";
    case Badge::notRecording: return "NOT RECORDING";
    case Badge::restarting: return "RESTARTING";
    }
    return "";
}

void expectEveryControlWhole()
{

    test::WiredApp app{[](UserDefaults& defaults) {
                           defaults.set(ContentView::showNotRecordingAlertKey(), true);
                       },
                       test::WiredApp::Windows::mainWindow};
    app.managers->projectManager().setShowSplash(false);
    ContentView& content = *app.window->contentView();
    AppState& state = app.managers->appState();
    auto* group = content.toolbarRow()->findChild<ToolbarMainActionGroup*>();
    ASSERT_NE(group, nullptr);
    // A show as a venue has it: a long name and eight input tracks, so the
    // meters and the project badge take the room they take there.
    state.setShowName(QStringLiteral("A Midsummer Night\u2019s Dream \u2013 Preview 3"));
    QList<AudioTrack> tracks;
    for (int i = 1; i <= 8; ++i) {
        AudioTrack track;
        track.id = QUuid::createUuid();
        track.name = QStringLiteral("Input %1").arg(i);
        track.isEnabled = true;
        tracks.append(track);
    }
    app.managers->audioSetup().setTracks(tracks);
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    // A show computer's screen (the offscreen one is smaller) with the window
    // at its least width there: its default on a full HD screen, the screen's
    // width on a smaller one (a 1280 x 1024 monitor, the X server's default).
    // (On a real display, the screen it has as the window manager leaves it.)
    const bool onX = QGuiApplication::platformName() == QStringLiteral("xcb");
    QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(0, 0, 1280, 1024)};
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        screens = {app.window->screen()->availableGeometry()};
    for (const QRect screen : screens) {
    content.aspectKeeper().setVisibleArea([screen](const QWidget&) { return screen; });
    const int least = std::min(screen.width(), MainWindow::kMinimumWidth);
    app.window->setGeometry(QRect(0, 0, least, 820));
    for (int i = 0; i < 4; ++i) {
        test::processEvents();
        content.aspectKeeper().snapToAspect();
    }
    test::processEvents();
    // On a display, once the window manager's answers to the sizes asked
    // are in: an answer still on its way resizes the row later (a wider one
    // brings every item back and closes the overflow's panel).
    if (onX) {
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return test::settledOnTheServer(*app.window) && app.window->width() == least;
        }, std::chrono::minutes(2))) << "the window never stood on the server at " << least << " px wide, "
                                     << app.window->width() << " px";
    }
    ASSERT_EQ(app.window->width(), least);
    ASSERT_EQ(content.toolbarRow()->width(), least);

    // The session is chosen idle and changed during the take, so the stop
    // control changes its words on a row already laid out.
    for (const bool recording : {false, true}) {
    for (const SessionType session : {SessionType::techRehearsal, SessionType::show}) {
        state.setSessionType(session);
        for (const Badge badge : {Badge::none, Badge::silent, Badge::longSilent, Badge::notRecording, Badge::restarting}) {
            if (recording && (badge == Badge::notRecording || badge == Badge::restarting))
                continue;  // shown only while nothing records
            state.setRecording(recording);
            content.setIdleSilentSeconds(badge == Badge::silent       ? std::optional<double>(65)
                                         : badge == Badge::longSilent ? std::optional<double>(36125)
                                                                      : std::nullopt);
            state.setEncoderRestart(badge == Badge::restarting ? EncoderRestartState::restarting()
                                                               : EncoderRestartState::idle());
            test::processEvents();
            const std::string shown = std::to_string(least) + " wide, " + (session == SessionType::show ? "show, " : "rehearsal, ")
                + (recording ? "recording, " : "idle, ") + nameOf(badge);
            if (badge != Badge::none) {
                EXPECT_TRUE(content.showsLiveStatusChip()) << shown;
            }
            // The silence chip names itself in words where there is room (the
            // default width); where there is not, it keeps its symbol and time.
            if (badge == Badge::silent || badge == Badge::longSilent) {
                auto* chip = content.toolbarRow()->findChild<ToolbarSilentAudioChip*>();
                ASSERT_NE(chip, nullptr);
                // (Unless the not-recording chip took the slot.)
                if (chip->isVisibleTo(app.window.get())) {
                    EXPECT_GE(chip->width(), chip->sizeHint().width()) << shown;
                }
                if (chip->isVisibleTo(app.window.get()) && least == MainWindow::kMinimumWidth) {
                    EXPECT_TRUE(chip->showsWords()) << shown << ": " << chip->width() << " of " << chip->sizeHint().width();
                }
            }
            test::grabToPng(*content.toolbarRow(),
                            QStringLiteral("toolbar-%1-%2-%3%4")
                                .arg(least)
                                .arg(recording ? QStringLiteral("recording") : QStringLiteral("idle"))
                                .arg(int(badge))
                                .arg(session == SessionType::show ? QStringLiteral("-show") : QString()),
                            content.toolbarRow()->size());
            // What left the row stands whole in the overflow button's panel,
            // on the screen; at the default width nothing leaves.
            ToolbarRowFit* fit = content.toolbarRowFit();
            ASSERT_NE(fit, nullptr);
            const QList<QWidget*> away = fit->overflowed();
            EXPECT_EQ(fit->overflowButton()->isVisibleTo(app.window.get()), !away.isEmpty()) << shown;
            if (least == MainWindow::kMinimumWidth) {
                EXPECT_TRUE(away.isEmpty()) << shown << ": " << away.size() << " items in the overflow";
            }
            if (!away.isEmpty() && badge == Badge::none) {
                fit->overflowButton()->click();
                QWidget* panel = fit->overflowPanel()->frame();
                ASSERT_TRUE(test::waitUntil([&] {
                    test::processEvents();
                    return panel->isVisible();
                })) << shown << "; the row " << content.toolbarRow()->width() << " px wide of " << least
                    << ", the overflow button " << (fit->overflowButton()->isVisible() ? "shown" : "hidden") << ", "
                    << fit->overflowed().size() << " items in the overflow";
                // The panel's shape (its shadow may fall past the screen's edge).
                auto* surface = qobject_cast<SurfaceWidget*>(panel);
                ASSERT_NE(surface, nullptr);
                const QRect onScreen = QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size())
                                           .marginsRemoved(surface->shadowMargins());
                EXPECT_TRUE(screen.contains(onScreen))
                    << shown << ": the panel stands at " << onScreen.x() << "," << onScreen.y() << " "
                    << onScreen.width() << "x" << onScreen.height() << " on " << screen.width() << "x"
                    << screen.height() << ", " << away.size() << " items in it";
                for (QWidget* item : away) {
                    if (item->isHidden() || item->sizeHint().isEmpty())
                        continue;  // (the time-shift button while there is no take to shift in)
                    EXPECT_TRUE(item->isVisible()) << item->objectName().toStdString() << ", " << shown;
                    EXPECT_GE(item->width(), item->minimumSizeHint().width()) << item->objectName().toStdString();
                    EXPECT_TRUE(panel->rect().contains(QRect(item->mapTo(panel, QPoint(0, 0)), item->size())))
                        << item->objectName().toStdString() << " outside the overflow panel, " << shown;
                }
                fit->overflowPanel()->close();
                test::processEvents();
            }
            QList<QWidget*> controls;
            if (recording)
                controls = {group->addNoteButton(), group->stopControl(), group->elapsedLabel()};
            else
                controls = {group->recordButton()};
            for (QWidget* control : controls) {
                ASSERT_TRUE(control->isVisibleTo(app.window.get())) << shown;
                EXPECT_GE(control->width(), control->sizeHint().width())
                    << control->objectName().toStdString() << " squeezed, " << shown;
            }
            // Every item of the row has at least its least width, inside the row.
            QHBoxLayout* row = content.toolbarLayout();
            for (int i = 0; i < row->count(); ++i) {
                QWidget* item = row->itemAt(i)->widget();
                if (!item || !item->isVisibleTo(app.window.get()))
                    continue;
                EXPECT_GE(item->width(), row->itemAt(i)->minimumSize().width())
                    << item->objectName().toStdString() << " squeezed, " << shown;
                EXPECT_LE(item->geometry().right(), content.toolbarRow()->width()) << item->objectName().toStdString();
            }
            if (recording && session == SessionType::show && onX && badge != Badge::none) {
                // A click on Stop in a show (the person did not hold it):
                // the take goes on, and the control says how it stops.
                StopControl* stop = group->stopControl();
                QToolTip::hideText();
                // (xdotool counts the display's pixels.)
                const QPoint at = stop->mapTo(app.window.get(), stop->rect().center()) * app.window->devicePixelRatio();
                ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                            {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                             QString::number(app.window->winId()), QString::number(at.x()),
                                             QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}),
                          0);
                EXPECT_TRUE(test::waitUntil([&] {
                    test::processEvents();
                    return QToolTip::isVisible() && QToolTip::text().contains(StopControl::holdHint());
                }, std::chrono::seconds(30))) << "a click on Stop said nothing, " << shown << "; tip: "
                                              << QToolTip::text().toStdString();
                EXPECT_FALSE(state.requestStop()) << shown;
                EXPECT_TRUE(state.isRecording()) << shown;
                QToolTip::hideText();
            }
            if (recording) {
                // The stop control's words fit the width it was given.
                StopControl* stop = group->stopControl();
                EXPECT_EQ(stop->model().holdToStop(), session == SessionType::show) << shown;
                EXPECT_GE(stop->textRect().width(), QFontMetrics(StopControl::textFont()).horizontalAdvance(stop->model().title()))
                    << stop->model().title().toStdString() << " cut, " << shown;
            }
        }
    }
    }
    }
    state.setRecording(false);
}

TEST(ToolbarFit, RecordNoteAndStopKeepTheirRoomAtTheLeastWidthWithEveryBadge)
{
    expectEveryControlWhole();
}

constexpr const char* kOnDisplay = "CORVALLET_TOOLBAR_FIT_ON_X11";

// The same on a desktop's display, the main window framed by a window
// manager, with the fonts a person sees there: full HD, a laptop's, and full
// HD scaled to 200 % (960 x 540 of room, where items leave for the overflow)
// and a laptop's scaled to 200 % (683 x 384).
TEST(ToolbarFitX11, RecordNoteAndStopKeepTheirRoomUnderAWindowManager)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectEveryControlWhole();
        return;
    }
    test::expectPassOnScaledDisplays(QStringLiteral("ToolbarFitX11.*"), kOnDisplay,
                                     {{QSize(1920, 1080), "1"}, {QSize(1366, 768), "1"}, {QSize(1920, 1080), "2"},
                                      {QSize(1366, 768), "2"}});
}

}  // namespace

}  // namespace ToolbarFitTest_cpp
