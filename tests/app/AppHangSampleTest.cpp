// The hang watchdog in the running application while a take records: the
// main thread is held on purpose for at least 3 s. The watchdog's sample of
// the main thread is written and names where it is held; no thread of the
// process is stopped meanwhile (watched from a process outside it); the
// take's picture has no gap beyond the held time; and the application
// answers afterwards.

#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "appstate/MainThreadWatchdog.h"
#include "recorder/RecordingManager.h"
#include "support/JackDummyServer.h"
#include "support/StoppedThreadWatch.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace AppHangSampleTest_cpp {

using namespace corvallet;

namespace {

// Where the main thread is held: the name its sample must show. Held for
// `atLeast`, and on until `until` says so (the sample is written), so the
// sample is always taken inside the hold, however slow the machine.
[[gnu::noinline]] std::chrono::steady_clock::duration appHangSampleHoldsTheMainThread(
    std::chrono::milliseconds atLeast, const std::function<bool()>& until)
{
    const auto from = std::chrono::steady_clock::now();
    const auto cap = from + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < from + atLeast
           || (!until() && std::chrono::steady_clock::now() < cap))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    asm volatile("" ::: "memory");  // no tail call: the frame stays
    return std::chrono::steady_clock::now() - from;
}

class AppHangSampleJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        test::JackServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg and ffprobe are needed";
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        test::processEvents();
    }
};

}  // namespace

TEST_F(AppHangSampleJack, AHeldMainThreadIsSampledWithoutStoppingTheTake)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    AppState& state = m.appState();
    const QString folder = app.folder + QStringLiteral("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));

    // The application's watchdog, as AppDelegate starts it outside the test
    // programs (where it is off), with its own sampler; only its files and
    // lines go to this test.
    const QString samples = app.folder + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    std::mutex lock;
    QStringList lines;
    MainThreadWatchdog::Environment env;
    env.sampleFolder = [samples] { return samples; };
    env.warn = [&](const QString& line) {
        std::lock_guard guard(lock);
        lines.append(line);
    };
    MainThreadWatchdog watchdog(env);
    watchdog.start();
    const auto said = [&](const QString& prefix) {
        std::lock_guard guard(lock);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    };

    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 1.0; },
                                std::chrono::seconds(90)));

    test::StoppedThreadWatch watch;
    ASSERT_TRUE(watch.started());
    const auto held = appHangSampleHoldsTheMainThread(std::chrono::seconds(3), [&] {
        return said(QStringLiteral("Main thread sample saved to")) || said(QStringLiteral("sample exited"));
    });
    const test::StoppedThreadWatch::Result watched = watch.finish();
    const double heldSeconds = std::chrono::duration<double>(held).count();

    // The application answers: the watchdog sees the main thread again, and
    // the take goes on.
    ASSERT_TRUE(test::waitUntil([&] { return said(QStringLiteral("Main thread recovered after")); },
                                std::chrono::seconds(30)));
    const double resumedAt = state.recordingTimestamp;
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > resumedAt + 1.0; }, std::chrono::seconds(60)));
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(90)));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingFinalizationTasks().isEmpty(); }, std::chrono::seconds(60)));
    m.cameraManager().stopSession();

    EXPECT_GT(watched.looks, 0);
    EXPECT_EQ(watched.stoppedLooks, 0) << "threads of the application were stopped while its main thread was sampled";

    // The hang file holds the main thread alone, held where the test holds it.
    const QStringList files = QDir(samples).entryList({QStringLiteral("hang-*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    QFile file(samples + QLatin1Char('/') + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("TID %1:").arg(::getpid()))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\nTID ")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("appHangSampleHoldsTheMainThread"))) << text.toStdString();
    {
        std::lock_guard guard(lock);
        const auto saved = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("Main thread sample saved to"));
        });
        ASSERT_NE(saved, lines.end());
        EXPECT_TRUE(saved->contains(QStringLiteral("appHangSampleHoldsTheMainThread"))) << saved->toStdString();
    }

    // The take's picture: no gap beyond the time the main thread was held.
    const QStringList takes = QDir(folder).entryList({QStringLiteral("*.mp4"), QStringLiteral("*.mov")}, QDir::Files);
    ASSERT_EQ(takes.size(), 1);
    const std::vector<double> times = test::takePictureTimes(folder + QLatin1Char('/') + takes.first());
    ASSERT_GE(times.size(), 25u);
    double longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        longest = std::max(longest, times[i] - times[i - 1]);
    EXPECT_LT(longest, heldSeconds) << "longest gap " << longest << " s, main thread held " << heldSeconds << " s";
}

}  // namespace AppHangSampleTest_cpp
