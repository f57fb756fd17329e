/*
 * Tests how picture-in-picture feeds are chosen, throttled, scaled, published and pruned.
 * Converter submits frames by hand on a manual clock, while Feeds wires the manager to real camera
 * and NDI managers over test devices. In the Feeds tests a case edits the layout, calls
 * reconcile() and then checks the session keys and stored images. Converted images arrive through
 * the manual scheduler, so nothing shows up until a helper runs it.
 */
#include "video/SecondaryVideoSourceManager.h"

#include "NDITestSupport.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/media/CaptureDevice.h"
#include "recording/CaptureStallWatch.h"
#include "recording/Deinterlacer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "video/CameraManager.h"
#include "video/PiPFrameStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace SecondaryVideoSourceManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using Manager = SecondaryVideoSourceManager;
using Widget = Manager::Widget;

// Fills each pixel with one grey value. Rows are addressed by bytesPerLine, because a row in
// memory may be longer than width * 4 bytes.
VideoFrame bgraFrame(int width, int height)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int row = 0; row < height; ++row)
        std::fill_n(frame.mutableData(0) + row * frame.bytesPerLine(0), width * 4, std::uint8_t(0x80));
    return frame;
}

// The manager without capture: frames are submitted by the test on a manual
// host clock; converted images come back through a manual main scheduler.
struct Converter {
    // The manager is given pointers to the scheduler, its clock and the store, so these are
    // declared before it and destroyed after it.
    ManualScheduler scheduler;
    PiPFrameStore store;
    Manager manager{{&scheduler.clock(), &scheduler, &store}};
    int previewChanges = 0;

    Converter()
    {
        QObject::connect(&manager, &Manager::previewFramesChanged, [this] { ++previewChanges; });
    }
    void settle()
    {
        // The order matters: conversions have to finish first, since only then are their results
        // queued for runDue() to deliver. Swapped, a count taken afterwards could miss the frame
        // just submitted.
        manager.drainConversions();
        scheduler.runDue();
    }
};

TEST(SecondaryVideoSourceManagerTest, FramesOfOneFeedAreTakenAtMostFifteenASecond)
{
    Converter c;
    const QString key = QStringLiteral("cam:A");
    c.manager.submitFrame(bgraFrame(64, 36), key);
    c.settle();
    EXPECT_EQ(c.previewChanges, 1);

    c.scheduler.advance(50ms);
    c.manager.submitFrame(bgraFrame(64, 36), key);  // 50 ms after: dropped
    c.settle();
    EXPECT_EQ(c.previewChanges, 1);

    // Another feed has a throttle of its own.
    c.manager.submitFrame(bgraFrame(64, 36), QStringLiteral("ndi:B"));
    c.settle();
    EXPECT_EQ(c.previewChanges, 2);

    // Fifteen a second means about 66.7 ms between frames. This one comes 70 ms after the first
    // but only 20 ms after the dropped one, so it also proves that a dropped frame does not
    // restart the interval.
    c.scheduler.advance(20ms);
    c.manager.submitFrame(bgraFrame(64, 36), key);  // 70 ms after the first
    c.settle();
    EXPECT_EQ(c.previewChanges, 3);
}

// One input size and the size expected after scaling.
struct SizeCase {
    int width, height, expectedWidth, expectedHeight;
};

class SecondaryVideoSourceSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(SecondaryVideoSourceSizes, ImagesAreAtMost480PixelsWideInBothStores)
{
    Converter c;
    const QString key = QStringLiteral("ndi:Wide");
    c.manager.submitFrame(bgraFrame(GetParam().width, GetParam().height), key);
    c.settle();
    // Conversion is settled by now, so a missing image means that none was stored, not that it is
    // late.
    const std::optional<QImage> stored = c.store.image(key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), QSize(GetParam().expectedWidth, GetParam().expectedHeight));
    ASSERT_TRUE(c.manager.previewFrames().contains(key));
    EXPECT_EQ(c.manager.previewFrames().value(key).size(), stored->size());
}

// 1920x1080 shrinks by 480/1920 to 480x270, and 1280x720 by 480/1280 to 480x270 as well. 480x360
// sits exactly on the limit and 320x240 below it; both must keep their size, so small images are
// not enlarged.
INSTANTIATE_TEST_SUITE_P(Frames, SecondaryVideoSourceSizes,
                         testing::Values(SizeCase{1920, 1080, 480, 270}, SizeCase{320, 240, 320, 240},
                                         SizeCase{480, 360, 480, 360}, SizeCase{1280, 720, 480, 270}));

// The widget's first field picks the kind, and only the name of that kind counts. With the flag
// set and an empty NDI name there is no key, even though a camera id is present.
TEST(SecondaryVideoSourceManagerTest, FeedKeysNameTheChosenSource)
{
    EXPECT_EQ(Manager::feedKey({false, QStringLiteral("usb-1"), QStringLiteral("X")}), QStringLiteral("cam:usb-1"));
    EXPECT_EQ(Manager::feedKey({true, QStringLiteral("usb-1"), QStringLiteral("X")}), QStringLiteral("ndi:X"));
    EXPECT_FALSE(Manager::feedKey({true, QStringLiteral("usb-1"), QString()}).has_value());
    EXPECT_FALSE(Manager::feedKey({false, QString(), QStringLiteral("X")}).has_value());
}

CaptureDeviceRef pattern(const QString& id)
{
    return CaptureDevice::testPattern(id, id, {CaptureFormat{160, 120, QStringLiteral("rgb24"), {{1, 60}}}});
}

// The manager over a real camera manager (Test Pattern devices as cameras)
// and an NDI manager on the tests' FAKE NDI runtime (not NDI).
struct Feeds {
    // Declaration order is part of the setup: the clock, defaults, device list and fake runtime
    // come before the managers that are given pointers to them or use them.
    ManualScheduler scheduler;
    CaptureStallWatch watch{&scheduler.clock()};
    Deinterlacer deinterlacer;
    QString folder = test::makeTempDir(QStringLiteral("pip"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    // The device list and its lock are shared pointers because the discovery callback keeps its
    // own copies and may run on another thread than the test.
    std::shared_ptr<std::mutex> devicesLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<CaptureDeviceRef>> devices = std::make_shared<std::vector<CaptureDeviceRef>>();
    test::FakeNDI fake;
    std::unique_ptr<CameraManager> camera;
    std::unique_ptr<NDIManager> ndi;
    PiPFrameStore store;
    std::unique_ptr<Manager> manager;
    Manager::Layout layout;

    explicit Feeds(std::vector<CaptureDeviceRef> extra = {})
    {
        *devices = {pattern(QStringLiteral("cam-A")), pattern(QStringLiteral("cam-B"))};
        devices->insert(devices->end(), extra.begin(), extra.end());
        CameraManager::Options cameraOptions;
        cameraOptions.defaults = &defaults;
        cameraOptions.mainScheduler = &scheduler;
        cameraOptions.hostClock = &scheduler.clock();
        cameraOptions.stallWatch = &watch;
        cameraOptions.log = [](const QString&, const QString&, const QString&, bool) {};
        cameraOptions.discoverVideoDevices = [lock = devicesLock, list = devices] {
            std::lock_guard guard(*lock);
            return *list;
        };
        cameraOptions.defaultVideoDevice = [list = devices] { return list->front(); };
        camera = std::make_unique<CameraManager>(cameraOptions);
        // Discovery finishes some time after construction. Waiting for a selected camera too lets
        // tests dereference selectedCamera() without a check.
        EXPECT_TRUE(test::waitUntil(
            [&] { return camera->availableCameras().size() == devices->size() && camera->selectedCamera(); }));

        // Set before the NDI manager exists, so that its first look at the runtime already finds
        // both sources.
        fake.setSources({"A", "B"});
        NDIManager::Options ndiOptions;
        ndiOptions.defaults = &defaults;
        ndiOptions.libraryCandidates = QStringList{fake.path()};
        ndiOptions.mainScheduler = &scheduler;
        ndiOptions.deinterlacer = &deinterlacer;
        ndiOptions.log = [](const QString&, const QString&, bool) {};
        ndi = std::make_unique<NDIManager>(ndiOptions);

        manager = std::make_unique<Manager>(Manager::Options{&scheduler.clock(), &scheduler, &store});
        // The layout is read through this callback when the manager asks for it, so a test changes
        // the layout member and calls reconcile(), with no need to attach again.
        manager->attach([this] { return std::optional<Manager::Layout>(layout); }, *camera, *ndi);
    }
    ~Feeds()
    {
        // The manager goes first because it was attached to the other two by reference. Doing it
        // here also ends it before the layout member, which its callback reads and which would
        // otherwise be destroyed earlier.
        manager.reset();
        ndi.reset();
        camera.reset();
    }
    void unplug(const QString& id)
    {
        {
            // The lock is held in its own scope and dropped before refreshCameras(), since the
            // discovery callback takes the same non-recursive mutex.
            std::lock_guard guard(*devicesLock);
            std::erase_if(*devices, [&](const CaptureDeviceRef& device) { return device->uniqueID() == id; });
        }
        const std::size_t left = devices->size();
        camera->refreshCameras();
        ASSERT_TRUE(test::waitUntil([&] { return camera->availableCameras().size() == left; }));
    }
    bool previewHas(const QString& key)
    {
        return test::waitUntil([&] {
            // The scheduler is run on every poll because pictures are delivered through it;
            // waiting alone would never make the key appear.
            scheduler.runDue();
            return manager->previewFrames().contains(key);
        });
    }
};

// An empty id is allowed and gives a widget without a feed key.
Widget cameraWidget(const char* id)
{
    return {false, QString::fromUtf8(id), QString()};
}

Widget ndiWidget(const char* name)
{
    return {true, QString(), QString::fromUtf8(name)};
}

TEST(SecondaryVideoSourceManagerTest, CamerasOpenOnlyBeyondTheProgrammeCameraAndCloseWhenUnplugged)
{
    Feeds f;
    // Which of the two cameras gets selected is left to the camera manager, so the test asks and
    // takes the other one as the further camera.
    const QString programme = f.camera->selectedCamera()->uniqueID();
    const QString further = programme == QStringLiteral("cam-A") ? QStringLiteral("cam-B") : QStringLiteral("cam-A");
    f.layout.widgets = {{false, programme, QString()}, {false, further, QString()}, {false, further, QString()}};
    f.manager->reconcile();
    EXPECT_EQ(f.manager->programCamKey(), QStringLiteral("cam:") + programme);
    // Two widgets of one further camera share one session and one feed.
    EXPECT_EQ(f.manager->cameraSessionKeys(), QStringList{QStringLiteral("cam:") + further});
    ASSERT_TRUE(f.previewHas(QStringLiteral("cam:") + further));
    EXPECT_TRUE(f.store.image(QStringLiteral("cam:") + further).has_value());

    // Unplugged: the session goes, its last picture stays in both stores.
    f.unplug(further);
    // The widgets still name the unplugged camera here, which is why its last picture is kept.
    f.manager->reconcile();
    EXPECT_TRUE(f.manager->cameraSessionKeys().isEmpty());
    EXPECT_TRUE(f.manager->previewFrames().contains(QStringLiteral("cam:") + further));
    EXPECT_TRUE(f.store.image(QStringLiteral("cam:") + further).has_value());

    // No visible widget wants it any more: pruned from both.
    f.layout.widgets = {};
    f.manager->reconcile();
    // The programme camera is still selected, but with no widget showing it there is no programme
    // key either.
    EXPECT_FALSE(f.manager->programCamKey().has_value());
    EXPECT_FALSE(f.manager->previewFrames().contains(QStringLiteral("cam:") + further));
    EXPECT_FALSE(f.store.image(QStringLiteral("cam:") + further).has_value());
}

TEST(SecondaryVideoSourceManagerTest, ACameraThatCannotBeOpenedIsLoggedAndGivesNoPicture)
{
    test::LogCapture log(QStringLiteral("camera"));
    CaptureDevice::Description broken;
    // The device is listed, because the list comes from the test's own callback, but its path does
    // not exist. So the failure happens on opening, not in discovery.
    broken.uniqueID = QStringLiteral("v4l2:gone");
    broken.localizedName = QStringLiteral("Gone");
    broken.inputFormat = QStringLiteral("v4l2");
    broken.url = QStringLiteral("/dev/corvallet-no-such-camera");
    broken.formats = {CaptureFormat{1280, 720, QStringLiteral("yuyv422"), {{1, 30}}}};
    Feeds f({std::make_shared<CaptureDevice>(broken)});
    f.layout.widgets = {cameraWidget("v4l2:gone")};
    f.manager->reconcile();
    // Both lines are expected: the start is logged even though the device then fails to open.
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO PiP camera session started for v4l2:gone")));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR PiP camera v4l2:gone unavailable")));
    // It stays registered, not retried, until its widget or camera goes.
    f.manager->reconcile();
    EXPECT_EQ(f.manager->cameraSessionKeys(), QStringList{QStringLiteral("cam:v4l2:gone")});
    // Settling comes before the count, so that an error from a second attempt would be included
    // and break the expected 1.
    log.settle();
    EXPECT_EQ(log.count(QStringLiteral("ERROR PiP camera v4l2:gone unavailable")), 1);
    EXPECT_FALSE(f.manager->previewFrames().contains(QStringLiteral("cam:v4l2:gone")));
}

TEST(SecondaryVideoSourceManagerTest, OneFurtherNDISourceIsServedAndTheProgrammeSourceIsReused)
{
    test::LogCapture log(QStringLiteral("ndi"));
    Feeds f;
    ASSERT_TRUE(test::waitUntil([&] { return f.ndi->isAvailable(); }));
    // 640x360 is wider than the limit, so it is expected back as 480x270, three quarters of its
    // size.
    f.fake.pushVideo("A", test::FakeNDI::picture(7, 640, 360));
    // Four widgets give two distinct NDI names: the repeated A counts once and the camera widget
    // with an empty id has no key. A comes first in widget order, so it gets the single receiver.
    f.layout.widgets = {ndiWidget("A"), ndiWidget("B"), ndiWidget("A"), cameraWidget("")};
    f.manager->reconcile();
    EXPECT_EQ(f.manager->pipNDIKey(), QStringLiteral("ndi:A"));
    EXPECT_FALSE(f.manager->programNDIKey().has_value());
    EXPECT_TRUE(log.waitForLine(
        QStringLiteral("INFO PiP: 2 non-program NDI sources requested; only A served (one second receiver).")));
    ASSERT_TRUE(f.previewHas(QStringLiteral("ndi:A")));
    EXPECT_EQ(f.manager->previewFrames().value(QStringLiteral("ndi:A")).size(), QSize(480, 270));

    // In camera mode the selected NDI source is no programme picture: it
    // still goes through the picture-in-picture receiver.
    f.ndi->setSelectedSourceName(QStringLiteral("A"));
    f.manager->reconcile();
    EXPECT_EQ(f.manager->pipNDIKey(), QStringLiteral("ndi:A"));

    // The programme source in NDI mode reuses the programme frames; the
    // receiver serves the next name.
    f.layout.videoSourceMode = VideoSourceMode::ndi;
    f.manager->reconcile();
    EXPECT_EQ(f.manager->programNDIKey(), QStringLiteral("ndi:A"));
    EXPECT_EQ(f.manager->pipNDIKey(), QStringLiteral("ndi:B"));

    // Only the programme source is left, so no second receiver is needed. The picture of A stays
    // because a widget still shows it.
    f.layout.widgets = {ndiWidget("A")};
    f.manager->reconcile();
    EXPECT_FALSE(f.manager->pipNDIKey().has_value());
    EXPECT_TRUE(f.manager->previewFrames().contains(QStringLiteral("ndi:A")));
}

}  // namespace

}  // namespace SecondaryVideoSourceManagerTest_cpp
