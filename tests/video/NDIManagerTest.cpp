/*
 * Drives an NDIManager from end to end against a fake NDI runtime whose sources, frames, stuck
 * captures and call counters are set and read by the cases. A case scripts the fake, builds a
 * manager, usually through make(), and then polls with test::waitUntil, because the manager loads,
 * connects and tears down on its own queues and threads and its signals and properties reach the
 * main thread later. Frames land in ReceivedFrames directly from the receive thread. Cases about
 * time pass in the fixture's ManualScheduler, while the fake's captures and source polls still run
 * in real time. Each case ends with finish(), which waits for the runtime's create and destroy
 * counts to balance.
 */
#include "NDITestSupport.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "recording/Deinterlacer.h"
#include "support/TestSupport.h"
#include "video/NDIManager.h"
#include "video/VideoSettingsKeys.h"

#include <gtest/gtest.h>

#include <mutex>

namespace corvallet {
namespace NDIManagerTest_cpp {

namespace {

using namespace std::chrono_literals;

// Frames as a consumer on the receive thread sees them.
struct ReceivedFrames {
    // Mutable so that the const readers can take it: the sink appends on the receive thread while
    // the test polls size() on the main thread.
    mutable std::mutex lock;
    std::vector<VideoSample> samples;

    // The callback captures this, so the object must stay in place until the manager's receive
    // threads are done. As a fixture member it does, since finish() waits for those threads'
    // receivers to be destroyed.
    NDIManager::FrameCallback sink()
    {
        return [this](const VideoSample& sample) {
            std::lock_guard guard(lock);
            samples.push_back(sample);
        };
    }
    std::size_t size() const
    {
        std::lock_guard guard(lock);
        return samples.size();
    }
    // Returns a copy taken under the lock, so a case can walk through the frames while more
    // arrive. Take it once into a local when several checks must see the same set.
    std::vector<VideoSample> all() const
    {
        std::lock_guard guard(lock);
        return samples;
    }
};

// Reads the first byte of plane 0, which identifies the frame made by picture(marker). Zero also
// stands for a sample without an image, so cases number their frames from 1.
std::uint8_t markerOf(const VideoSample& sample)
{
    return sample.image ? sample.image->constData(0)[0] : 0;
}

class NDIManagerTest : public testing::Test {
protected:
    // A failed assertion here makes gtest skip the case's body but still run TearDown(), where
    // resetting the empty manager does nothing.
    void SetUp() override { ASSERT_TRUE(fake.loaded()) << fake.path().toStdString(); }

    void TearDown() override { finish(fake); }

    // Ends the manager and waits until its queues and threads are done with
    // the runtime (its teardown runs on them, after the destructor returned),
    // so nothing of the test outlives its use.
    void finish(test::FakeNDI& runtime)
    {
        // The blocks have to go first: a capture stuck in the fake keeps its receiver from being
        // destroyed, and the wait below would run into its time limit.
        runtime.releaseBlocks();
        manager.reset();
        // Counts of 0 and 0 match too, so a runtime that was never used, or a second call for the
        // same one, passes at once.
        EXPECT_TRUE(test::waitUntil([&] {
            const FakeNDIStats stats = runtime.stats();
            return stats.receiversDestroyed == stats.receiversCreated && stats.findDestroys == stats.findCreates;
        }));
    }

    // An empty candidate list means the fixture's own fake. The options hold pointers to fixture
    // members and a log sink into one, and all of these must outlive the manager's teardown, not
    // just the manager itself. A case that wants to control time passes the clock and the
    // scheduler of the same ManualScheduler, so that both move together.
    std::unique_ptr<NDIManager> make(QStringList candidates = {}, const Clock* clock = nullptr,
                                     Scheduler* mainScheduler = nullptr)
    {
        NDIManager::Options options;
        options.defaults = &defaults;
        options.libraryCandidates = candidates.isEmpty() ? QStringList{fake.path()} : candidates;
        options.clock = clock;
        options.mainScheduler = mainScheduler;
        options.deinterlacer = &deinterlacer;
        options.log = log.sink();
        // hasCheckedRuntime() turns true after a failed load as well, so this wait also ends for a
        // missing library or a refused initialise. A case that needs a working runtime still has
        // to check isAvailable().
        auto made = std::make_unique<NDIManager>(options);
        // Tests start from a known outcome of the runtime's load.
        EXPECT_TRUE(test::waitUntil([&] { return made->hasCheckedRuntime(); }));
        return made;
    }

    QString folder = test::makeTempDir(QStringLiteral("ndi"));
    // Lives in a folder of this fixture instance, so a source name stored by one case is not read
    // by another.
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    test::FakeNDI fake;
    test::NDILogLines log;
    Deinterlacer deinterlacer;
    // Has an effect only in cases that hand it to make(); it stands still until the case advances
    // it.
    ManualScheduler scheduler;
    ReceivedFrames frames;
    ReceivedFrames otherFrames;
    // Declared last and so destroyed first, ahead of the settings, log, deinterlacer, scheduler
    // and frame stores it refers to.
    std::unique_ptr<NDIManager> manager;
};

TEST_F(NDIManagerTest, RuntimeMissingLeavesEverythingOff)
{
    manager = make({folder + QStringLiteral("/libndi.so.6"), QStringLiteral("/nonexistent/libndi.so")});
    // These requests must be dropped quietly. Turning the event loop afterwards gives a wrongly
    // queued result the chance to show up before the checks.
    manager->connect(QStringLiteral("Cam A"));
    manager->setTally(true);
    manager->connectPiP(QStringLiteral("Cam B"));
    test::processEvents();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_TRUE(manager->sources().isEmpty());
    EXPECT_EQ(log.lines(), QStringList{"INFO NDI SDK not found. NDI source unavailable"});
    // The fixture has loaded the fake itself but offered the manager other paths, so a call
    // counted here would mean that the manager found it some other way.
    EXPECT_EQ(fake.stats().initializeCalls, 0);
}

TEST_F(NDIManagerTest, InitializeFailingIsAnEndState)
{
    // Has to be set before make(), because the manager initialises the runtime as part of loading
    // it.
    fake.setInitializeResult(false);
    manager = make();
    test::processEvents();
    EXPECT_FALSE(manager->isAvailable());
    // The whole log is compared, not searched, so a second load attempt or a repeated error would
    // fail the case.
    EXPECT_EQ(log.lines(), (QStringList{"INFO Loaded NDI from " + fake.path(), "INFO All NDI symbols bound",
                                        "ERROR NDIlib_initialize() returned false [telemetry]"}));
    EXPECT_EQ(fake.stats().findCreates, 0);
}

// The runtime is loaded off the main thread; its outcome arrives on a later
// turn of the main thread, availability first.
TEST_F(NDIManagerTest, LoadsTheRuntimeOffTheMainThreadAndPublishesTheOutcomeLater)
{
    // The sink below is called from the thread that loads the runtime, so the lines it collects
    // need a lock.
    std::mutex lock;
    QStringList loadLines;
    NDIManager::Options options;
    options.defaults = &defaults;
    options.libraryCandidates = QStringList{fake.path()};
    options.deinterlacer = &deinterlacer;
    options.log = [&](const QString& level, const QString& message, bool) {
        std::lock_guard guard(lock);
        if (message.startsWith(QLatin1String("Loaded NDI from")))
            loadLines << level + (isMainThread() ? QStringLiteral(" main") : QStringLiteral(" worker"));
    };
    // Built without make(), which would wait for the outcome and hide both the state before it and
    // the signals that announce it.
    manager = std::make_unique<NDIManager>(options);
    QStringList published;
    // Connecting after construction misses nothing: the outcome is delivered by a later turn of
    // the main thread, and no events have been processed yet.
    QObject::connect(manager.get(), &NDIManager::isAvailableChanged, [&] { published << QStringLiteral("available"); });
    QObject::connect(manager.get(), &NDIManager::runtimeChecked, [&] { published << QStringLiteral("checked"); });
    EXPECT_FALSE(manager->hasCheckedRuntime());
    EXPECT_FALSE(manager->isAvailable());

    ASSERT_TRUE(test::waitUntil([&] { return manager->hasCheckedRuntime(); }));
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_EQ(published, (QStringList{"available", "checked"}));
    finish(fake);  // the log sink lives on this stack
    std::lock_guard guard(lock);
    EXPECT_EQ(loadLines, QStringList{"INFO worker"});
}

TEST_F(NDIManagerTest, DiscoveryListsSourcesInRuntimeOrderAndLogsChangesOnly)
{
    // The null entry stands for a source without a name. It is left out of the list, so three
    // scripted entries give two sources, with the others keeping their order.
    const char* names[] = {"Stage Left (CAM1)", nullptr, "Booth (OBS)"};
    fake.setSources({names[0], names[1], names[2]});
    manager = make();
    ASSERT_TRUE(test::waitUntil([&] { return manager->isAvailable(); }));
    ASSERT_TRUE(test::waitUntil([&] { return manager->sources().size() == 2; }, 10s));
    EXPECT_EQ(manager->sources(),
              (QList<NDISource>{NDISource{"Stage Left (CAM1)"}, NDISource{"Booth (OBS)"}}));
    // One more poll of an unchanged list has to pass before the log is read; otherwise a line
    // written on every poll would go unnoticed.
    const int polls = fake.stats().sourcePolls;
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().sourcePolls >= polls + 1; }, 10s));
    EXPECT_EQ(log.count(QStringLiteral("Sources: ")), 1);

    // The same names in another order are a change.
    fake.setSources({"Booth (OBS)", "Stage Left (CAM1)"});
    ASSERT_TRUE(test::waitUntil([&] { return manager->sources().first().name == QLatin1String("Booth (OBS)"); }, 10s));
    EXPECT_EQ(log.count(QStringLiteral("INFO Sources: Booth (OBS), Stage Left (CAM1)")), 1);

    // No list empties the sources without a line.
    fake.setSources({"Booth (OBS)"}, true);
    ASSERT_TRUE(test::waitUntil([&] { return manager->sources().isEmpty(); }, 10s));
    // The two lines belong to the first list and to the reordered one.
    EXPECT_EQ(log.count(QStringLiteral("Sources: ")), 2);
    // No receiver was ever asked for: nothing was remembered.
    EXPECT_EQ(fake.stats().receiversCreated, 0);
}

TEST_F(NDIManagerTest, MissingReceiveFunctionsAreReportedAndDiscoveryStillWorks)
{
    // This variant lacks two of the receive functions, which leaves the finder usable but no way
    // to create a receiver.
    test::FakeNDI partial("no-receive");
    ASSERT_TRUE(partial.loaded());
    partial.setSources({"Cam A"});
    manager = make({partial.path()});
    // The symbols are bound during the load, so the line is already there when make() returns.
    EXPECT_EQ(log.count(QStringLiteral(
                  "ERROR NDI symbols MISSING: NDIlib_recv_create_v3, NDIlib_recv_capture_v3 [telemetry]")),
              1);
    ASSERT_TRUE(test::waitUntil([&] { return manager->sources().size() == 1; }, 10s));
    manager->connect(QStringLiteral("Cam A"));
    // TearDown() watches only the counts of `fake`, and `partial` is gone by then, so the case has
    // to end its own runtime. The count below is read after that teardown, when the connect queued
    // before it has had its turn.
    finish(partial);
    EXPECT_EQ(partial.stats().receiversCreated, 0);
}

TEST_F(NDIManagerTest, ReceiveDeliversFramesInOrderOnTheHostClock)
{
    manager = make();
    manager->setOnVideoFrame(frames.sink());
    // Lower bound for the first presentation time. The frames carry times of the host's monotonic
    // clock, so all of them must fall between this reading and the one taken after delivery.
    const double before = monotonicSeconds();
    for (std::uint8_t marker = 1; marker <= 5; ++marker) {
        FakeNDIVideo video = test::FakeNDI::picture(marker);
        // Marker 3 gets format type 0, interleaved; the other four get 1, progressive.
        video.formatType = marker == 3 ? 0 : 1;  // one interleaved frame
        fake.pushVideo("Cam A", video);
        // An audio result follows each picture, to show that other frame types neither disturb the
        // video order nor stay unfreed.
        fake.pushResult("Cam A", ndi::frameTypeAudio);
    }
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 5; }));
    const double after = monotonicSeconds();

    const std::vector<VideoSample> samples = frames.all();
    // Moves along with the loop, so each time is compared with the one before it and the first
    // with `before`. The 1/90000 s of slack keeps a slightly rounded time from failing.
    double previous = before;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const VideoSample& sample = samples[i];
        EXPECT_EQ(markerOf(sample), i + 1);
        ASSERT_TRUE(sample.image);
        EXPECT_EQ(sample.image->pixelFormat(), VideoFrame::PixelFormat::bgra);
        EXPECT_EQ(sample.image->width(), 16);
        EXPECT_EQ(sample.duration, (MediaTime{1, 25}));
        const double at = sample.presentationTime.seconds();
        EXPECT_GE(at, previous - 1.0 / 90000);
        EXPECT_LE(at, after + 1.0 / 90000);
        previous = at;
    }
    // The interleaved frame went through the deinterlacer, which rebuilt it as progressive.
    EXPECT_EQ(samples[2].image->fieldCount(), 1);
    EXPECT_TRUE(deinterlacer.detected() == false);

    const FakeNDIStats stats = fake.stats();
    EXPECT_EQ(stats.lastCreateName, std::string("Cam A"));
    EXPECT_EQ(stats.lastBandwidth, 100);
    EXPECT_EQ(stats.lastColorFormat, 0);
    EXPECT_FALSE(stats.lastAllowFields);
    // Each captured frame must be handed back to the runtime. The free may come after the callback
    // has run, hence the wait rather than a direct check.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().audioFreed == 5 && fake.stats().videoFreed == 5; }));
    // The name is published on the main thread after the receiver exists. By the time it is
    // visible it has also been stored, so the settings are read without another wait.
    ASSERT_TRUE(test::waitUntil([&] { return manager->selectedSourceName() == QStringLiteral("Cam A"); }));
    EXPECT_EQ(defaults.stringValue(QLatin1String(VideoSettingsKeys::selectedNDISourceName)), QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return manager->frameSize() == QSize(16, 8); }));
    EXPECT_TRUE(manager->latestSampleBuffer().has_value());
    EXPECT_EQ(log.count(QStringLiteral("INFO Receiver created for Cam A, waiting for frames")), 1);
}

TEST_F(NDIManagerTest, PreviewTapsGetEveryFrameUntilRemoved)
{
    ReceivedFrames& first = frames;
    ReceivedFrames& second = otherFrames;
    manager = make();
    // The two integers only lend their addresses, which serve as the keys for adding and removing
    // a tap; their values are not used.
    int ownerA = 0;
    int ownerB = 0;
    manager->addPreviewTap(&ownerA, first.sink());
    manager->addPreviewTap(&ownerB, second.sink());
    // Both pictures are queued before the connect and both taps are already in place, so neither
    // tap can miss the first frame.
    fake.pushVideo("Cam A", test::FakeNDI::picture(1));
    fake.pushVideo("Cam A", test::FakeNDI::picture(2));
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return first.size() == 2 && second.size() == 2; }));
    manager->removePreviewTap(&ownerB);
    fake.pushVideo("Cam A", test::FakeNDI::picture(3));
    ASSERT_TRUE(test::waitUntil([&] { return first.size() == 3; }));
    // Waiting for the third delivery and for its free gives a late delivery to the removed tap
    // time to show before its count is read.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().videoFreed == 3; }));
    EXPECT_EQ(second.size(), 2u);
}

TEST_F(NDIManagerTest, TallyFollowsRecordingAndWaitsForAReceiver)
{
    manager = make();
    manager->setTally(true);  // before any receiver: remembered
    fake.pushBlock("Cam A");  // keeps the receiver busy, so the order below is the queue's
    manager->connect(QStringLiteral("Cam A"));
    // The value remembered from before the connect is applied once, when the receiver has been
    // made.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().tallyCalls == 1; }));
    EXPECT_TRUE(fake.stats().lastTallyProgram);
    EXPECT_FALSE(fake.stats().lastTallyPreview);
    manager->setTally(false);
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().tallyCalls == 2; }));
    EXPECT_FALSE(fake.stats().lastTallyProgram);
    // Preview is the opposite of program: setTally(true) sends program on and preview off,
    // setTally(false) the reverse. Turning the tally off therefore still makes a call, the second
    // one.
    EXPECT_TRUE(fake.stats().lastTallyPreview);
}

TEST_F(NDIManagerTest, WithoutTallyOrWaitTheRuntimeStillLoadsQuietly)
{
    // The functions missing here are optional: the load logs no error, still reports all symbols
    // as bound, and a receiver can be created.
    test::FakeNDI optionalLess("no-optional");
    ASSERT_TRUE(optionalLess.loaded());
    manager = make({optionalLess.path()});
    manager->setTally(true);
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return optionalLess.stats().receiversCreated == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("ERROR")), 0);
    EXPECT_EQ(log.count(QStringLiteral("INFO All NDI symbols bound")), 1);
    finish(optionalLess);
}

TEST_F(NDIManagerTest, TimecodeReadingsReachTheMainThreadForEveryFrame)
{
    std::vector<NDITimecode::Reading> readings;
    manager = make();
    QObject::connect(manager.get(), &NDIManager::timecodeReadingArrived, [&](const NDITimecode::Reading& reading) {
        // The lambda is connected without a context object, so it runs on whichever thread emits
        // the signal. The check therefore proves where the signal comes from, and `readings` needs
        // no lock.
        EXPECT_TRUE(isMainThread());
        readings.push_back(reading);
    });
    FakeNDIVideo hour = test::FakeNDI::picture(1);
    // NDI timecodes count units of 100 ns, so 36,000,000,000 of them are 3600 s and read as
    // 01:00:00:00.
    hour.timecode = 36'000'000'000;
    FakeNDIVideo drop = test::FakeNDI::picture(2);
    // 30000/1001 is about 29.97 frames a second, a rate without a whole number of frames; the
    // reading says so instead of giving a timecode.
    drop.rateN = 30000;
    drop.rateD = 1001;
    FakeNDIVideo noPixels = test::FakeNDI::picture(3);
    noPixels.nullData = true;  // still read for its timecode
    // 400,000 units of 100 ns are 40 ms, exactly one frame at 25 a second, hence 00:00:00:01.
    noPixels.timecode = 400'000;
    fake.pushVideo("Cam A", hour);
    fake.pushVideo("Cam A", drop);
    fake.pushVideo("Cam A", noPixels);
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return readings.size() == 3; }));
    EXPECT_EQ(readings[0], NDITimecode::Reading(NDITimecode::Timecode{"01:00:00:00"}));
    EXPECT_EQ(readings[1], NDITimecode::Reading(NDITimecode::UnsupportedRate{}));
    EXPECT_EQ(readings[2], NDITimecode::Reading(NDITimecode::Timecode{"00:00:00:01"}));
}

TEST_F(NDIManagerTest, TeardownWhileACaptureIsBlockedNeverDestroysTheReceiverUnderIt)
{
    manager = make();
    fake.pushBlock("Cam A");
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().blockedNow == 1; }));

    // Replacing the receiver: the control queue gives up waiting and goes on
    // with the new one while the old capture is still stuck.
    manager->connect(QStringLiteral("Cam B"));
    // Two receivers created and none destroyed means that both exist side by side while the old
    // capture is stuck.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversCreated == 2; }));
    EXPECT_EQ(fake.stats().blockedNow, 1);
    EXPECT_EQ(fake.stats().receiversDestroyed, 0);
    EXPECT_EQ(log.count(QStringLiteral("WARN Receiver for Cam A still busy after 0.5 s")), 1);

    // The stuck thread destroys its own receiver once the call returns.
    fake.releaseBlocks();
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversDestroyed == 1; }));
    // The fake counts a destroy that arrives while a capture is inside the same runtime call; this
    // must stay 0 whichever thread does the destroying.
    EXPECT_EQ(fake.stats().destroyedWhileCapturing, 0);
}

TEST_F(NDIManagerTest, DestroyingTheManagerDuringABlockedCaptureReturnsAtOnce)
{
    manager = make();
    fake.pushBlock("Cam A");
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().blockedNow == 1; }));
    // Were the destructor to wait for the capture, it would never return:
    // the capture is released only below.
    manager.reset();
    EXPECT_EQ(fake.stats().blockedNow, 1);
    // Its teardown, on the control queue, gives up waiting for the capture.
    ASSERT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("still busy after 0.5 s")) == 1; }));
    fake.releaseBlocks();
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversDestroyed == 1 && fake.stats().findDestroys == 1; }));
    EXPECT_EQ(fake.stats().destroyedWhileCapturing, 0);
    // A receiver that outlived its teardown keeps the runtime up.
    EXPECT_EQ(fake.stats().destroyCalls, 0);
}

TEST_F(NDIManagerTest, AnOrderlyEndDestroysReceiversFinderAndRuntime)
{
    manager = make();
    manager->connect(QStringLiteral("Cam A"));
    // The main source and the picture-in-picture each have a receiver of their own, which gives
    // the two creations awaited below.
    manager->connectPiP(QStringLiteral("Cam B"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversCreated == 2; }));
    manager.reset();
    // The runtime's own destroy comes last, after the receivers and the finder, so once it is
    // counted the other numbers are final.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().destroyCalls == 1; }));
    const FakeNDIStats stats = fake.stats();
    EXPECT_EQ(stats.receiversDestroyed, 2);
    EXPECT_EQ(stats.findDestroys, 1);
    EXPECT_EQ(stats.destroyedWhileCapturing, 0);
}

TEST_F(NDIManagerTest, PictureInPictureAtLowestBandwidthAlwaysProgressive)
{
    ReceivedFrames& pip = frames;
    ReceivedFrames& programme = otherFrames;
    manager = make();
    manager->setOnPiPFrame(pip.sink());
    // Set only to prove that picture-in-picture frames do not leak into the main consumer; its
    // store must stay empty to the end.
    manager->setOnVideoFrame(programme.sink());
    FakeNDIVideo interleaved = test::FakeNDI::picture(9);
    interleaved.formatType = 0;
    fake.pushVideo("Cam P", interleaved);
    manager->connectPiP(QStringLiteral("Cam P"));
    ASSERT_TRUE(test::waitUntil([&] { return pip.size() == 1; }));
    EXPECT_EQ(pip.all()[0].image->fieldCount(), 1);
    EXPECT_EQ(markerOf(pip.all()[0]), 9);
    // The main receiver asks for 100 here, as the case on receiving frames checks.
    EXPECT_EQ(fake.stats().lastBandwidth, 0);
    EXPECT_EQ(log.count(QStringLiteral("INFO PiP connected to Cam P")), 1);

    manager->connectPiP(QStringLiteral("Cam P"));  // the one it serves: nothing
    manager->connectPiP(QStringLiteral("Cam Q"));  // another: replaced
    // Cam P and Cam Q account for the two creations; a receiver made for the repeated Cam P would
    // bring a third. The one destroyed is Cam P's.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversCreated == 2 && fake.stats().receiversDestroyed == 1; }));
    manager->disconnectPiP();
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversDestroyed == 2; }));
    EXPECT_EQ(programme.size(), 0u);
    EXPECT_FALSE(manager->selectedSourceName().has_value());
    // A picture-in-picture receiver gets no tally call and leaves the selected source alone.
    EXPECT_EQ(fake.stats().tallyCalls, 0);
}

TEST_F(NDIManagerTest, RefusedReceiverIsAnErrorAndChangesNothing)
{
    manager = make();
    manager->connect(QStringLiteral("refused source"));
    manager->connectPiP(QStringLiteral("refused pip"));
    // The picture-in-picture was asked for second, so once its error is logged the one for the
    // main source is there too.
    ASSERT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("PiP recv_create")) == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("ERROR NDIlib_recv_create_v3 returned NULL for refused source [telemetry]")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ERROR PiP recv_create returned NULL for refused pip [telemetry]")), 1);
    // Lets a change of the selected name that was wrongly queued arrive before the name is found
    // unset.
    test::processEvents();
    EXPECT_FALSE(manager->selectedSourceName().has_value());
    EXPECT_FALSE(defaults.contains(QLatin1String(VideoSettingsKeys::selectedNDISourceName)));
}

TEST_F(NDIManagerTest, RememberedSourceIsReadAtStartAndNeverConnectedWhenNotListed)
{
    // Stored before make(), because the manager reads the remembered name while it is being
    // constructed.
    defaults.set(QLatin1String(VideoSettingsKeys::selectedNDISourceName), QStringLiteral("Gone Camera"));
    fake.setSources({"Cam A"});
    manager = make();
    EXPECT_EQ(manager->selectedSourceName(), QStringLiteral("Gone Camera"));
    // At least two polls have to pass with only Cam A on offer, so that the manager had its chance
    // to connect to something.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().sourcePolls >= 2 && manager->sources().size() == 1; }, 10s));
    test::processEvents();
    EXPECT_EQ(fake.stats().receiversCreated, 0);

    manager->setSelectedSourceName(std::nullopt);
    // Clearing the selection removes the key instead of storing an empty name.
    EXPECT_FALSE(defaults.contains(QLatin1String(VideoSettingsKeys::selectedNDISourceName)));
}

TEST_F(NDIManagerTest, ARepeatedRequestWhileTheReceiverSettlesChangesNothing)
{
    manager = make({}, &scheduler.clock(), &scheduler);
    manager->connect(QStringLiteral("Cam A"));
    manager->connect(QStringLiteral("Cam A"));
    manager->setTally(true);  // queued behind both requests
    // One call comes from creating the receiver and one from setTally(). A second receiver would
    // have added a third, and since the tally is queued last, both connects have been handled by
    // now.
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().tallyCalls == 2; }));
    EXPECT_EQ(fake.stats().receiversCreated, 1);

    // At 6 s a receiver no longer counts as settling, so the same request that was ignored at age
    // 0 now replaces it.
    scheduler.manualClock().advance(6s);
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversCreated == 2; }));
    EXPECT_EQ(fake.stats().receiversDestroyed, 1);
}

TEST_F(NDIManagerTest, TheMainThreadSeesAtMostFifteenFramesASecond)
{
    manager = make({}, &scheduler.clock(), &scheduler);
    manager->setOnVideoFrame(frames.sink());
    int published = 0;
    int sizes = 0;
    QObject::connect(manager.get(), &NDIManager::latestSampleBufferChanged, [&] { ++published; });
    QObject::connect(manager.get(), &NDIManager::frameSizeChanged, [&] { ++sizes; });
    for (std::uint8_t marker = 1; marker <= 3; ++marker)
        fake.pushVideo("Cam A", test::FakeNDI::picture(marker));
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 3; }));
    test::processEvents();
    // Three frames at one instant: every one to the consumer, one to the main thread.
    EXPECT_EQ(published, 1);
    // The first frame of the burst is the one published; the two after it are skipped for the main
    // thread, not kept for later.
    EXPECT_EQ(markerOf(*manager->latestSampleBuffer()), 1);

    // Fifteen a second means one every 66.7 ms, so 67 ms is the first whole millisecond at which
    // another frame may be published.
    scheduler.manualClock().advance(std::chrono::milliseconds(67));
    fake.pushVideo("Cam A", test::FakeNDI::picture(4));
    ASSERT_TRUE(test::waitUntil([&] { return published == 2; }));
    EXPECT_EQ(markerOf(*manager->latestSampleBuffer()), 4);
    // The second published frame has the size of the first, so the size signal is not repeated.
    // The 32 by 8 picture below does trigger it.
    EXPECT_EQ(sizes, 1);

    scheduler.manualClock().advance(std::chrono::milliseconds(67));
    fake.pushVideo("Cam A", test::FakeNDI::picture(5, 32, 8));
    ASSERT_TRUE(test::waitUntil([&] { return published == 3; }));
    EXPECT_EQ(manager->frameSize(), QSize(32, 8));
    EXPECT_EQ(sizes, 2);
}

// A source that sends a frame and then stops: the watchdog turns
// isConnected off, the window writes the no-video line, and the finder's
// poll reconnects once the receiver has settled; video again resets it all.
TEST_F(NDIManagerTest, StalledFeedIsNoticedAndReconnectedAutomatically)
{
    const Clock& clock = scheduler.clock();
    defaults.set(QLatin1String(VideoSettingsKeys::selectedNDISourceName), QStringLiteral("Cam A"));
    manager = make({}, &clock, &scheduler);
    manager->setOnVideoFrame(frames.sink());
    fake.pushVideo("Cam A", test::FakeNDI::picture(1));
    manager->connect(QStringLiteral("Cam A"));
    ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 1; }));
    test::processEvents();
    // The advances in this case add up to receiver ages of 1, 4, 6 and 11 s: connected, stalled
    // for more than 3 s, first 5 s window over, second window over.
    scheduler.advance(1s);
    EXPECT_TRUE(manager->isConnected());

    // No more video: after 3 s the watchdog says so.
    scheduler.advance(3s);
    EXPECT_FALSE(manager->isConnected());
    // The window that began with the video closes; the next one, all "none", writes the line.
    scheduler.advance(2s);
    // Captures go on in real time while the manual clock stands still. Waiting for more than two
    // of them makes sure that a result is recorded at 6 s and the next window is open before the
    // clock jumps by 5 s.
    const int captures = fake.stats().captures;
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().captures > captures + 2; }));
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("No video from Cam A in 5s")) == 1; }));
    // The retry sentence belongs to a back-off, and there has been no automatic reconnect yet.
    EXPECT_EQ(log.count(QStringLiteral("Retrying every")), 0);

    // The receiver is now 11 s old: the finder's next poll reconnects.
    fake.setSources({"Cam A"});
    // Cam A is not listed before this point, so earlier polls could not reconnect and disturb the
    // steps above. The poll runs in real time, hence the long limit.
    ASSERT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("INFO Auto-reconnecting to Cam A")) == 1; }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().receiversCreated == 2; }));
    // Settling: no second reconnect while the new receiver is younger than 6 s.
    const int polls = fake.stats().sourcePolls;
    ASSERT_TRUE(test::waitUntil([&] { return fake.stats().sourcePolls >= polls + 1; }, 10s));
    test::processEvents();
    EXPECT_EQ(fake.stats().receiversCreated, 2);

    // Video again: connected at the next tick.
    fake.pushVideo("Cam A", test::FakeNDI::picture(2));
    ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 2; }));
    test::processEvents();
    scheduler.advance(1s);
    EXPECT_TRUE(manager->isConnected());
    EXPECT_EQ(fake.stats().destroyedWhileCapturing, 0);
}

}  // namespace

}  // namespace NDIManagerTest_cpp
}  // namespace corvallet
