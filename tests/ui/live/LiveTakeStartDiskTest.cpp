// The start's disk step: the recording folder's free space is read on the
// controller's disk queue, and what arrives while the disk is read (a stop,
// a second record request) is judged as while the take is prepared.
#include "LiveTakeFixture.h"

#include "recorder/RecordingManager.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace LiveTakeStartDiskTest_cpp {

using namespace corvallet;

namespace {

// Holds each read until released, and notes the thread it ran on.
class HeldFreeSpace final : public RecordingFreeSpaceProbe {
public:
    RecordingFolderReading read(const QString&) const override
    {
        std::unique_lock lock(m_lock);
        m_threads.append(QThread::currentThread());
        m_changed.notify_all();
        // Held only off the main thread: a read on it fails the test rather than hanging it.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            m_changed.wait(lock, [this] { return m_released; });
        return RecordingFolderReading{true, qint64(1) << 40};
    }
    void release()
    {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    QList<QThread*> threads() const
    {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable QList<QThread*> m_threads;
    bool m_released = false;
};

// Lets a held read go before the world (and its disk queue) is taken down.
struct ReleaseOnExit {
    HeldFreeSpace& probe;
    ~ReleaseOnExit() { probe.release(); }
};

TEST(LiveTakeStartDisk, TheFreeSpaceIsReadOffTheMainThreadAndAStopWhileItIsReadCancelsTheStart)
{
    auto probe = std::make_shared<HeldFreeSpace>();
    test::LiveTakeWorld world(probe);
    const ReleaseOnExit releaseOnExit{*probe};
    AppState& state = world.state();
    int preflights = 0;
    world.controller->setCameraPreflight([&](std::function<void(bool)> answer) {
        ++preflights;
        answer(true);
    });
    world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });
    QSignalSpy finished(world.controller.get(), &LiveTakeController::startFinished);

    world.controller->handleRecordRequest();
    // The main thread is free while the disk is read: the start shows as prepared.
    EXPECT_TRUE(world.controller->isPreparingRecording());
    EXPECT_TRUE(state.recordPreparing);
    ASSERT_TRUE(test::waitUntil([&] { return !probe->threads().isEmpty(); }));
    EXPECT_NE(probe->threads().first(), QCoreApplication::instance()->thread());

    // A second record request and the operator's stop arrive during the read.
    world.controller->handleRecordRequest();
    world.controller->stopRecording();
    EXPECT_TRUE(state.recordStartCancelled);
    probe->release();

    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    test::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(probe->threads().size(), 1);
    EXPECT_EQ(preflights, 0);
    EXPECT_FALSE(world.controller->isPreparingRecording());
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_FALSE(state.recordStartCancelled);
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(world.app.managers->recordingManager().isRecording());
    EXPECT_FALSE(state.currentRecordingInfo().has_value());
    EXPECT_TRUE(world.recoveryFiles().isEmpty());

    // The next request starts a take normally; its read runs on the queue too.
    world.controller->handleRecordRequest();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 2; }));
    EXPECT_TRUE(finished.at(1).first().toBool());
    EXPECT_EQ(preflights, 1);
    ASSERT_EQ(probe->threads().size(), 2);
    EXPECT_NE(probe->threads().at(1), QCoreApplication::instance()->thread());
    EXPECT_TRUE(state.isRecording());

    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    world.controller->stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state.isRecording());
}


// The live screen goes away while the take it prepares waits for the free
// space read, for the camera's preflight or for the encoder's: nothing is
// left preparing or standing under way, and the next screen's Record takes.
TEST(LiveTakeStartDisk, AScreenGoneWhileItPreparesATakeLeavesNoStartUnderWay)
{
    enum class HeldAt { freeSpace, cameraPreflight, encoderPreflight };
    for (const HeldAt heldAt : {HeldAt::freeSpace, HeldAt::cameraPreflight, HeldAt::encoderPreflight}) {
        SCOPED_TRACE(heldAt == HeldAt::freeSpace         ? "the free space read"
                     : heldAt == HeldAt::cameraPreflight ? "the camera's preflight"
                                                         : "the encoder's preflight");
        auto probe = std::make_shared<HeldFreeSpace>();
        test::LiveTakeWorld world(probe);
        const ReleaseOnExit releaseOnExit{*probe};
        AppState& state = world.state();
        if (heldAt != HeldAt::freeSpace)
            probe->release();
        bool asked = false;
        std::function<void(bool)> cameraAnswer;
        std::function<void()> encoderNext;
        world.controller->setCameraPreflight([&](std::function<void(bool)> answer) {
            asked = asked || heldAt == HeldAt::cameraPreflight;
            if (heldAt == HeldAt::cameraPreflight)
                cameraAnswer = std::move(answer);
            else
                answer(true);
        });
        world.controller->setEncoderPreflight([&](std::function<void()> next) {
            asked = asked || heldAt == HeldAt::encoderPreflight;
            if (heldAt == HeldAt::encoderPreflight)
                encoderNext = std::move(next);
            else
                next();
        });
        world.controller->handleRecordRequest();
        ASSERT_TRUE(state.recordPreparing);
        ASSERT_TRUE(state.recordStarting());
        if (heldAt == HeldAt::freeSpace)
            ASSERT_TRUE(test::waitUntil([&] { return !probe->threads().isEmpty(); }));
        else
            ASSERT_TRUE(test::waitUntil([&] { return asked; })) << "the preflight was never asked";
        world.controller.reset();
        probe->release();
        test::processEvents();
        EXPECT_FALSE(state.recordPreparing);
        EXPECT_FALSE(state.recordStarting());
        EXPECT_FALSE(state.isRecording());

        world.controller = world.makeController();
        world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
        world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });
        QSignalSpy finished(world.controller.get(), &LiveTakeController::startFinished);
        world.controller->handleRecordRequest();
        ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
        EXPECT_TRUE(finished.first().first().toBool());
        EXPECT_TRUE(state.isRecording());
        QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
        world.controller->stopRecording();
        ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
    }
}

}  // namespace

}  // namespace LiveTakeStartDiskTest_cpp
