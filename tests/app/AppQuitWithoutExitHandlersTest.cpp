// The end of a process that quits while a picture encoder is still open (an
// export's, a take's still finishing on a folder that does not answer): it
// ends without its exit handlers, so what they would have done at the
// application object's end is done before. The crash guard's watchdog is
// ended (a quit is never relaunched) and its record lands: removed after a
// clean stop, so the next launch sees no crash; marked unfinished when a
// take was left unfinished, so the next launch recovers it.

#include "appstate/CrashRecoveryManager.h"
#include "foundation/LeftBehindWork.h"
#include "recorder/TakeWriterConfiguration.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace AppQuitWithoutExitHandlersTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kCaseVariable = "CORVALLET_QUIT_WITHOUT_HANDLERS";
const QString kSentinelName = QStringLiteral("recording-in-progress.json");

QString relaunchMarker(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("relaunched"));
}

bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // A zombie left to the init process counts as gone.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return !status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ");
}

}  // namespace

// The child: a guard armed for a take (its watchdog running, set to touch a
// file instead of relaunching), a take's HEVC writer left open, then the
// take stopped cleanly ("stop") or left unfinished at the quit ("unfinished"),
// and the test program's main ends the process at once.
TEST(AppQuitWithoutExitHandlersChild, DISABLED_EndsWithAnEncoderOpenAfterTheGuardsLastStep)
{
    const QStringList given = qEnvironmentVariable(kCaseVariable).split(QLatin1Char('|'));
    ASSERT_EQ(given.size(), 2) << "runs only as the child of AppQuitWithoutExitHandlers";
    const QString& kind = given[0];
    const QString& folder = given[1];
    CrashRecoveryManager::Environment environment;
    environment.folder = folder;
    environment.relaunchProgram = QStringLiteral("/usr/bin/touch");
    environment.relaunchArguments = {relaunchMarker(folder)};
    // Never destroyed, as the application's own guard is not.
    auto* guard = new CrashRecoveryManager(environment);
    guard->arm(std::nullopt, false);
    guard->waitForDisk();
    ASSERT_GT(guard->watchdogPid(), 0);
    std::printf("watchdog=%lld\n", static_cast<long long>(guard->watchdogPid()));
    std::fflush(stdout);

    TakeWriterConfiguration::Request request;
    request.path = QDir(folder).filePath(QStringLiteral("take.mp4"));
    request.width = 320;
    request.height = 180;
    request.codec = VideoCodec::hevc;
    request.bitrateMbps = 2;
    request.timeScale = 600;
    Expected<TakeWriterConfiguration::Writer> made = TakeWriterConfiguration::makeWriter(request);
    ASSERT_TRUE(made) << made.error().message.toStdString();
    // Left open as the process ends.
    (void)made->writer.release();

    if (kind == QLatin1String("stop"))
        guard->disarm();
    else
        guard->leaveForNextLaunch(QStringLiteral("take.mp4 not finished at the quit"));
    // Ended at once, as the application's main ends once its teardown is
    // over (ProcessEnd).
    LeftBehindWork::endProcessIfStillRunning(0);
    ADD_FAILURE() << "the process went on with its encoder open";
}

struct EndCase {
    const char* name;
    const char* kind;
    bool unfinished;
};

class AppQuitWithoutExitHandlers : public ::testing::TestWithParam<EndCase> {};

TEST_P(AppQuitWithoutExitHandlers, TheWatchdogEndsAndTheGuardsRecordLandsBeforeTheEnd)
{
    // Several ends: each races the guard's queues against the end.
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const QString folder = test::makeTempDir(QStringLiteral("quitnohandlers"));
        const test::TestProgramRun child = test::rerunTestProgram(
            QStringLiteral("AppQuitWithoutExitHandlersChild.DISABLED_EndsWithAnEncoderOpenAfterTheGuardsLastStep"),
            QString::fromLatin1(kCaseVariable), QString::fromLatin1(GetParam().kind) + QLatin1Char('|') + folder,
            std::chrono::minutes(2));
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(child.ended) << child.output.toStdString();
        EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        ASSERT_TRUE(child.output.contains(QStringLiteral("Ending the process without its exit handlers")))
            << "the child did not end with its encoder open:\n"
            << child.output.toStdString();
        const qsizetype at = child.output.indexOf(QStringLiteral("watchdog="));
        ASSERT_GE(at, 0) << child.output.toStdString();
        const qint64 watchdog = child.output.mid(at + 9).section(QLatin1Char('\n'), 0, 0).toLongLong();
        ASSERT_GT(watchdog, 0) << child.output.toStdString();
        // The watchdog ends either way: ended by the quit, or by starting
        // its relaunch (which then touches the marker).
        ASSERT_TRUE(test::waitUntil([watchdog] { return processGone(watchdog); }, std::chrono::seconds(60)))
            << "the watchdog " << watchdog << " is still running";
        EXPECT_FALSE(QFileInfo::exists(relaunchMarker(folder))) << "a quit was relaunched\n" << child.output.toStdString();

        // What the next launch reads.
        CrashRecoveryManager::Environment environment;
        environment.folder = folder;
        environment.relaunchProgram = QStringLiteral("/bin/true");
        CrashRecoveryManager next(environment);
        const std::optional<CrashRecoveryManager::Recovery> recovery = next.detectPreviousCrash();
        if (GetParam().unfinished) {
            ASSERT_TRUE(recovery.has_value()) << "the unfinished take is not offered\n" << child.output.toStdString();
            EXPECT_TRUE(recovery->unfinishedAtQuit);
            EXPECT_FALSE(recovery->shouldAutoRearm);
        } else {
            EXPECT_FALSE(recovery.has_value()) << "a clean quit reads as a crash\n" << child.output.toStdString();
            EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(kSentinelName)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, AppQuitWithoutExitHandlers,
                         ::testing::Values(EndCase{"CleanStop", "stop", false},
                                           EndCase{"TakeLeftUnfinished", "unfinished", true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace AppQuitWithoutExitHandlersTest_cpp
