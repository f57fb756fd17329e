// The application-wide handlers the running application installs: the
// playback keys, the project autosave, and the launch and quit handlers.
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppPlaybackCommands.h"
#include "app/live/AppSectionExports.h"
#include "app/quit/AppServiceHandlers.h"
#include "app/managers/AppSettingsKeys.h"
#include "app/live/PlaybackKeyMonitor.h"
#include "app/links/ProjectAutosave.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"

#include <QFile>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/QTest>

namespace AppCommandHandlersTest_cpp {

using namespace corvallet;

namespace {

// How often a message stands in the log, once its entries have reached the
// main thread.
qsizetype logCount(AppLogManager& log, const QString& text)
{
    // The result of the wait is ignored on purpose: when the text never appears, the wait runs out
    // and the count below is 0. Flushing inside the condition brings in entries written during the
    // wait.
    test::waitUntil([&] {
        log.flush();
        return log.recentEntriesText(200, 200000).contains(text);
    });
    // The wait ends at the first match, so one more round of events lets a repeated entry arrive
    // before counting. Without it a double log could pass as 1.
    test::processEvents();
    // This counts occurrences of the text, not log lines, and only within the recent entries
    // fetched here.
    return log.recentEntriesText(200, 200000).count(text);
}

// A window with a text field and a button, active, as the playback screen.
struct PlaybackKeysWindow {
    QWidget window;
    QLineEdit* edit = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Play"));

    PlaybackKeysWindow()
    {
        // The layout belongs to the window, so adding the two widgets makes the window their
        // parent, and it deletes them when it goes.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(button);
        window.resize(300, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus goes to the button because a focused text field would take the keys as typing.
        // Tests about typing move the focus themselves.
        button->setFocus();
        test::processEvents();
    }
};

// A running application whose playback transport is replaced by one that writes each command into
// `calls`. Key tests compare that list, so both the commands and their order count. The hooks
// capture `this`, so an instance must stay where it was built.
struct KeysApp {
    test::WiredApp app{nullptr, test::WiredApp::Windows::mainWindow};
    QStringList calls;
    bool playing = false;

    KeysApp()
    {
        PlaybackTransport transport;
        // The flag is flipped by playFromHere and pause below, so a second Space finds the state
        // that the first one left.
        transport.isPlaying = [this] { return playing; };
        transport.playFromHere = [this] {
            calls.append(QStringLiteral("play"));
            playing = true;
        };
        transport.pause = [this] {
            calls.append(QStringLiteral("pause"));
            playing = false;
        };
        // Whole numbers print without decimals, so a rate of 0 is recorded as "shuttle 0" and a
        // skip of -5 as "skip -5".
        transport.setShuttleRate = [this](float rate) { calls.append(QStringLiteral("shuttle ") + QString::number(rate)); };
        transport.skip = [this](double s) { calls.append(QStringLiteral("skip ") + QString::number(s)); };
        // The cue list passed in is ignored: these tests check which command a key reaches, not
        // which cue it lands on.
        transport.jumpToPreviousCue = [this](const QList<CueEvent>&) { calls.append(QStringLiteral("previous cue")); };
        transport.jumpToNextCue = [this](const QList<CueEvent>&) { calls.append(QStringLiteral("next cue")); };
        transport.stepFrames = [this](int n) { calls.append(QStringLiteral("step ") + QString::number(n)); };
        transport.stopLoop = [this] { calls.append(QStringLiteral("stop loop")); };
        app.delegate->commands()->playbackCommands().setTransport(transport);
    }
    // An ASSERT leaves only the function it stands in, so a failed switch is reported here but the
    // calling test still goes on.
    void playback()
    {
        app.managers->appState().switchMode(AppMode::playback);
        ASSERT_EQ(app.managers->appState().modeState(), AppMode::playback);
    }
};

// One key press and what it must cause. Several expected calls are joined with '|' in the order
// they are made.
struct PlaybackKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* call;  // empty: passed on
};

// Each row of the table runs as a test of its own with a new KeysApp, so no playing state or
// recorded call carries over.
class PlaybackKeys : public ::testing::TestWithParam<PlaybackKey> {};

}  // namespace

TEST_P(PlaybackKeys, InPlaybackModeActOnTheKey)
{
    KeysApp keys;
    PlaybackKeysWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    EXPECT_TRUE(keys.app.delegate->commands()->playbackKeys().isInstalled());
    keys.playback();
    // The key is sent to the native window handle, not to a widget, so Qt delivers it through the
    // window to whatever has focus, as with a real key press.
    QTest::keyClick(w.window.windowHandle(), GetParam().key, GetParam().modifiers);
    const QString expected = QString::fromLatin1(GetParam().call);
    // "shuttle 0|play" splits into two calls. Splitting an empty string would give a list with one
    // empty entry, hence the separate case for keys that are passed on.
    EXPECT_EQ(keys.calls, expected.isEmpty() ? QStringList() : expected.split(QLatin1Char('|')));
}

// X acts with and without Shift, while Right with Control and Space with Alt or Meta are left
// alone. Less and Greater come with Shift, as they are typed on a US keyboard. Q stands for a key
// without a playback command. Space gives "play" because each row starts with playback stopped.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaybackKeys,
    ::testing::Values(PlaybackKey{Qt::Key_Space, Qt::NoModifier, "shuttle 0|play"},
                      PlaybackKey{Qt::Key_Right, Qt::NoModifier, "skip 5"},
                      PlaybackKey{Qt::Key_Left, Qt::NoModifier, "skip -5"},
                      PlaybackKey{Qt::Key_Less, Qt::ShiftModifier, "previous cue"},
                      PlaybackKey{Qt::Key_Greater, Qt::ShiftModifier, "next cue"},
                      PlaybackKey{Qt::Key_Comma, Qt::NoModifier, "step -1"},
                      PlaybackKey{Qt::Key_Period, Qt::NoModifier, "step 1"},
                      PlaybackKey{Qt::Key_X, Qt::NoModifier, "stop loop"},
                      PlaybackKey{Qt::Key_X, Qt::ShiftModifier, "stop loop"},
                      PlaybackKey{Qt::Key_Right, Qt::ControlModifier, ""},
                      PlaybackKey{Qt::Key_Space, Qt::AltModifier, ""},
                      PlaybackKey{Qt::Key_Space, Qt::MetaModifier, ""},
                      PlaybackKey{Qt::Key_Q, Qt::NoModifier, ""}));

TEST(PlaybackKeyMonitor, SpaceTogglesAfterStoppingTheShuttle)
{
    KeysApp keys;
    PlaybackKeysWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    keys.playback();
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Space);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Space);
    // Each press first sets the shuttle rate to 0 and then looks at isPlaying: false at the first
    // press gives play, true at the second gives pause.
    EXPECT_EQ(keys.calls, (QStringList{"shuttle 0", "play", "shuttle 0", "pause"}));
}

TEST(PlaybackKeyMonitor, KeysPassOnOutsidePlaybackAndIntoTextFields)
{
    KeysApp keys;
    PlaybackKeysWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // Live mode: the window gets every key.
    w.edit->setFocus();
    // X is a playback key, so its arrival in the field shows that the mode decides, not the key.
    QTest::keyClick(w.window.windowHandle(), Qt::Key_X);
    EXPECT_EQ(w.edit->text(), QStringLiteral("x"));
    keys.playback();
    // Playback, typing: the text field gets the keys.
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Space);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_X);
    // The "x" typed in live mode is still there; Space and X added in playback make "x x". The
    // empty call list shows that neither key acted as well as typing.
    EXPECT_EQ(w.edit->text(), QStringLiteral("x x"));
    EXPECT_TRUE(keys.calls.isEmpty());
    // A read-only field does not take text: the keys act.
    w.edit->setReadOnly(true);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_X);
    // Exactly one call in total: only this last press reached the transport.
    EXPECT_EQ(keys.calls, (QStringList{"stop loop"}));
}

TEST(PlaybackKeyMonitor, KeysPassOnWhileAModalWindowIsUp)
{
    KeysApp keys;
    PlaybackKeysWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    keys.playback();
    // The dialog is declared after the window that is its parent, so it is destroyed first and the
    // parent never deletes an object on the stack.
    QDialog sheet(&w.window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // The dialog has a window handle only once it has been shown, so the key can be sent only
    // after the steps above.
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(keys.calls.isEmpty());
    sheet.close();
}

// ---- Autosave ----

namespace {

// The autosave alone, without an application, on a clock moved by hand. Members are built in the
// order they are declared: the folder comes first because the defaults and the log live in it, and
// the autosave last because it refers to the others.
struct AutosaveRig {
    QString folder = test::makeTempDir(QStringLiteral("autosave"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    AppLogManager log{folder + QStringLiteral("/Logs")};
    ManualScheduler scheduler;
    ProjectManager project{defaults, secrets};
    int saves = 0;
    bool answer = true;
    // Stands in for the real save: it counts the request and answers at once, so a tick has its
    // result before it returns. It leaves the project dirty, so in the interval tests only the
    // clock holds back the next save.
    ProjectAutosave autosave{project, defaults, scheduler, log, [this](std::function<void(bool)> done) {
                                 ++saves;
                                 done(answer);
                             }};

    // Sets up all that a save needs: the switch on, a project file and unsaved changes. Without an
    // interval the setting stays absent, which is how the default gets tested.
    AutosaveRig(std::optional<qint64> interval = std::nullopt)
    {
        defaults.set(QString::fromLatin1(AppSettingsKeys::projectAutosaveEnabled), true);
        if (interval)
            defaults.set(QString::fromLatin1(AppSettingsKeys::projectAutosaveIntervalSeconds), *interval);
        project.setProjectURL(QUrl::fromLocalFile(folder + QStringLiteral("/Show.qvshow")));
        project.setIsDirty(true);
    }
    // Moves the clock on from where it stands and ticks once. Calls add up: after(5) and then
    // after(115) end 120 s after the start.
    void after(int seconds)
    {
        scheduler.manualClock().advance(std::chrono::seconds(seconds));
        autosave.tick();
    }
};

// A setting with the two moments around its limit, both counted from the first save. No value
// means that the setting is absent.
struct AutosaveInterval {
    std::optional<qint64> setting;
    int tooSoon;   // seconds after the first save: no second save yet
    int onTime;    // seconds after the first save: the second save
};

class ProjectAutosaveInterval : public ::testing::TestWithParam<AutosaveInterval> {};

}  // namespace

TEST_P(ProjectAutosaveInterval, SavesAtMostOncePerInterval)
{
    AutosaveRig rig(GetParam().setting);
    rig.autosave.tick();  // the first tick after launch saves at once
    EXPECT_EQ(rig.saves, 1);
    // For the 300 s row the ticks come at 0, 299 and 300: the first saves, the second must not,
    // and the last step of 300 - 299 = 1 s brings the second save.
    rig.after(GetParam().tooSoon);
    EXPECT_EQ(rig.saves, 1);
    rig.after(GetParam().onTime - GetParam().tooSoon);
    EXPECT_EQ(rig.saves, 2);
}

// 30, 0 and -5 all behave as 60, so 60 s is the shortest interval; 61 is used as it stands. An
// absent setting behaves as 300.
INSTANTIATE_TEST_SUITE_P(Table, ProjectAutosaveInterval,
                         ::testing::Values(AutosaveInterval{30, 59, 60}, AutosaveInterval{0, 59, 60},
                                           AutosaveInterval{-5, 59, 60}, AutosaveInterval{60, 59, 60},
                                           AutosaveInterval{61, 60, 61}, AutosaveInterval{std::nullopt, 299, 300},
                                           AutosaveInterval{300, 299, 300}));

TEST(ProjectAutosave, OnlyAChangedProjectWithAFileWhileSwitchedOn)
{
    // No save has happened yet in this test, so a first tick would save at once if nothing else
    // stood in the way. Each step therefore blocks on one condition alone: the switch, then the
    // unchanged project, then the missing file.
    AutosaveRig rig;
    rig.defaults.set(QString::fromLatin1(AppSettingsKeys::projectAutosaveEnabled), false);
    rig.autosave.tick();
    EXPECT_EQ(rig.saves, 0);
    rig.defaults.set(QString::fromLatin1(AppSettingsKeys::projectAutosaveEnabled), true);
    rig.project.setIsDirty(false);
    rig.autosave.tick();
    EXPECT_EQ(rig.saves, 0);
    rig.project.setIsDirty(true);
    rig.project.setProjectURL(std::nullopt);
    // An hour is longer than any interval in question, so only the missing file can hold the save
    // back.
    rig.after(3600);
    EXPECT_EQ(rig.saves, 0);
}

TEST(ProjectAutosave, FailedSaveWaitsAWholeIntervalAndIsNotLogged)
{
    AutosaveRig rig(120);
    rig.answer = false;
    rig.autosave.tick();
    // The failed attempt at 0 counts for the interval: at 5 s there is no new try, and at 5 + 115
    // = 120 s the next one is due.
    rig.after(5);
    EXPECT_EQ(rig.saves, 1);
    rig.answer = true;
    rig.after(115);
    EXPECT_EQ(rig.saves, 2);
    // Two attempts but one log entry, which belongs to the one that succeeded.
    EXPECT_EQ(logCount(rig.log, QStringLiteral("Autosaved project")), 1);
}

TEST(ProjectAutosave, RunningApplicationSavesTheChangedShow)
{
    test::WiredApp app([](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.project.autosave.enabled"), true);
    });
    ProjectManager& project = app.managers->projectManager();
    const QString path = app.folder + QStringLiteral("/Autosaved.qvshow");
    project.createProject(QUrl::fromLocalFile(path), {}, app.managers->appState());
    // The project now has a file and a change, so the application's own timer has to do the rest;
    // the test never calls tick itself. The 15 s limit leaves room for more than one tick.
    project.setIsDirty(true);
    // The 5-second tick of the running application.
    EXPECT_TRUE(test::waitUntil([&] { return !project.isDirty(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(app.logHas(QStringLiteral("Autosaved project")));
}

TEST(ProjectAutosave, AnEditMadeWhileTheAutosaveWritesIsNotLost)
{
    test::WiredApp app([](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.project.autosave.enabled"), true);
    });
    ProjectManager& project = app.managers->projectManager();
    const QString path = app.folder + QStringLiteral("/Edited.qvshow");
    project.createProject(QUrl::fromLocalFile(path), {}, app.managers->appState());
    // This edit comes before the tick and so belongs in the saved file; the company name set after
    // the tick does not.
    project.setCallerEnabled(true);
    ASSERT_TRUE(project.isDirty());
    // The running application's autosave: the first tick saves at once, on
    // the project's document queue.
    app.delegate->commands()->autosave().tick();
    // The write must still be pending here. If it had already finished, the edit below would come
    // after the save and the test would prove nothing.
    ASSERT_EQ(project.pendingDocumentWrites(), 1);
    project.setReportCompanyName(QStringLiteral("Edited While Saving"));
    project.setIsDirty(true);
    ASSERT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }));
    EXPECT_TRUE(app.logHas(QStringLiteral("Autosaved project")));
    // The file has what was asked for; the edit made meanwhile keeps the show changed.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("\"callerEnabled\""));
    EXPECT_FALSE(written.contains("Edited While Saving"));
    // The finished write must not mark the show as saved, because the later edit is not in the
    // file yet.
    EXPECT_TRUE(project.isDirty());
}

// ---- Launch and quit ----

TEST(AppServiceHandlers, UnusedAutoRearmIsClearedAndLogged)
{
    // The handler is called directly, so the test does not have to wait out the 30 s that the log
    // text mentions.
    test::WiredApp app;
    AppServiceHandlers& handlers = app.delegate->commands()->serviceHandlers();
    AppState& state = app.managers->appState();
    // Already used by a take: nothing happens.
    handlers.expireAutoRearm();
    state.setCrashRecoveryAutoArm(true);
    handlers.expireAutoRearm();
    EXPECT_FALSE(state.crashRecoveryAutoArm());
    // The count of 1 covers both calls: the first found the flag off and must not have logged.
    EXPECT_EQ(logCount(app.log, QStringLiteral("Auto re-arm not consumed within 30s, cleared")), 1);
}

TEST(AppServiceHandlers, QuitStopsTheServicesOnce)
{
    // A free port found beforehand (a stored port below 1 means the default).
    QUdpSocket probe;
    // Binding to port 0 lets the system choose a free port. It is read before the probe closes,
    // and the probe closes before the application starts, so that the cue input can bind the same
    // port.
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const qint64 port = probe.localPort();
    probe.close();
    test::WiredApp app([port](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        defaults.set(QStringLiteral("corvallet.osc.cue.port"), port);
    });
    OSCManager& osc = app.managers->oscManager();
    // The input must be listening first, or the check that quitting stopped it would pass without
    // showing anything.
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); }));
    AppServiceHandlers& handlers = app.delegate->commands()->serviceHandlers();
    handlers.stopServicesOnQuit();
    // The second call must do nothing, which the single "App terminating" entry below confirms.
    handlers.stopServicesOnQuit();
    EXPECT_FALSE(osc.isCueInputListening());
    EXPECT_EQ(logCount(app.log, QStringLiteral("App terminating")), 1);
}

TEST(AppServiceHandlers, LaunchRestartRebindsOnlyWhatIsOn)
{
    test::WiredApp app;
    OSCManager& osc = app.managers->oscManager();
    app.delegate->commands()->serviceHandlers().restartListenersAfterLaunch();
    // Handles queued events first, so that a rebind asked for by the restart would show in the
    // checks below.
    test::processEvents();
    EXPECT_FALSE(osc.isCueInputListening());
    EXPECT_FALSE(osc.isRebindPending(OSCManager::ListenerKind::cue));
    EXPECT_FALSE(osc.isRebindPending(OSCManager::ListenerKind::control));
}

// A cue input that listens keeps its socket: closing it to open it again
// would lose the cues sent in between.
TEST(AppServiceHandlers, LaunchRestartLeavesAListeningInputAlone)
{
    std::uint16_t port = 0;
    {
        // The inner block destroys the probe and so frees the port before the application is
        // built.
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        port = probe.localPort();
    }
    test::WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), int(port));
    });
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); }));
    app.delegate->commands()->serviceHandlers().restartListenersAfterLaunch();
    test::processEvents();
    EXPECT_TRUE(osc.isCueInputListening());
    EXPECT_FALSE(osc.isRebindPending(OSCManager::ListenerKind::cue));
    // Together the three checks show that the input still listens on the port it was given and
    // that no rebind is waiting.
    EXPECT_EQ(osc.boundPort(OSCManager::ListenerKind::cue), port);
}

// ---- Section export requests ----

TEST(AppSectionExports, RequestWaitsForTheClipExportSheet)
{
    test::WiredApp app;
    AppSectionExports& exports = app.delegate->commands()->sectionExports();
    QList<ExportRequest> announced;
    QObject::connect(&exports, &AppSectionExports::clipExportRequested,
                     [&](const ExportRequest& request) { announced.append(request); });
    ExportRequest first;
    first.source = QUrl::fromLocalFile(QStringLiteral("/shows/take1.mov"));
    first.range = ExportRequest::Range::between(55, 95);
    first.nameSuffix = QStringLiteral("-Act1");
    // A copy that differs only in its suffix, so the suffix tells which request was kept.
    ExportRequest second = first;
    second.nameSuffix = QStringLiteral("-Section3");
    exports.take(first);
    exports.take(second);
    EXPECT_EQ(announced.size(), 2);
    // Both requests were announced, but only one is held: the second replaced the first. Taking it
    // also empties the place, so it cannot be taken twice.
    const auto taken = exports.takePending();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->nameSuffix, QStringLiteral("-Section3"));
    EXPECT_FALSE(exports.pending().has_value());
    // The log drops the leading dash of the suffix "-Act1" and shows only the file's name, not its
    // folder.
    EXPECT_EQ(logCount(app.log, QStringLiteral("Section export requested: Act1 from 55 s to 95 s of take1.mov")), 1);
}

}  // namespace AppCommandHandlersTest_cpp
