/*
 * Drives a CameraManager through discovery, rebuilds, hanging device calls, previews, freshness
 * checks and audio delivery. CameraHarness puts the manager's timers on a ManualScheduler, so they
 * move only when a test advances it, while the session queue and the capture threads run in real
 * time. A test therefore advances the scheduler for anything timed and uses waitUntil() or
 * drainSession() for work done elsewhere. The usual order is to fill in devices and settings, call
 * make(), send requests, call fireRebuild() and then read the manager's state. What capture
 * callbacks write is guarded by a mutex or atomic.
 */
#include "video/CameraManager.h"

#include "foundation/Clock.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "platform/media/CaptureSession.h"
#include "recording/CaptureStallWatch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <cmath>

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

namespace CameraManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// These have to equal the keys the manager itself uses: the tests store a camera under them before
// it starts and read back what it remembered.
const QString kExpectedUID = QStringLiteral("corvallet.camera.expectedUID");
const QString kExpectedName = QStringLiteral("corvallet.camera.expectedName");

CaptureFormat patternFormat(int width, int height)
{
    // The range 1-60 contains 25, which is why the tests on these formats expect a rate of 25 and
    // a frame duration of 1/25.
    return CaptureFormat{width, height, QStringLiteral("rgb24"), {{1, 60}}};
}

CaptureDeviceRef pattern(const char* id, const char* name, std::vector<CaptureFormat> formats = {patternFormat(160, 120)})
{
    return CaptureDevice::testPattern(QString::fromUtf8(id), QString::fromUtf8(name), std::move(formats));
}

// A camera manager on a manual main scheduler and clock, with its own stall
// watch, settings file and device list; log lines are collected.
struct CameraHarness {
    // Declaration order matters here: the manager gets pointers to the scheduler, its clock, the
    // watch and the settings, and its log handler uses logLock and lines. They are declared before
    // it, so they are destroyed after it.
    ManualScheduler scheduler;
    CaptureStallWatch watch{&scheduler.clock()};
    QString folder = test::makeTempDir(QStringLiteral("camera"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    std::vector<CaptureDeviceRef> devices;
    CaptureDeviceRef defaultDevice;
    // Guards lines, which the log handler may fill from another thread while a test is counting.
    // Code that reads lines directly has to take it too.
    std::mutex logLock;
    std::vector<std::pair<QString, QString>> lines;  // level, message
    std::unique_ptr<CameraManager> manager;
    std::vector<QStringList> rebuilds;

    // Creates the manager and waits until its first discovery has arrived. Set devices,
    // defaultDevice and any stored settings before calling it, because they are taken over here.
    CameraManager& make()
    {
        CameraManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.hostClock = &scheduler.clock();
        options.stallWatch = &watch;
        options.log = [this](const QString& level, const QString&, const QString& message, bool) {
            std::lock_guard guard(logLock);
            lines.emplace_back(level, message);
        };
        // The list is copied into the handler, so a later refresh finds the same cameras again,
        // and changing devices after make() has no effect on the manager.
        options.discoverVideoDevices = [list = devices] { return list; };
        options.defaultVideoDevice = [d = defaultDevice] { return d; };
        manager = std::make_unique<CameraManager>(options);
        QObject::connect(manager.get(), &CameraManager::rebuildStarted, [this](const QStringList& reasons) { rebuilds.push_back(reasons); });
        // Both parts are needed when there are cameras: the full list, and a selection made from
        // it. With no devices the sizes are equal at zero and the wait ends on its first look.
        EXPECT_TRUE(test::waitUntil([&] { return manager->availableCameras().size() == devices.size() && discoveryArrived(); }));
        return *manager;
    }
    bool discoveryArrived()
    {
        // The discovery's result reaches the manager through the event loop, so events have to be
        // processed before the selection is read.
        test::processEvents();
        return devices.empty() || manager->selectedCamera();
    }
    int count(const QString& message)
    {
        std::lock_guard guard(logLock);
        // Matches the whole message at whatever level it was logged. A check for 0 therefore only
        // holds a meaning while the text is exactly the manager's own wording.
        return int(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.second == message; }));
    }
    // Everything queued on the session queue so far has run and reported back.
    void drainSession()
    {
        // Shared with the queued work, because a failed wait returns from here while the marker
        // may still be waiting to run and would then write to a dead local.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The session queue is serial, so once this marker has run, the work queued before it has
        // run as well.
        manager->runSessionWork(QStringLiteral("test marker"), [done] { *done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done->load(); }));
        // State such as isRunning() is reported back to the main thread through events; without
        // this pass a test could read the value from before the work.
        test::processEvents(10);
    }
    void fireRebuild()
    {
        // 250 ms is the quiet time the manager waits after the last request, so this makes a
        // pending rebuild due whenever that request was made.
        scheduler.advance(250ms);
        drainSession();
    }
};

// A free coroutine with pointer parameters, which are copied into its frame and so stay valid
// after the lambda that started it is gone. The result stays empty until the check is answered,
// which lets a test tell "not yet" from "false"; it must outlive the check.
QCoro::Task<void> freshCheck(CameraManager* manager, double timeout, std::optional<bool>* result)
{
    *result = co_await manager->ensureFreshVideo(timeout);
}

}  // namespace

TEST(CameraManagerTest, DiscoverySelectsTheExpectedCameraElseTheFirstAndRemembersIt)
{
    struct Row {
        const char* name;
        std::optional<QString> stored;
        const char* selected;
    };
    for (const Row& row : {Row{"first launch", std::nullopt, "cam-a"}, Row{"stored second", QStringLiteral("cam-b"), "cam-b"},
                           Row{"stored absent", QStringLiteral("cam-gone"), "cam-a"}}) {
        CameraHarness h;
        h.devices = {pattern("cam-a", "Camera A"), pattern("cam-b", "Camera B")};
        // The stored name is deliberately outdated. The last expectation in the loop shows that
        // the name of the camera found replaces it, also when the stored camera is the one
        // selected.
        if (row.stored) {
            h.defaults.set(kExpectedUID, *row.stored);
            h.defaults.set(kExpectedName, QStringLiteral("Old Name"));
        }
        CameraManager& manager = h.make();
        ASSERT_TRUE(manager.selectedCamera()) << row.name;
        EXPECT_EQ(manager.selectedCamera()->uniqueID(), QString::fromUtf8(row.selected)) << row.name;
        // In the "stored absent" row the fallback is remembered as well: cam-gone is overwritten
        // by cam-a.
        EXPECT_EQ(h.defaults.stringValue(kExpectedUID), QString::fromUtf8(row.selected)) << row.name;
        EXPECT_EQ(manager.expectedCameraName(), manager.selectedCamera()->localizedName()) << row.name;
    }
}

TEST(CameraManagerTest, ARefreshKeepsTheSelectionAndNothingIsRememberedWithoutCameras)
{
    // No devices and no default, so discovery has nothing to select, and the manager must answer
    // its questions without a camera.
    CameraHarness h;
    CameraManager& manager = h.make();
    EXPECT_FALSE(manager.selectedCamera());
    EXPECT_EQ(manager.expectedCameraName(), std::nullopt);
    EXPECT_FALSE(manager.supports4K());

    CameraHarness two;
    two.devices = {pattern("cam-a", "Camera A")};
    CameraManager& kept = two.make();
    const CaptureDeviceRef selected = kept.selectedCamera();
    kept.refreshCameras();
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return kept.availableCameras().size() == 1;
    }));
    // The same device object is expected, not merely one with an equal ID.
    EXPECT_EQ(kept.selectedCamera(), selected);
}

TEST(CameraManagerTest, RequestsWithinAQuarterSecondMakeOneRebuild)
{
    CameraHarness h;
    const CaptureDeviceRef other = pattern("cam-b", "Camera B");
    h.devices = {pattern("cam-a", "Camera A"), other};
    CameraManager& manager = h.make();
    // Each request starts the quarter second afresh. They come at 0, 200 and 400 ms, so 249 ms
    // later, at 649 ms, nothing has been rebuilt although the first request is long past 250 ms.
    // The next advance completes the wait, and the three reasons are listed in the order they
    // came.
    manager.requestRebuild(QStringLiteral("live view setup"));
    h.scheduler.advance(200ms);
    manager.selectCamera(other);
    h.scheduler.advance(200ms);
    manager.setVideoQuality(CameraManager::VideoQuality::hd1080p);
    h.scheduler.advance(249ms);
    EXPECT_TRUE(h.rebuilds.empty());
    EXPECT_TRUE(manager.isRebuildPending());
    h.fireRebuild();
    ASSERT_EQ(h.rebuilds.size(), 1u);
    EXPECT_EQ(h.rebuilds[0], (QStringList{QStringLiteral("live view setup"), QStringLiteral("camera switched"), QStringLiteral("quality changed")}));
    EXPECT_EQ(h.count(QStringLiteral("Rebuilding capture session once for 3 requests: live view setup, camera switched, quality changed")), 1);
    EXPECT_EQ(manager.selectedCamera(), other);  // the requested camera is used and remembered
    EXPECT_EQ(h.defaults.stringValue(kExpectedUID), QStringLiteral("cam-b"));

    manager.requestRebuild(QStringLiteral("PGM audio device changed"));
    h.fireRebuild();
    ASSERT_EQ(h.rebuilds.size(), 2u);
    EXPECT_EQ(h.count(QStringLiteral("Rebuilding capture session, reason: PGM audio device changed")), 1);
    EXPECT_EQ(manager.selectedCamera(), other);  // a request without a camera keeps the selection
}

TEST(CameraManagerTest, TheDefaultCameraIsShownButNotRemembered)
{
    CameraHarness h;
    h.defaultDevice = pattern("default-cam", "Default Camera");
    h.defaults.set(kExpectedUID, QStringLiteral("cam-unplugged"));
    CameraManager& manager = h.make();
    // Discovery does not fall back to the default camera. Only the rebuild does, when it needs a
    // device and none is selected.
    ASSERT_FALSE(manager.selectedCamera());
    manager.requestRebuild(QStringLiteral("live view setup"));
    h.fireRebuild();
    ASSERT_TRUE(manager.selectedCamera());
    EXPECT_EQ(manager.selectedCamera()->uniqueID(), QStringLiteral("default-cam"));
    EXPECT_EQ(manager.videoInput(), h.defaultDevice);
    EXPECT_EQ(h.defaults.stringValue(kExpectedUID), QStringLiteral("cam-unplugged"));
}

TEST(CameraManagerTest, FourKOnACameraWithout4KFallsBackTo1080pWithoutAnotherRebuild)
{
    CameraHarness h;
    h.devices = {pattern("cam-a", "Camera A", {patternFormat(1280, 720), patternFormat(1920, 1080)})};
    CameraManager& manager = h.make();
    EXPECT_FALSE(manager.supports4K());
    manager.setVideoQuality(CameraManager::VideoQuality::uhd4K);
    // The setting is accepted as asked and only corrected by the rebuild, when the camera turns
    // out to have nothing above 1080p.
    EXPECT_EQ(manager.videoQuality(), CameraManager::VideoQuality::uhd4K);
    h.fireRebuild();
    EXPECT_EQ(manager.videoQuality(), CameraManager::VideoQuality::hd1080p);
    EXPECT_EQ(manager.activeSourceSize(), QSizeF(1920, 1080));
    EXPECT_EQ(manager.currentCameraFPS(), 25.0);
    EXPECT_EQ(h.devices[0]->activeFrameDuration(), (MediaTime{1, 25}));
    // Well beyond the 250 ms wait, so a rebuild requested by the fallback itself would have
    // started by now and made the count 2.
    h.scheduler.advance(1s);
    EXPECT_EQ(h.rebuilds.size(), 1u);
    EXPECT_EQ(CameraManager::rawValue(CameraManager::VideoQuality::uhd4K), QStringLiteral("4K"));
    EXPECT_EQ(CameraManager::videoQualityFromRawValue(QStringLiteral("1080p")), CameraManager::VideoQuality::hd1080p);
}

TEST(CameraManagerTest, FlipsAreStoredReadBackAndTurnTheConnection)
{
    struct Row {
        bool horizontal;
        bool vertical;
        bool mirrored;
        int rotation;
    };
    // A vertical flip is a turn by 180 degrees plus a mirroring, because the turn also swaps left
    // and right. So the rotation follows the vertical flag alone, and mirroring is on when exactly
    // one flag is set: with both, the horizontal flip is already part of the turn.
    for (const Row& row : {Row{false, false, false, 0}, Row{true, false, true, 0}, Row{false, true, true, 180}, Row{true, true, false, 180}}) {
        CaptureVideoDataOutput output;
        CameraManager::applyFlips(output, row.horizontal, row.vertical);
        EXPECT_EQ(output.connection().mirrored, row.mirrored) << row.horizontal << row.vertical;
        EXPECT_EQ(output.connection().rotationAngle, row.rotation) << row.horizontal << row.vertical;
        // Automatic mirroring has to be off, even with no flip, or the connection could override
        // the value set by hand.
        EXPECT_FALSE(output.connection().automaticallyAdjustsVideoMirroring);
    }

    CameraHarness h;
    // Stored before make(), to show that a new manager reads its flips from the settings. The
    // horizontal one has no stored value and starts as false.
    h.defaults.set(QStringLiteral("camera.flipVertical"), true);
    CameraManager& manager = h.make();
    EXPECT_FALSE(manager.flipHorizontal());
    EXPECT_TRUE(manager.flipVertical());
    manager.setFlipHorizontal(true);
    EXPECT_EQ(h.defaults.boolValue(QStringLiteral("camera.flipHorizontal")), true);
}

TEST(CameraManagerTest, AHangingSessionCallIsNamedAfterFourSecondsWithoutBlockingTheMainThread)
{
    CameraHarness h;
    CameraManager& manager = h.make();
    std::binary_semaphore release(0);
    std::atomic<bool> entered = false;
    manager.runSessionWork(QStringLiteral("capture session start"), [&] {
        entered = true;
        release.acquire();  // the device does not answer
    });
    // The scheduler must not move before the call really occupies the queue, or the times below
    // would not describe a call that hangs.
    ASSERT_TRUE(test::waitUntil([&] { return entered.load(); }));
    h.scheduler.advance(1s);
    manager.stopSession();  // waits behind it on the serial queue

    // Calls are timed from when they are queued. The start call is now 3.9 s old, the stop call
    // 2.9 s; another 100 ms brings the first to its 4 s limit, and one more second brings the
    // second there, although it has not begun to run.
    h.scheduler.advance(2900ms);
    EXPECT_EQ(manager.deviceNotResponding(), std::nullopt);
    h.scheduler.advance(100ms);
    EXPECT_EQ(manager.deviceNotResponding(), QStringLiteral("capture session start"));
    const QString stuck = QStringLiteral("capture session start has been waiting on a device for 4 s. The audio device is not responding; the rest of the app stays usable.");
    const QString stuckStop = QStringLiteral("capture session stop has been waiting on a device for 4 s. The audio device is not responding; the rest of the app stays usable.");
    EXPECT_EQ(h.count(stuck), 1);
    EXPECT_EQ(h.count(stuckStop), 0);
    h.scheduler.advance(1s);
    EXPECT_EQ(h.count(stuckStop), 1);
    EXPECT_EQ(manager.deviceNotResponding(), QStringLiteral("capture session stop"));  // the last to reach 4 s stays shown
    // The watch orders pending calls by age, so it still names the start call, which is what
    // really blocks the queue, while the manager shows the latest one to reach the limit.
    EXPECT_EQ(h.watch.oldestPendingLabel(3), QStringLiteral("capture session start"));

    // The main thread went on meanwhile: a rebuild request is taken at once.
    manager.requestRebuild(QStringLiteral("quality changed"));
    EXPECT_TRUE(manager.isRebuildPending());

    release.release();
    // Once the semaphore is released the start call returns and the waiting stop call follows. The
    // notice clears only after both, so the answer is logged once and not once per call.
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return !manager.deviceNotResponding();
    }));
    EXPECT_EQ(h.count(QStringLiteral("Capture device answered again.")), 1);
    EXPECT_EQ(h.count(stuck), 1);
    EXPECT_EQ(h.watch.pendingCount(), 0u);
}

TEST(CameraManagerTest, ACallThatReturnsInTimeReportsNothing)
{
    CameraHarness h;
    CameraManager& manager = h.make();
    std::atomic<bool> ran = false;
    manager.runSessionWork(QStringLiteral("capture session stop"), [&] { ran = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ran.load() && h.watch.pendingCount() == 0; }));
    // Past the 4 s limit. The call has already returned, so the timer armed for it must find
    // nothing to report.
    h.scheduler.advance(5s);
    EXPECT_EQ(manager.deviceNotResponding(), std::nullopt);
    std::lock_guard guard(h.logLock);
    for (const auto& [level, message] : h.lines)
        EXPECT_NE(level, QStringLiteral("ERROR")) << message.toStdString();
}

TEST(CameraManagerTest, StartOnAFreshManagerRebuildsOnceAndDeliversTestPatternFrames)
{
    CameraHarness h;
    // The third format is larger than the 1920x1080 picture size in force, so the best choice is
    // 320x240, neither the first nor the largest in the list.
    h.devices = {pattern("tp", "Test Pattern", {patternFormat(160, 120), patternFormat(320, 240), patternFormat(2560, 1440)})};
    CameraManager& manager = h.make();
    std::mutex lock;
    std::vector<VideoSample> frames;
    std::atomic<int> aux = 0;
    manager.setOnVideoFrame([&](const VideoSample& sample) {
        std::lock_guard guard(lock);
        frames.push_back(sample);
    });
    manager.setOnVideoFrameAux([&](const VideoSample&) { ++aux; });

    manager.startSession();
    // A fresh manager has no built session to start. The request is kept and causes a rebuild,
    // with the reason "unspecified", and the session runs only after that.
    EXPECT_FALSE(manager.isRunning());
    h.fireRebuild();
    ASSERT_EQ(h.rebuilds.size(), 1u);
    EXPECT_EQ(h.rebuilds[0], QStringList{QStringLiteral("unspecified")});
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        // Five frames give at least four gaps to measure below.
        return manager.isRunning() && frames.size() >= 5;
    }));
    EXPECT_EQ(manager.activeSourceSize(), QSizeF(320, 240));
    EXPECT_EQ(manager.currentCameraFPS(), 25.0);
    EXPECT_EQ(h.count(QStringLiteral("Picked format 320x240 for Test Pattern, the largest it gives within the chosen picture size 1920x1080")), 1);
    EXPECT_GT(manager.lastVideoFrameWallTime(), 0);
    EXPECT_TRUE(manager.isVideoFresh());
    {
        std::lock_guard guard(lock);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].image->width(), 320);
            // Times stay on the 25 fps grid; a frame the pattern could not
            // make in time under load is skipped, never squeezed in.
            const double gap = double(frames[i].presentationTime.value - frames[i - 1].presentationTime.value);
            EXPECT_GE(gap, 40e6 - 1e3);
            // 25 fps means 40,000,000 ns a frame, and a gap has to be a whole multiple of it
            // within 1,000 ns. Adding 1,000 first keeps a slightly short gap from wrapping:
            // 39,999,500 gives 500 and 80,000,000 gives 1,000, both within the band from 0 to
            // 2,000.
            EXPECT_NEAR(std::fmod(gap + 1e3, 40e6), 1e3, 1e3) << gap;
        }
    }
    EXPECT_GT(aux.load(), 0);

    manager.stopSession();
    h.drainSession();
    EXPECT_FALSE(manager.isRunning());
    // The rate belongs to the running session and is cleared with it, so no stale 25 is shown for
    // a stopped camera.
    EXPECT_EQ(manager.currentCameraFPS(), std::nullopt);
}

TEST(CameraManagerTest, APreviewSessionSharesOpensHandsOverOrRefuses)
{
    CameraHarness h;
    h.devices = {pattern("tp", "Test Pattern")};
    CameraManager& manager = h.make();
    // Only the addresses of these two are used, as the identities of two preview owners. The same
    // address has to be passed to begin and end.
    int a = 0;
    int b = 0;

    // Nothing captures: the preview starts the session, and the last preview
    // to end stops it.
    EXPECT_EQ(manager.beginPreviewSession(&a), CameraManager::PreviewGrant::openedForPreview);
    EXPECT_TRUE(manager.isPreviewSession());
    // The second preview joins a session that is still waiting for its rebuild. It gets the same
    // grant, and the camera is logged as opened only once for both.
    EXPECT_EQ(manager.beginPreviewSession(&b), CameraManager::PreviewGrant::openedForPreview);
    h.fireRebuild();
    ASSERT_TRUE(test::waitUntil([&] { return manager.isRunning(); }));
    manager.endPreviewSession(&a);
    h.drainSession();
    // One owner is left, so the session must survive the first one's end.
    EXPECT_TRUE(manager.isRunning());
    manager.endPreviewSession(&b);
    h.drainSession();
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.isPreviewSession());
    EXPECT_EQ(h.count(QStringLiteral("Preview session opens Test Pattern")), 1);

    // The capture already runs: the preview shares it and never stops it.
    manager.startSession();
    // The session was built for the preview and only stopped, so starting it needs no further
    // rebuild and draining the queue is enough.
    h.drainSession();
    ASSERT_TRUE(manager.isRunning());
    EXPECT_EQ(manager.beginPreviewSession(&a), CameraManager::PreviewGrant::sharesCapture);
    EXPECT_FALSE(manager.isPreviewSession());
    manager.endPreviewSession(&a);
    h.drainSession();
    EXPECT_TRUE(manager.isRunning());

    // A start from outside takes a preview's session over.
    manager.stopSession();
    h.drainSession();
    ASSERT_FALSE(manager.isRunning());
    EXPECT_EQ(manager.beginPreviewSession(&a), CameraManager::PreviewGrant::openedForPreview);
    h.drainSession();
    // Taking over clears the preview mark while owner a is still registered. Its later end must
    // then leave the session running, or closing a preview would cut off the capture.
    manager.startSession();
    EXPECT_FALSE(manager.isPreviewSession());
    EXPECT_EQ(h.count(QStringLiteral("Preview session handed over to the capture")), 1);
    manager.endPreviewSession(&a);
    h.drainSession();
    EXPECT_TRUE(manager.isRunning());
    manager.stopSession();
    h.drainSession();

    // Refused, with the text to show: no camera, or the take's restart.
    {
        CameraHarness none;
        CameraManager& empty = none.make();
        EXPECT_EQ(empty.beginPreviewSession(&a), CameraManager::PreviewGrant::refused);
        EXPECT_EQ(empty.previewRefusal(), QStringLiteral("Choose a camera to see its picture here."));
        EXPECT_FALSE(empty.isPreviewSession());
    }
    bool restarted = false;
    // Captures nothing on purpose: the manager and the flag are parameters, whose references are
    // kept in the coroutine's frame. The task starts running as soon as it is called.
    auto take = [](CameraManager& camera, bool& done) -> QCoro::Task<void> {
        co_await camera.restartSessionForRecording();
        done = true;
    };
    QCoro::Task<void> starting = take(manager, restarted);
    // The restart may already be finished when the call returns. The refusal can only be expected
    // while it is still under way.
    if (!restarted) {
        EXPECT_EQ(manager.beginPreviewSession(&b), CameraManager::PreviewGrant::refused);
        EXPECT_EQ(manager.previewRefusal(),
                  QStringLiteral("The camera is starting for the take; its picture shows here once it runs."));
    }
    ASSERT_TRUE(test::waitUntil([&] { return restarted; }));
    EXPECT_EQ(manager.beginPreviewSession(&b), CameraManager::PreviewGrant::sharesCapture);
    // A granted request clears the earlier refusal text, so an old message is not shown beside a
    // live picture.
    EXPECT_EQ(manager.previewRefusal(), QString());
    manager.endPreviewSession(&b);
    manager.stopSession();
    h.drainSession();
}

TEST(CameraManagerTest, AStopWhileARebuildIsPendingKeepsTheSessionStopped)
{
    CameraHarness h;
    h.devices = {pattern("tp", "Test Pattern")};
    CameraManager& manager = h.make();
    manager.startSession();
    manager.stopSession();
    // The stop withdraws the wish to run but not the rebuild: the session is still built once and
    // then left stopped. The drain inside makes sure the state is read after that work.
    h.fireRebuild();
    EXPECT_EQ(h.rebuilds.size(), 1u);
    EXPECT_FALSE(manager.isRunning());
}

// A manager on the test pattern, its session started and built.
CameraManager& startOnTheTestPattern(CameraHarness& h)
{
    h.devices = {pattern("tp", "Test Pattern")};
    CameraManager& manager = h.make();
    manager.startSession();
    h.fireRebuild();
    // The harness owns the manager, so the reference is good only as long as h. No frame need have
    // arrived yet, and callers wait for isVideoFresh() themselves.
    return manager;
}

TEST(CameraManagerTest, FreshVideoCheckPassesAtOnceOrRestartsAndGivesUpAfterItsTimeout)
{
    {
        CameraHarness h;
        CameraManager& manager = startOnTheTestPattern(h);
        ASSERT_TRUE(test::waitUntil([&] { return manager.isVideoFresh(); }));
        std::optional<bool> result;
        spawnOnMain([&] { return freshCheck(&manager, 4, &result); });
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(*result);
        // Fresh video is answered without a restart; a message here would mean the check had
        // disturbed a working session.
        EXPECT_EQ(h.count(QStringLiteral("Video capture looked stale before recording; restarting session and waiting for a fresh frame.")), 0);
    }
    {
        CameraHarness h;  // no camera at all: frames never arrive
        CameraManager& manager = h.make();
        std::optional<bool> result;
        spawnOnMain([&] { return freshCheck(&manager, 4, &result); });
        // The restarted session runs even without a camera. This wait uses real time only, so none
        // of the check's four seconds is spent before the loop below.
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return manager.isRunning();
        }));  // restarted
        int looks = 0;
        // Four seconds in steps of 100 ms make 40 looks, and one either way is allowed for where
        // the check's own timer falls. The limit of 100 only ends the loop if the check never
        // answers.
        while (!result && looks < 100) {
            h.scheduler.advance(100ms);
            test::processEvents();
            ++looks;
        }
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_GE(looks, 39);
        EXPECT_LE(looks, 41);
        EXPECT_EQ(h.count(QStringLiteral("Video capture looked stale before recording; restarting session and waiting for a fresh frame.")), 1);
        EXPECT_EQ(h.count(QStringLiteral("Camera preflight failed: no fresh video frames arrived within 4.0 seconds.")), 1);
    }
    {
        // The session queue held by a call that does not return (a device's
        // open, a sound server's listing): the restart waits behind it, and
        // the check is answered at its bound from its own start, naming that
        // call. A second check a second later joins the same restart with a
        // bound of its own, and is answered by the picture once the call
        // returns and the restart runs.
        CameraHarness h;
        CameraManager& manager = startOnTheTestPattern(h);
        ASSERT_TRUE(test::waitUntil([&] { return manager.isVideoFresh(); }));
        // Stopping makes the video stale, so the checks below have to ask for a restart and cannot
        // pass at once.
        manager.stopSession();
        h.drainSession();
        ASSERT_FALSE(manager.isVideoFresh());
        // Room for two releases, since the normal path releases once by hand and the scope guard
        // once more. It is shared because the held work may still use it when this block is left.
        auto release = std::make_shared<std::counting_semaphore<2>>(0);
        auto held = std::make_shared<std::atomic<bool>>(false);
        // Lets the held call go on an early exit too. Declared after the harness, it runs before
        // the harness is destroyed, whose queue would otherwise still be blocked.
        const auto unheld = qScopeGuard([release] { release->release(); });
        manager.runSessionWork(QStringLiteral("a device open that hangs"), [release, held] {
            *held = true;
            release->acquire();
        });
        ASSERT_TRUE(test::waitUntil([&] { return held->load(); }));
        std::optional<bool> first;
        std::optional<bool> second;
        spawnOnMain([&] { return freshCheck(&manager, 4, &first); });
        int looks = 0;
        while (!first && looks < 100) {
            // Ten steps after the first check, so one second later. The first is due at about 4 s
            // and this one at about 5 s, which is why it must still be open when the loop ends.
            if (looks == 10)
                spawnOnMain([&] { return freshCheck(&manager, 4, &second); });
            h.scheduler.advance(100ms);
            test::processEvents();
            ++looks;
        }
        ASSERT_TRUE(first) << "Record's check waited on the held session queue past its bound";
        EXPECT_FALSE(*first);
        EXPECT_GE(looks, 39);
        EXPECT_LE(looks, 41);
        EXPECT_EQ(h.count(QStringLiteral("Camera preflight failed: the capture session did not restart within 4.0 seconds "
                                         "(its queue is waiting on a device open that hangs); the restart goes on and the "
                                         "camera's picture shows once it runs.")),
                  1);
        EXPECT_FALSE(second) << "the second check was answered before its own bound";
        release->release();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return manager.isRunning() && manager.isVideoFresh();
        })) << "the restart did not run once the held call returned";
        // Its first look may come before the restarted camera's first
        // picture: its next looks follow, within its bound.
        for (int look = 0; !second && look < 9; ++look) {
            ASSERT_TRUE(test::waitUntil([&] { return manager.isVideoFresh(); }));
            h.scheduler.advance(100ms);
            test::processEvents();
        }
        ASSERT_TRUE(second) << "the second check was not answered within its bound";
        EXPECT_TRUE(*second);
        // Each check logs the stale picture for itself, so there are two lines although both wait
        // on the same restart.
        EXPECT_EQ(h.count(QStringLiteral("Video capture looked stale before recording; restarting session and waiting for a fresh frame.")), 2);
    }
}

TEST(CameraManagerTest, OneStalledFeedRecoveryAtATime)
{
    CameraHarness h;
    CameraManager& manager = h.make();
    const QString warning = QStringLiteral("Video feed stalled during recording, restarting the capture session to recover.");
    manager.recoverStalledFeed();
    // The first call marks the recovery at once, before its work has run, so this second one finds
    // it under way and does nothing, not even log.
    manager.recoverStalledFeed();
    EXPECT_TRUE(manager.isRecoveringSession());
    ASSERT_TRUE(test::waitUntil([&] { return !manager.isRecoveringSession(); }));
    EXPECT_EQ(h.count(warning), 1);
    // There is no camera here, and the recovery still has to finish and leave the session running,
    // or the flag would block the next one.
    EXPECT_TRUE(manager.isRunning());
    // After the first recovery has ended a new stall is handled again, which the second warning
    // shows.
    manager.recoverStalledFeed();
    ASSERT_TRUE(test::waitUntil([&] { return !manager.isRecoveringSession(); }));
    EXPECT_EQ(h.count(warning), 2);
}

TEST(CameraManagerTest, TheProgrammeInputOfTheSessionReachesTheAudioConsumers)
{
    CameraHarness h;
    h.devices = {pattern("tp", "Test Pattern")};
    CameraManager& manager = h.make();
    // An FFmpeg lavfi source used as the device ID: a generated 500 Hz tone at 48000 samples a
    // second, so no sound hardware is needed. The sine source is mono, hence the single channel
    // expected at the end.
    const QString uid = QStringLiteral("lavfi:sine=frequency=500:sample_rate=48000");
    const CaptureDeviceRef input = manager.audioCaptureDevice(uid);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->mediaType(), CaptureDevice::MediaType::audio);

    // The capture threads may still deliver a buffer while the test unwinds
    // (the manager outlives this scope's locals), so what they write is shared.
    struct Seen {
        std::mutex lock;
        std::vector<QString> uids;
        int taps = 0;
        std::vector<std::size_t> channelCounts;
    };
    const auto seen = std::make_shared<Seen>();
    manager.setOnAudioBuffer([seen](const AudioBuffer& buffer, const QString& from) {
        std::lock_guard guard(seen->lock);
        EXPECT_TRUE(buffer.presentationTime().isValid());
        seen->uids.push_back(from);
    });
    manager.setOnAudioBufferTap([seen](const AudioBuffer&) {
        std::lock_guard guard(seen->lock);
        ++seen->taps;
    });
    manager.setOnAllChannelBuffers([seen](const std::vector<std::vector<float>>& channels, double rate, const QString&, MediaTime) {
        std::lock_guard guard(seen->lock);
        EXPECT_EQ(rate, 48000);
        seen->channelCounts.push_back(channels.size());
    });
    // Set before the rebuild, which is what puts the input into the session. The ID given here is
    // the one each buffer is delivered with.
    manager.setPgmAudio(CameraManager::PGMAudio{input, uid});
    manager.requestRebuild(QStringLiteral("live view setup"));
    manager.startSession();
    h.fireRebuild();
    // Waits for the tap and the channel feed together, because they are separate consumers and one
    // could work while the other gets nothing.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(seen->lock);
        return seen->taps >= 3 && seen->channelCounts.size() >= 3;
    }));
    EXPECT_EQ(manager.audioInput(), input);
    manager.stopSession();
    h.drainSession();
    // Still needed after the stop: a capture thread may be handing over a last buffer while the
    // lists are read.
    std::lock_guard guard(seen->lock);
    for (const QString& from : seen->uids)
        EXPECT_EQ(from, uid);
    for (std::size_t count : seen->channelCounts)
        EXPECT_EQ(count, 1u);
}

}  // namespace CameraManagerTest_cpp
