// A real Test Pattern take killed with SIGKILL while the machine is loaded on
// purpose (two busy processes per core by default), as an operator's machine
// may be when the application dies. A child process (this program again) runs
// the whole application (WiredApp: the Test Pattern at its full size, the
// JACK dummy server's input, the recording settings as they come) and starts
// a take by a record request; it reports the take's file, the take time at
// host instants (CLOCK_MONOTONIC) and each fragment the writer reports
// written. The parent kills it after `seconds` of take time, ends the load
// and reads the movie the child left (ffprobe, every picture's time):
//
//   frames kept of frames expected (the Test Pattern's rate up to the kill),
//   gaps over 50 ms between pictures kept, and the seconds of picture lost
//   at the kill (the take time at the kill past the movie's last picture),
//   beside what the writer had reported written when the kill came.
//
//   bench_app_killed_take [seconds=30] [busy per core=2] [runs=1]
//
// The machine may be shared: the figures hold for the load it had.
#include "app/managers/AppManagers.h"
#include "app/WiredApp.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "recorder/RecordingManager.h"
#include "support/BusyLoad.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "video/CameraManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace corvallet;

namespace {

constexpr auto kChildArgument = "--killed-take-child";

// The child: the application records until it is killed.
int runChild(const QString& folder)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    if (!test::waitUntil([&] { return m.audioSetup().hasRestoredSettings(); })
        || !test::waitUntil([&] { return camera.selectedCamera() != nullptr; })) {
        std::fprintf(stderr, "the audio setup or the camera did not come up\n");
        return 1;
    }
    if (!m.audioSetup().inputDevices().isEmpty()) {
        const AudioDevice programme = m.audioSetup().inputDevices().first();
        m.audioSetup().setPgmDevice(programme);
        if (const CaptureDeviceRef input = camera.audioCaptureDevice(programme.uid))
            camera.setPgmAudio(CameraManager::PGMAudio{input, programme.uid});
    }
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    if (!test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the Test Pattern did not start\n");
        return 1;
    }
    RecordingManager& recorder = m.recordingManager();
    QObject::connect(&recorder, &RecordingManager::fragmentWritten, [](double seconds, qint64) {
        test::reportKilledTake("written", QString::number(seconds, 'g', 17));
    });
    AppState& state = m.appState();
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setRequestRecord(true);
    if (!test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 0.5; },
                         std::chrono::seconds(120))) {
        std::fprintf(stderr, "the take did not start\n");
        return 1;
    }
    test::reportKilledTake("take", recorder.outputURL());
    // The crash guard's relaunch watchdog would start this program again
    // once the kill comes: the parent ends it first.
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    const std::shared_ptr<const TakeClock> clock = recorder.takeClock();
    // The take time at host instants, twice a second, until the kill.
    for (;;) {
        const std::chrono::nanoseconds at = monotonicNow();
        if (const std::optional<double> seconds = clock->secondsAt(at))
            test::reportKilledTake("at", QString::number(at.count()) + QLatin1Char(' ') + QString::number(*seconds, 'g', 17));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    }
}


struct Run {
    bool ok = false;
    QString take;
    double fps = 25;
    double killTakeSeconds = 0;
    std::optional<double> lastWritten;
    int expected = 0;
    int kept = 0;
    int gapsOver50ms = 0;
    double longestGapMs = 0;
    double movieEnd = 0;
    double lost = 0;
    QString output;
};

Run runOnce(const QString& folder, double seconds, int perCore)
{
    Run run;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument), folder});
    if (!child.waitForStarted(30000))
        return run;
    std::optional<std::pair<qint64, double>> firstAt;
    std::unique_ptr<test::BusyLoad> load;
    QElapsedTimer waited;
    waited.start();
    std::optional<double> written;
    qint64 watchdog = 0;
    while (child.state() == QProcess::Running && waited.elapsed() < 600000) {
        if (!child.canReadLine())
            child.waitForReadyRead(100);
        for (const test::KilledTakeReport& report : test::readKilledTakeReports(child, run.output)) {
            if (report.key == QStringLiteral("take")) {
                run.take = report.value;
            } else if (report.key == QStringLiteral("watchdog")) {
                watchdog = report.value.toLongLong();
            } else if (report.key == QStringLiteral("written")) {
                written = report.value.toDouble();
            } else if (report.key == QStringLiteral("at") && !firstAt) {
                const QStringList at = report.value.split(QLatin1Char(' '));
                if (at.size() >= 2)
                    firstAt = std::make_pair(at.at(0).toLongLong(), at.at(1).toDouble());
            }
        }
        if (firstAt && !load)
            load = std::make_unique<test::BusyLoad>(perCore);
        if (firstAt) {
            const double takeNow = firstAt->second + double(monotonicNow().count() - firstAt->first) / 1e9;
            if (takeNow >= seconds)
                break;
        }
    }
    if (watchdog > 0)
        ::kill(pid_t(watchdog), SIGKILL);
    const std::chrono::nanoseconds killedAt = monotonicNow();
    child.kill();
    child.waitForFinished(30000);
    load.reset();
    run.output += QString::fromUtf8(child.readAll());
    if (!firstAt || run.take.isEmpty())
        return run;
    run.lastWritten = written;
    run.killTakeSeconds = firstAt->second + double(killedAt.count() - firstAt->first) / 1e9;
    const std::vector<double> times = test::takePictureTimes(run.take);
    if (times.empty())
        return run;
    // The Test Pattern's rate: the usual step between pictures.
    std::vector<double> steps;
    for (std::size_t i = 1; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    std::sort(steps.begin(), steps.end());
    const double frame = steps.empty() ? 0.04 : steps[steps.size() / 2];
    run.fps = 1.0 / frame;
    run.kept = int(times.size());
    run.expected = int(std::floor(run.killTakeSeconds * run.fps)) + 1;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = (times[i] - times[i - 1]) * 1e3;
        run.longestGapMs = std::max(run.longestGapMs, gap);
        if (gap > 50)
            ++run.gapsOver50ms;
    }
    // The movie's pictures start at its first one (the audio priming may
    // move every track alike).
    run.movieEnd = times.back() - times.front() + frame;
    run.lost = run.killTakeSeconds - run.movieEnd;
    run.ok = true;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && QByteArray(argv[1]) == kChildArgument) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        application.setOrganizationName(QStringLiteral("Corvallet"));
        application.setApplicationName(QStringLiteral("Corvallet"));
        return runChild(QString::fromLocal8Bit(argv[2]));
    }
    test::isolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    const int perCore = argc > 2 ? std::atoi(argv[2]) : 2;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    int failed = 0;
    {
        QCoreApplication application(argc, argv);
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
            std::fprintf(stderr, "ffprobe is needed\n");
            return 1;
        }
        std::printf("Test Pattern take killed after %.0f s of take time, %d busy processes per core from its first "
                    "second\n",
                    seconds, perCore);
        for (int i = 0; i < runs; ++i) {
            // A server of its own each run: the killed process's client would
            // hold the next one's cycles.
            test::JackDummyServer jack;
            if (!jack.isRunning())
                std::fprintf(stderr, "no JACK server (%s): the take records without sound\n", jack.failure().c_str());
            const QString folder = test::makeTempDir(QStringLiteral("killed-take-bench"));
            const Run run = runOnce(folder, seconds, perCore);
            if (!run.ok) {
                ++failed;
                std::fprintf(stderr, "run %d failed:\n%s\n", i + 1, run.output.toUtf8().constData());
                continue;
            }
            std::printf("run %d: killed at take time %.3f s; kept %d of %d frames (%.1f %%), %d gaps over 50 ms "
                        "(longest %.0f ms); the movie ends at %.3f s: %.3f s lost; last fragment reported written "
                        "%s\n",
                        i + 1, run.killTakeSeconds, run.kept, run.expected,
                        run.expected ? 100.0 * run.kept / run.expected : 0.0, run.gapsOver50ms, run.longestGapMs,
                        run.movieEnd, run.lost,
                        run.lastWritten ? qPrintable(QStringLiteral("through %1 s").arg(*run.lastWritten, 0, 'f', 3))
                                        : "none");
            std::fflush(stdout);
        }
    }
    test::removeIsolatedRoot();
    return failed == 0 ? 0 : 1;
}
