// The application told to end (SIGTERM, SIGINT) during a take with cues: a
// child process (this test program again, filtered to its child case) runs
// the whole application with the quit flow its main installs, records, logs
// two cues, changes a setting and sends itself the signal; once the quit
// flow has stopped and finished the take, it ends as the application's main
// ends (the teardown, then ProcessEnd). What a person gets is read back:
// the movie whole with both cues in it, the setting saved, no crash left for
// the next launch and no relaunch by the crash guard's watchdog.

#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/quit/ProcessEnd.h"
#include "app/quit/QuitController.h"
#include "app/windows/AppWindows.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace AppQuitDuringTakeTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kSignalVariable = "CORVALLET_QUIT_TAKE_SIGNAL";
const QString kMarkerKey = QStringLiteral("corvallet.test.changedBeforeTheQuit");

void fireCue(const test::UdpTestSocket& console, int cuePort, const CueManager& cues, int number)
{
    console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(number),
                                                  {QStringLiteral("Scene %1").arg(number)}),
                   std::uint16_t(cuePort));
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == number; }, std::chrono::seconds(30))) << number;
}

// The watchdog loop's own text, in its command line until it starts a relaunch.
bool watchdogLoopRunning(qint64 pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains("pid=$1");
}

}  // namespace

TEST(AppQuitDuringTakeChild, DISABLED_RecordsWithCuesUntilTold)
{
    const QString signalName = qEnvironmentVariable(kSignalVariable);
    ASSERT_FALSE(signalName.isEmpty()) << "runs only as the child of AppQuitDuringTakeJack";
    int cuePort = 0;
    {
        const test::UdpTestSocket held("0.0.0.0");
        cuePort = held.port();
    }
    auto app = std::make_unique<test::WiredApp>(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::shownMainWindow);
    QuitController quit;
    quit.installSignalHandlers();
    app->delegate->installQuitFlow(quit);
    app->delegate->finishLaunching();
    AppManagers& m = *app->managers;
    test::reportKilledTake("defaults", app->folder + QStringLiteral("/defaults.json"));
    CueManager& cues = m.cueManager();
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    AppState& state = m.appState();
    state.setRecordingFolder(QUrl::fromLocalFile(test::makeTempDir(QStringLiteral("quit-take"))));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 1.0; },
                                std::chrono::seconds(90)));
    test::reportKilledTake("take", m.recordingManager().outputURL());
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    ASSERT_TRUE(test::waitUntil([&] { return guard.isArmed() && guard.watchdogPid() > 0; }, std::chrono::seconds(30)));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("sentinel", guard.sentinelPath());
    const test::UdpTestSocket console;
    ASSERT_NO_FATAL_FAILURE(fireCue(console, cuePort, cues, 1));
    ASSERT_NO_FATAL_FAILURE(fireCue(console, cuePort, cues, 2));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(60)));
    // Changed just before the signal, left to the quit to save.
    app->defaults.set(kMarkerKey, true);
    ::kill(::getpid(), signalName == QLatin1String("INT") ? SIGINT : SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return quit.isQuitting(); }, std::chrono::minutes(3)));
    // What the application's main does once its event loop has ended.
    app->delegate->willTerminateWork();
    closeAppWindows(app->registry);
    m.log().info(QStringLiteral("app"), QStringLiteral("Quit"));
    app->window.reset();
    app->delegate.reset();
    app->managers.reset();
    test::reportKilledTake("ended", QStringLiteral("1"));
    std::fflush(stdout);
    ProcessEnd::finish(app->log, app->defaults, 0);
    // The test program's main then ends the process as the application's does.
}

struct SignalCase {
    const char* name;
    const char* signal;
};

class AppQuitDuringTakeJack : public test::JackServerSuite, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(AppQuitDuringTakeJack, TheTakeIsWholeTheSettingSavedAndNothingLeftForTheNextLaunch)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSignalVariable), QString::fromLatin1(GetParam().signal));
    // The child's folders stay for this test to read.
    environment.insert(QStringLiteral("CORVALLET_KEEP_TEST_FILES"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AppQuitDuringTakeChild.DISABLED_RecordsWithCuesUntilTold")});
    ASSERT_TRUE(child.waitForStarted(30000));
    const bool ended = child.waitForFinished(int(std::chrono::milliseconds(std::chrono::minutes(4)).count()));
    QString output;
    QHash<QString, QString> said;
    for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, output))
        said.insert(line.key, line.value);
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(said.contains(QStringLiteral("ended"))) << output.toStdString();
    std::printf("%s: the process ended %s\n", GetParam().name,
                output.contains(QStringLiteral("Ending the process without its exit handlers"))
                    ? "without its exit handlers"
                    : "with its exit handlers");

    // The crash guard's watchdog ends without starting a relaunch.
    const qint64 watchdog = said.value(QStringLiteral("watchdog")).toLongLong();
    ASSERT_GT(watchdog, 0) << output.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !watchdogLoopRunning(watchdog); }, std::chrono::seconds(60)));
    const bool relaunched = QFileInfo::exists(QStringLiteral("/proc/%1").arg(watchdog)) && ::kill(pid_t(watchdog), 0) == 0;
    if (relaunched)
        ::kill(pid_t(watchdog), SIGKILL);
    EXPECT_FALSE(relaunched) << "the quit was relaunched\n" << output.toStdString();
    // No crash for the next launch to see.
    EXPECT_FALSE(QFileInfo::exists(said.value(QStringLiteral("sentinel")))) << output.toStdString();

    // The setting changed just before the signal is saved.
    QFile defaults(said.value(QStringLiteral("defaults")));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_TRUE(defaults.readAll().contains(kMarkerKey.toUtf8())) << "the last setting was not saved";

    // The movie is whole, and holds both cues.
    const QString take = said.value(QStringLiteral("take"));
    EXPECT_EQ(test::takeDecodeErrors(take), QString()) << take.toStdString();
    const std::vector<double> pictures = test::takePictureTimes(take);
    ASSERT_FALSE(pictures.empty()) << take.toStdString();
    EXPECT_GT(pictures.back(), 3.0);
    const auto latest = AppendedCueMetadata().latestVersion(take);
    ASSERT_TRUE(latest && *latest) << take.toStdString();
    EXPECT_EQ((*latest)->cues.size(), 2);

}

INSTANTIATE_TEST_SUITE_P(Signals, AppQuitDuringTakeJack,
                         ::testing::Values(SignalCase{"SIGTERM", "TERM"}, SignalCase{"SIGINT", "INT"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace AppQuitDuringTakeTest_cpp
