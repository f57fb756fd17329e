// The cue simulator in the running application: the Dev menu opens its
// window, a lighting cue fired there takes the consoles' road (the cue an
// Eos desk sent through liblo's oscsend and the same cue from the simulator
// are recorded alike), and closing the window leaves LTC at no signal.

#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "app/windows/AppScenes.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/cuepanels/SimulateCuesView.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/SegmentedControl.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace AppSimulateCuesTest_cpp {

using namespace corvallet;

namespace {

using test::WiredApp;

TEST(AppSimulateCues, TheDevMenuOpensTheWindowAndClosingItLeavesNoSignal)
{
    // The main window is asked for because the test reads the Dev menu from its menu bar.
    WiredApp app({}, WiredApp::Windows::mainWindow);
    AppScenes::install(app.registry);
    AppMenuBar* menus = app.delegate->commands()->menuBar();
    ASSERT_NE(menus, nullptr);
    QAction* item = menus->action(QStringLiteral("Dev"), QStringLiteral("Simulate Cues\u2026"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), KeyMap::shortcut(QStringLiteral("s"), KeyMap::Command | KeyMap::Option | KeyMap::Shift));
    // The menu's entries become a flat list in which a separator is "-", so order and grouping are
    // compared together.
    QStringList order;
    for (QAction* action : menus->menu(QStringLiteral("Dev"))->actions())
        order.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // The first five entries are compared, so entries after "Open Docs" can change without
    // touching this test.
    EXPECT_EQ(order.mid(0, 5), (QStringList{QStringLiteral("Submit Bug Report\u2026"), QStringLiteral("-"),
                                            QStringLiteral("Simulate Cues\u2026"), QStringLiteral("-"),
                                            QStringLiteral("Open Docs")}));

    item->trigger();
    auto* view = qobject_cast<SimulateCuesView*>(app.registry.window(QStringLiteral("simulate-cues")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Simulate Cues"));
    // The reads that follow have no wait: the toggle has to lock LTC before it returns, and the
    // timecode is read at its starting value, 01:00:00:00.
    view->toggleTimecode();
    NetworkTimecodeManager& timecode = app.managers->networkTimecode();
    EXPECT_EQ(timecode.ltcStatus(), LTCStatus::locked);
    EXPECT_EQ(timecode.ltcTimecode(), QStringLiteral("01:00:00:00"));
    // The timecode is still running here and nothing toggles it off, so the cleared status, text
    // and frame rate below have to come from the close itself.
    ASSERT_TRUE(app.registry.close(QStringLiteral("simulate-cues")));
    EXPECT_EQ(timecode.ltcStatus(), LTCStatus::noSignal);
    EXPECT_EQ(timecode.ltcTimecode(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(timecode.ltcFPS(), std::nullopt);
}

TEST(AppSimulateCuesPeer, ACueFromOscsendAndTheSameCueFromTheSimulatorAreRecordedAlike)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "liblo's oscsend is needed";
    int port = 0;
    {
        // This socket holds a port just long enough to learn its number. The end of the block
        // releases it, because the application has to bind the same port itself.
        test::UdpTestSocket held("0.0.0.0");
        port = held.port();
    }
    WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), port);
        },
        WiredApp::Windows::mainWindow);
    OSCManager& osc = app.managers->oscManager();
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    // A UDP datagram sent before the input listens is lost and nobody sends it again, so oscsend
    // has to wait for this.
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    // The take is begun by hand, without the recorder. Its start of 01:00:00:00, the LTC of
    // 01:00:05:00 and the timestamp of 5 agree: the desk's cue falls five seconds in.
    cues.beginTake(fresh, app.folder + QStringLiteral("/Sim_1.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:05:00"));
    state.recordingTimestamp = 5;

    QProcess oscsend;
    // The address carries cue list 3 and cue 12.5; the type tag "s" announces one string argument,
    // the label.
    oscsend.start(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(port),
                                              QStringLiteral("/eos/out/event/cue/3/12.5/fire"), QStringLiteral("s"),
                                              QStringLiteral("Warm wash")});
    // Exit code 0 says that the message was sent, not that it arrived; the wait on the live cues
    // covers the arrival.
    ASSERT_TRUE(oscsend.waitForFinished(10000) && oscsend.exitCode() == 0);
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == 1; }));

    // Later in the take, so the intake does not take it for the desk's echo.
    state.recordingTimestamp = 9;
    QWidget* window = app.registry.open(QStringLiteral("simulate-cues"));
    auto* view = qobject_cast<SimulateCuesView*>(window);
    ASSERT_NE(view, nullptr);
    // Index 2 is the Eos segment, as the log line checked below confirms. The fields then repeat
    // what the OSC message carried: cue 12.5, its label and list 3.
    view->findChild<SegmentedControl*>(QStringLiteral("console"))->setCurrentIndex(2);
    view->findChild<QLineEdit*>(QStringLiteral("cueNumber"))->setText(QStringLiteral("12.5"));
    view->findChild<QLineEdit*>(QStringLiteral("cueLabel"))->setText(QStringLiteral("Warm wash"));
    view->findChild<QLineEdit*>(QStringLiteral("sequenceText"))->setText(QStringLiteral("3"));
    view->findChild<QPushButton*>(QStringLiteral("fireCue"))->click();
    // A count of two shows that the second cue was stored beside the first, neither merged with it
    // nor dropped.
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == 2; }));
    // The stamp is whatever timecode the application shows by then.
    EXPECT_TRUE(view->log().first().endsWith(QStringLiteral("  ETC Eos cue 12.5 \"Warm wash\"")));
    state.setRecording(false);

    // The desk's cue was waited for before the simulator fired, so it comes first. Both are
    // copies, and blanking their fields leaves the manager's cues alone.
    CueEvent fromDesk = cues.liveCues().at(0);
    CueEvent fromSimulator = cues.liveCues().at(1);
    // The desk's cue is held to fixed values first; equality alone would also pass if both cues
    // were wrong in the same way.
    EXPECT_EQ(fromDesk.source, CueSource::eos);
    EXPECT_EQ(fromDesk.eosCueList, std::optional<int>(3));
    // These four fields belong to the single firing, such as its place in the take (5 against 9),
    // and are blanked. Whatever else CueEvent compares has to match.
    for (CueEvent* cue : {&fromDesk, &fromSimulator}) {
        cue->id = {};
        cue->wallClockTime = {};
        cue->videoTimestamp = 0;
        cue->ltcTimecode.clear();
    }
    EXPECT_EQ(fromSimulator, fromDesk);
}

}  // namespace

}  // namespace AppSimulateCuesTest_cpp
