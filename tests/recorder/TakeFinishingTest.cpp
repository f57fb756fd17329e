// Movies whose folders take no writes past the finish's bound: what they
// hold in memory together stays within one budget, the newest keep theirs,
// the oldest give up the end of theirs, and what was given up is said in
// the log and in each one's late outcome, and is missing from its file.
#include "recorder/TakeFinishing.h"

#include "platform/media/MovieReader.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

namespace corvallet {
namespace TakeFinishingTest_cpp {

namespace {

constexpr int kPictures = 30;

// The folder of every movie of the test: it takes no writes until opened.
struct HungFolder {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;

    void waitOpen()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return open; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

VideoFrame noiseFrame(int index)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 320, 240);
    std::mt19937 random(std::uint32_t(index) + 1);
    for (int y = 0; y < 240; ++y) {
        std::uint8_t* row = frame.mutableData(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < 320 * 4; ++x)
            row[x] = std::uint8_t(random());
    }
    return frame;
}

// A live take's writer whose folder hangs: every picture encoded waits in
// its backlog for the file.
std::unique_ptr<MovieWriter> hungTake(const QString& path, HungFolder& folder)
{
    auto created = MovieWriter::create(path, MovieFileType::mpeg4);
    if (!created)
        return nullptr;
    std::unique_ptr<MovieWriter> writer = std::move(*created);
    writer->setMovieFragmentInterval(0.5);
    writer->setEncodesOnOwnThread(12);
    writer->setWriteBacklog(60, std::size_t(512) << 20);
    writer->setFaultInjector([&folder](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write)
            folder.waitOpen();
        return std::nullopt;
    });
    MovieWriter::VideoSettings video;
    video.codec = MovieWriter::VideoSettings::Codec::h264;
    video.width = 320;
    video.height = 240;
    video.averageBitRate = 40'000'000;
    video.timeScale = 600;
    video.keyFrameInterval = 0.5;
    video.expectsMediaDataInRealTime = true;
    if (!writer->addVideoInput(video) || !writer->startWriting())
        return nullptr;
    writer->startSession(MediaTime{0, 600});
    for (int i = 0; i < kPictures; ++i) {
        if (!test::waitUntil([&] { return writer->isReadyForMoreMediaData(0); }, std::chrono::seconds(60)))
            return nullptr;
        if (!writer->appendVideo(0, noiseFrame(i), MediaTime{i * 24, 600}))
            return nullptr;
    }
    // The first picture is with the file; every other one waits for it.
    if (!test::waitUntil([&] { return writer->held().pictures == kPictures - 1; }, std::chrono::seconds(60)))
        return nullptr;
    return writer;
}

std::int64_t picturesIn(const QString& path)
{
    auto reader = MovieReader::open(path);
    if (!reader || !(*reader)->addPassthroughOutput(0) || !(*reader)->startReading())
        return -1;
    std::int64_t pictures = 0;
    for (;;) {
        const auto sample = (*reader)->copyNextSample();
        if (!sample || !*sample)
            return sample ? pictures : -1;
        ++pictures;
    }
}

class TakeFinishingBudget : public ::testing::Test {
protected:
    ~TakeFinishingBudget() override
    {
        folder.release();
        test::waitUntil([&] { return TakeFinishing::unfinished().empty(); }, std::chrono::seconds(120));
        TakeFinishing::setHeldBudget(TakeFinishing::kHeldBudgetBytes);
    }

    HungFolder folder;
    QDir dir{test::makeTempDir(QStringLiteral("budget"))};
    std::mutex lock;
    std::vector<TakeFinishing::Outcome> late;
};

}  // namespace

TEST_F(TakeFinishingBudget, UnfinishedTakesHoldNoMoreThanTheirBudgetTogetherAndTheOldestGiveUpTheEndOfTheirs)
{
    test::LogCapture log(QStringLiteral("recording"));
    std::size_t budget = 0;
    const QStringList names{QStringLiteral("Take 1.mp4"), QStringLiteral("Take 2.mp4"), QStringLiteral("Take 3.mp4")};
    for (const QString& name : names) {
        std::unique_ptr<MovieWriter> writer = hungTake(dir.filePath(name), folder);
        ASSERT_TRUE(writer) << qPrintable(name);
        const MovieWriter::Held held = writer->held();
        ASSERT_GT(held.bytes, std::size_t(100'000));
        if (budget == 0) {
            // Room for one take and a half of them.
            budget = held.bytes * 3 / 2;
            TakeFinishing::setHeldBudget(budget);
        }
        const auto finished = TakeFinishing::finishWithin(
            std::move(writer), {}, std::chrono::milliseconds(100), [this](const TakeFinishing::Outcome& outcome) {
                std::lock_guard guard(lock);
                late.push_back(outcome);
            });
        ASSERT_FALSE(finished) << "the folder takes no writes: the finish outlasts its bound";
        EXPECT_LE(TakeFinishing::heldBytes(), budget) << qPrintable(name);
    }
    ASSERT_EQ(TakeFinishing::unfinished().size(), 3u);
    log.settle();
    // The two older takes gave up pictures, each said with its seconds.
    const QStringList drops = log.lines().filter(QStringLiteral("gave up the last"));
    ASSERT_GE(drops.size(), 2) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(drops.filter(QStringLiteral("Take 1.mp4")).size() >= 1);
    EXPECT_TRUE(drops.filter(QStringLiteral("Take 2.mp4")).size() >= 1);
    EXPECT_TRUE(drops.filter(QStringLiteral("Take 3.mp4")).isEmpty()) << "the newest take is kept whole";
    EXPECT_TRUE(drops.first().contains(QStringLiteral(" pictures, "))) << qPrintable(drops.first());

    folder.release();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return late.size() == 3;
        },
        std::chrono::seconds(120)));
    std::lock_guard guard(lock);
    for (const TakeFinishing::Outcome& outcome : late) {
        const QString name = QFileInfo(outcome.path).fileName();
        ASSERT_EQ(outcome.status, MovieWriter::Status::completed) << qPrintable(name);
        const std::int64_t inFile = picturesIn(outcome.path);
        // Every picture is in the file or said to be dropped.
        EXPECT_EQ(inFile + outcome.dropped.pictures, kPictures) << qPrintable(name);
        if (name == names[2]) {
            EXPECT_EQ(outcome.dropped.pictures, 0);
            EXPECT_EQ(inFile, kPictures);
        } else {
            EXPECT_GT(outcome.dropped.pictures, 0) << qPrintable(name);
            EXPECT_GT(outcome.dropped.seconds, 0) << qPrintable(name);
        }
        if (name == names[0]) {
            EXPECT_EQ(inFile, 1) << "the oldest take keeps only what its file took";
        }
    }
}

}  // namespace TakeFinishingTest_cpp
}  // namespace corvallet
