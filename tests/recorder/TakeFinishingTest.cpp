// Movies whose folders take no writes past the finish's bound: what they
// hold in memory together (the pictures queued in front of their encoders,
// the encoded media waiting for the file, the encoders) stays within one
// budget, the newest keep theirs, the oldest give up the end of theirs, the
// pictures not yet encoded first, and are given up whole when their
// encoders alone overrun it; what was given up is said in the log and in
// each one's late outcome, and is missing from its file. Every movie is
// counted from the start of its finish, and one still moving on never gives
// up any of it. A finish whose
// encoder works slowly through the pictures still queued (a busy computer),
// its folder taking every write, is waited for past the bound and ends
// finished, every picture in its file.
#include "recorder/TakeFinishing.h"

#include "foundation/LeftBehindWork.h"

#include "RecorderTakeSupport.h"
#include "support/OpenGate.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace corvallet {
namespace TakeFinishingTest_cpp {

namespace {

constexpr int kPictures = 30;

// The folder of every movie of the test: it takes no writes until opened
// (but for the first few of each movie, when a movie says so).
using HungFolder = test::OpenGate;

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

// A live take's writer of 320x240 H.264 pictures, its session started:
// `encodeQueue` pictures wait for its encoder, `backlog` encoded ones for
// the file, `faults` injected as it works.
std::unique_ptr<MovieWriter> liveTakeWriter(const QString& path, int encodeQueue, int backlog, int averageBitRate,
                                            MovieWriter::FaultInjector faults)
{
    auto created = MovieWriter::create(path, MovieFileType::mpeg4);
    if (!created)
        return nullptr;
    std::unique_ptr<MovieWriter> writer = std::move(*created);
    writer->setMovieFragmentInterval(0.5);
    writer->setEncodesOnOwnThread(encodeQueue);
    writer->setWriteBacklog(backlog, std::size_t(512) << 20);
    writer->setFaultInjector(std::move(faults));
    MovieWriter::VideoSettings video;
    video.codec = MovieWriter::VideoSettings::Codec::h264;
    video.width = 320;
    video.height = 240;
    video.averageBitRate = averageBitRate;
    video.timeScale = 600;
    video.keyFrameInterval = 0.5;
    video.expectsMediaDataInRealTime = true;
    if (!writer->addVideoInput(video) || !writer->startWriting())
        return nullptr;
    writer->startSession(MediaTime{0, 600});
    return writer;
}

// A live take's writer whose folder hangs: every picture encoded waits in
// its backlog for the file.
std::unique_ptr<MovieWriter> hungTake(const QString& path, const std::shared_ptr<HungFolder>& folder)
{
    std::unique_ptr<MovieWriter> writer =
        liveTakeWriter(path, 12, 60, 40'000'000, [folder](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::write)
                folder->waitOpen();
            return std::nullopt;
        });
    if (!writer)
        return nullptr;
    for (int i = 0; i < kPictures; ++i) {
        if (!test::waitUntil([&] { return writer->isReadyForMoreMediaData(0); }, std::chrono::seconds(60)))
            return nullptr;
        if (!writer->appendVideo(0, noiseFrame(i), MediaTime{i * 24, 600}))
            return nullptr;
    }
    // The first picture is with the file; every other one waits for it.
    if (!test::waitUntil([&] { return writer->held().pictures == kPictures - 1; }, std::chrono::seconds(60)))
        return nullptr;
    // Its encoder is flushed and freed: what it holds is its encoded media.
    if (!writer->markAsFinished(0)
        || !test::waitUntil([&] { return writer->held().encoderBytes == 0; }, std::chrono::seconds(60)))
        return nullptr;
    return writer;
}

// Pictures of 640x360 (0.9 MB each) that encode quickly to little.
VideoFrame largeFrame(int index)
{
    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), (index * 7 + y) & 0xff, std::size_t(kWidth) * 4);
    return frame;
}

// A live take's writer of 640x360 pictures whose folder takes `openWrites`
// writes and then hangs; its backlog holds a fifth of a second, so once
// that is full its encoder waits for the file and its queue of pictures
// fills: appended until then, it holds every one of those raw pictures.
struct QueuedTake {
    std::unique_ptr<MovieWriter> writer;
    std::int64_t appended = 0;
};
constexpr int kQueueDepth = 12;
QueuedTake queuedTake(const QString& path, const std::shared_ptr<HungFolder>& folder, int openWrites)
{
    auto created = MovieWriter::create(path, MovieFileType::mpeg4);
    if (!created)
        return {};
    QueuedTake take;
    take.writer = std::move(*created);
    MovieWriter& writer = *take.writer;
    writer.setMovieFragmentInterval(0.5);
    writer.setEncodesOnOwnThread(kQueueDepth);
    writer.setWriteBacklog(0.2, std::size_t(512) << 20);
    auto writes = std::make_shared<std::atomic<int>>(0);
    writer.setFaultInjector([folder, writes, openWrites](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write && ++*writes > openWrites)
            folder->waitOpen();
        return std::nullopt;
    });
    MovieWriter::VideoSettings video;
    video.codec = MovieWriter::VideoSettings::Codec::h264;
    video.width = 640;
    video.height = 360;
    video.averageBitRate = 4'000'000;
    video.timeScale = 600;
    video.keyFrameInterval = 0.5;
    video.expectsMediaDataInRealTime = true;
    if (!writer.addVideoInput(video) || !writer.startWriting())
        return {};
    writer.startSession(MediaTime{0, 600});
    const std::size_t full = std::size_t(kQueueDepth) * std::size_t(largeFrame(0).byteCount());
    for (;;) {
        // Not ready while the encoder is busy, and for good once the
        // file's thread is held up in the folder and the encoder waits for
        // it with its queue full.
        if (!test::waitUntil(
                [&] {
                    return writer.isReadyForMoreMediaData(0)
                           || (*writes > openWrites && writer.isWaitingForWrites()
                               && writer.held().queuedBytes >= full);
                },
                std::chrono::seconds(60)))
            return {};
        if (!writer.isReadyForMoreMediaData(0))
            break;
        if (!writer.appendVideo(0, largeFrame(int(take.appended)), MediaTime{take.appended * 24, 600}))
            return {};
        ++take.appended;
    }
    return take;
}

// Pictures a take keeps for its writer that the budget may take back:
// handed out whole, each batch let go only once `gate` opens, by the thread
// that lets it go (recorded in `by`); `reclaims` counts the takes back.
struct KeptPictures {
    std::vector<VideoFrame> frames;
    test::OpenGate gate;
    std::mutex lock;
    std::vector<std::thread::id> by;
    std::atomic<int> reclaims{0};
    // Said by the take of its loss.
    QString said;
};

std::function<TakeFinishing::Admission::Reclaimed(std::size_t)> reclaimOf(const std::shared_ptr<KeptPictures>& kept)
{
    return [kept](std::size_t) {
        TakeFinishing::Admission::Reclaimed back;
        for (const VideoFrame& frame : kept->frames)
            back.bytes += std::size_t(frame.byteCount());
        auto frames = std::make_shared<std::vector<VideoFrame>>(std::exchange(kept->frames, {}));
        back.memory = std::shared_ptr<void>(frames.get(), [frames, kept](void*) mutable {
            kept->gate.waitOpen();
            {
                std::lock_guard guard(kept->lock);
                kept->by.push_back(std::this_thread::get_id());
            }
            frames.reset();
        });
        back.said = kept->said;
        ++kept->reclaims;
        return back;
    };
}

class TakeFinishingBudget : public ::testing::Test {
protected:
    ~TakeFinishingBudget() override
    {
        folder->release();
        test::waitUntil([&] { return TakeFinishing::counted().empty(); }, std::chrono::seconds(120));
        TakeFinishing::setHeldBudget(TakeFinishing::kHeldBudgetBytes);
        TakeFinishing::setOnAdmitted({});
    }

    // The outcomes of the finishes that outlasted their bound, as their
    // threads hand them over (which may come after the case: a finishing
    // thread lets its writer and its place in the budget go before it tells
    // its late outcome). Shared with those threads, as the folder is with the
    // writers' fault hooks.
    struct LateOutcomes {
        std::mutex lock;
        std::vector<TakeFinishing::Outcome> outcomes;
    };
    TakeFinishing::Late keepLate() const
    {
        return [lates = lates](const TakeFinishing::Outcome& outcome) {
            std::lock_guard guard(lates->lock);
            lates->outcomes.push_back(outcome);
        };
    }

    // Until the late outcomes of `count` finishes are in.
    bool waitForLate(std::size_t count)
    {
        return test::waitUntil(
            [&] {
                std::lock_guard guard(lates->lock);
                return lates->outcomes.size() == count;
            },
            std::chrono::seconds(120));
    }

    // What the budget counts as each movie comes in, once the older gave up
    // what it asked of them: read there, not after (an older take's encoder
    // goes on shrinking what it holds once its end was cut). Watched until
    // the case ends.
    struct Admitted {
        std::atomic<std::size_t> most{0};
        std::atomic<std::size_t> last{0};
    };
    std::shared_ptr<Admitted> watchAdmissions()
    {
        auto seen = std::make_shared<Admitted>();
        TakeFinishing::setOnAdmitted([seen](const std::vector<TakeFinishing::Counted>& counted) {
            std::size_t all = 0;
            for (const TakeFinishing::Counted& movie : counted)
                all += movie.bytes;
            seen->most = std::max(seen->most.load(), all);
            seen->last = all;
        });
        return seen;
    }

    // An older take held up by its folder with its encoders, and a newer one
    // whose writer moves on, wanting room for six pictures: a budget with
    // room for the newer writer and its pictures, and half the older take's
    // encoders.
    struct RoomCase {
        QueuedTake older;
        MovieWriter::Held olderHeld;
        std::unique_ptr<MovieWriter> newer;
        std::size_t picture = 0;
        std::size_t wanted = 0;
        std::size_t budget = 0;
    };
    std::optional<RoomCase> olderHeldUpNewerMovingOn()
    {
        RoomCase room;
        room.older = queuedTake(dir.filePath(QStringLiteral("Take 1.mp4")), folder, 0);
        if (!room.older.writer)
            return std::nullopt;
        room.olderHeld = room.older.writer->held();
        room.newer = liveTakeWriter(dir.filePath(QStringLiteral("Take 2.mp4")), 12, 60, 4'000'000, {});
        if (room.olderHeld.encoderBytes == 0 || !room.newer || room.newer->isWaitingForWrites())
            return std::nullopt;
        room.picture = std::size_t(largeFrame(0).byteCount());
        room.wanted = 6 * room.picture;
        room.budget = room.newer->held().bytes + room.wanted + room.olderHeld.encoderBytes / 2;
        TakeFinishing::setHeldBudget(room.budget);
        return room;
    }

    const std::shared_ptr<HungFolder> folder = std::make_shared<HungFolder>();
    QDir dir{test::makeTempDir(QStringLiteral("budget"))};
    const std::shared_ptr<LateOutcomes> lates = std::make_shared<LateOutcomes>();
    std::mutex& lock = lates->lock;
    std::vector<TakeFinishing::Outcome>& late = lates->outcomes;
};

}  // namespace

// Each picture takes its encoder a fixed while (the fault hook holds it); the
// finish begins with more queued than the bound's worth of them. The bound
// is many pictures' while: the writer moves on well within it all along.
TEST(TakeFinishingSlowEncoder, AFinishWhoseEncoderStillMovesOnIsWaitedForPastTheBoundAndKeepsEveryPicture)
{
    constexpr int kQueued = 20;
    constexpr auto kPerPicture = std::chrono::milliseconds(300);
    constexpr auto kBound = std::chrono::seconds(4);
    static_assert((kQueued - 1) * kPerPicture > kBound, "the finish outlasts the bound");
    const QDir dir(test::makeTempDir(QStringLiteral("slow-encoder")));
    std::unique_ptr<MovieWriter> writer = liveTakeWriter(
        dir.filePath(QStringLiteral("Take 1.mp4")), kQueued, 20, 4'000'000,
        [perPicture = kPerPicture](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::encode)
                std::this_thread::sleep_for(perPicture);
            return std::nullopt;
        });
    ASSERT_TRUE(writer);
    // Appended until the queue in front of the encoder is full.
    std::int64_t appended = 0;
    while (writer->isReadyForMoreMediaData(0)) {
        ASSERT_TRUE(writer->appendVideo(0, noiseFrame(int(appended)), MediaTime{appended * 24, 600}));
        ++appended;
    }
    ASSERT_GE(appended, kQueued);
    const auto late = std::make_shared<std::atomic<bool>>(false);
    const auto finished = TakeFinishing::finishWithin(std::move(writer), {}, kBound,
                                                      [late](const TakeFinishing::Outcome&) { *late = true; });
    EXPECT_TRUE(finished) << "the encoder moved on all along, yet the finish was left unfinished at its bound";
    if (finished) {
        EXPECT_EQ(finished->status, MovieWriter::Status::completed);
        EXPECT_TRUE(TakeFinishing::unfinished().empty());
        EXPECT_EQ(test::picturesInMovie(finished->path), appended);
    }
    EXPECT_TRUE(test::waitUntil([] { return TakeFinishing::unfinished().empty(); }, std::chrono::seconds(120)));
}

// A finish left by its bound to its own thread is work left behind from its
// start to its last step (its late outcome told), its encoders freed or
// not: a process that ends meanwhile ends without its exit handlers, which
// would tear down what the finish still uses once its folder answers.
TEST(TakeFinishingLeftBehind, AFinishPastItsBoundIsWorkLeftBehindUntilItsLateOutcomeIsTold)
{
    const QDir dir(test::makeTempDir(QStringLiteral("left-behind")));
    const auto folder = std::make_shared<HungFolder>();
    const auto folderBack = qScopeGuard([folder] { folder->release(); });
    const int before = LeftBehindWork::stillRunning();
    // Its encoder flushed and freed (what held the process's end before):
    // only its encoded media waits for the folder.
    std::unique_ptr<MovieWriter> writer = hungTake(dir.filePath(QStringLiteral("Take 1.mp4")), folder);
    ASSERT_TRUE(writer);
    ASSERT_EQ(LeftBehindWork::stillRunning(), before);
    const auto telling = std::make_shared<test::OpenGate>();
    const auto told = std::make_shared<std::atomic<bool>>(false);
    const auto tellingGoesOn = qScopeGuard([telling] { telling->release(); });
    ASSERT_FALSE(TakeFinishing::finishWithin(std::move(writer), {}, std::chrono::milliseconds(100),
                                             [telling, told](const TakeFinishing::Outcome&) {
                                                 *told = true;
                                                 telling->waitOpen();
                                             }));
    EXPECT_EQ(LeftBehindWork::stillRunning(), before + 1);
    const std::optional<QString> named = LeftBehindWork::oldestRunning();
    ASSERT_TRUE(named);
    if (before == 0)
        EXPECT_TRUE(named->contains(QStringLiteral("Take 1.mp4"))) << named->toStdString();
    // The folder answers: the movie is finished and its outcome told, the
    // finish still under way while it is.
    folder->release();
    ASSERT_TRUE(test::waitUntil([&] { return told->load(); }, std::chrono::seconds(60)));
    EXPECT_EQ(LeftBehindWork::stillRunning(), before + 1);
    telling->release();
    EXPECT_TRUE(test::waitUntil([&] { return LeftBehindWork::stillRunning() == before; }, std::chrono::seconds(60)))
        << LeftBehindWork::oldestRunning().value_or(QString()).toStdString();
}

// A movie whose encoder still works through its queue on a folder that
// takes every write holds more than the whole budget: it only shrinks, and
// keeps every picture.
TEST_F(TakeFinishingBudget, AMovieStillMovingOnKeepsEveryPictureThoughItHoldsMoreThanTheBudget)
{
    test::LogCapture log(QStringLiteral("recording"));
    constexpr int kQueued = 12;
    std::unique_ptr<MovieWriter> writer = liveTakeWriter(
        dir.filePath(QStringLiteral("Take 1.mp4")), kQueued, 20, 4'000'000,
        [](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::encode)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return std::nullopt;
        });
    ASSERT_TRUE(writer);
    std::int64_t appended = 0;
    while (writer->isReadyForMoreMediaData(0)) {
        ASSERT_TRUE(writer->appendVideo(0, noiseFrame(int(appended)), MediaTime{appended * 24, 600}));
        ++appended;
    }
    ASSERT_GT(writer->held().bytes, std::size_t(1) << 20);
    TakeFinishing::setHeldBudget(std::size_t(1) << 20);
    const auto finished = TakeFinishing::finishWithin(std::move(writer), {}, std::chrono::seconds(30), {});
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, MovieWriter::Status::completed);
    EXPECT_EQ(finished->dropped.pictures, 0);
    EXPECT_EQ(test::picturesInMovie(finished->path), appended);
    log.settle();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("The takes being finished hold more than")).isEmpty())
        << qPrintable(log.lines().join(QLatin1Char('\n')));
}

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
        ASSERT_GT(held.packetBytes, held.bytes / 2);
        if (budget == 0) {
            // Room for one take and a half of them.
            budget = held.bytes * 3 / 2;
            TakeFinishing::setHeldBudget(budget);
        }
        const auto finished = TakeFinishing::finishWithin(
            std::move(writer), {}, std::chrono::milliseconds(100), keepLate());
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

    folder->release();
    ASSERT_TRUE(waitForLate(3));
    std::lock_guard guard(lock);
    for (const TakeFinishing::Outcome& outcome : late) {
        const QString name = QFileInfo(outcome.path).fileName();
        ASSERT_EQ(outcome.status, MovieWriter::Status::completed) << qPrintable(name);
        const std::int64_t inFile = test::picturesInMovie(outcome.path);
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

// A movie is counted from the moment its take asks for its finish (its
// admission), with what the take keeps for it besides its writer, not once
// its bound has passed: the older movies give up the end of theirs then, and
// the newest finish, its folder answering again within its bound, keeps
// every picture. Each give-up names the movie by its whole path.
TEST_F(TakeFinishingBudget, AMovieIsCountedFromTheStartOfItsFinishWithWhatItsTakeKeepsAndTheOlderGiveUpTheirsAtOnce)
{
    test::LogCapture log(QStringLiteral("recording"));
    std::unique_ptr<MovieWriter> older = hungTake(dir.filePath(QStringLiteral("Take 1.mp4")), folder);
    ASSERT_TRUE(older);
    const MovieWriter::Held held = older->held();
    ASSERT_GT(held.packetBytes, held.bytes / 2);
    // Room for two of them and no more.
    const std::size_t budget = held.bytes * 2;
    TakeFinishing::setHeldBudget(budget);
    ASSERT_FALSE(TakeFinishing::finishWithin(std::move(older), {}, std::chrono::milliseconds(100),
                                             keepLate()));
    std::unique_ptr<MovieWriter> newer = hungTake(dir.filePath(QStringLiteral("Take 2.mp4")), folder);
    ASSERT_TRUE(newer);
    TakeFinishing::Admission admission = TakeFinishing::admit(*newer);
    EXPECT_LE(TakeFinishing::heldBytes(), budget);
    log.settle();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("gave up the last")).isEmpty()) << "both fit";
    // Its take keeps half a movie's worth of pictures for it besides.
    admission.keeps(held.bytes / 2);
    EXPECT_LE(TakeFinishing::heldBytes(), budget);
    log.settle();
    const QStringList drops = log.lines().filter(QStringLiteral("gave up the last"));
    ASSERT_EQ(drops.size(), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(drops.first().contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("Take 1.mp4")))))
        << qPrintable(drops.first());
    admission.keeps(0);

    // Its finish, within a bound its folder answers in.
    std::optional<TakeFinishing::Outcome> finished;
    std::thread finishing([&] {
        finished = TakeFinishing::finishWithin(std::move(newer), {}, std::chrono::seconds(120), {},
                                               std::move(admission));
    });
    ASSERT_TRUE(test::waitUntil([] { return TakeFinishing::counted().size() == 2; }, std::chrono::seconds(60)));
    const std::vector<TakeFinishing::Counted> counted = TakeFinishing::counted();
    EXPECT_TRUE(counted[0].unfinished);
    EXPECT_FALSE(counted[1].unfinished) << "the newest is within its bound";
    EXPECT_EQ(counted[1].path, dir.filePath(QStringLiteral("Take 2.mp4")));
    EXPECT_LE(TakeFinishing::heldBytes(), budget);
    EXPECT_EQ(TakeFinishing::unfinished().size(), 1u);
    folder->release();
    finishing.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, MovieWriter::Status::completed);
    EXPECT_EQ(test::picturesInMovie(finished->path), kPictures);
    ASSERT_TRUE(waitForLate(1));
    std::lock_guard guard(lock);
    EXPECT_GT(late.front().dropped.pictures, 0);
    EXPECT_EQ(test::picturesInMovie(late.front().path) + late.front().dropped.pictures, kPictures);
}

// An older take held up by its folder keeps pictures for its writer beside
// it (its finish has not reached them yet) when a newer take comes in whose
// writer is counted whole: the budget takes those pictures back before it
// counts the newer one, so it is never read over at the admission, and the
// older take's loss is said with its folder. Before, the newer take came in
// with the older one's pictures still counted, over the budget, until the
// older take's own finish let them go. The pictures taken back are let go
// neither under the budget's lock nor on the admitting thread (a stop's
// hand-over on the writer queue the next take needs): the admission returns
// while they are still being freed, and they stay counted until they are.
TEST_F(TakeFinishingBudget, ANewerTakeComesInOnlyOnceTheBudgetTookBackWhatAnOlderTakeHeldUpKeptForItsWriter)
{
    test::LogCapture log(QStringLiteral("recording"));
    QueuedTake older = queuedTake(dir.filePath(QStringLiteral("Take 1.mp4")), folder, 2);
    ASSERT_TRUE(older.writer);
    ASSERT_TRUE(older.writer->isWaitingForWrites());
    const std::size_t movie = older.writer->held().bytes;
    // Room for two movies' writers, not for the older one's pictures too.
    const std::size_t budget = movie * 2;
    TakeFinishing::setHeldBudget(budget);
    // What the older take keeps besides: a movie and a half of pictures.
    const auto kept = std::make_shared<KeptPictures>();
    kept->said = QStringLiteral("Take 1 gave back its pictures");
    std::size_t keptBytes = 0;
    while (keptBytes < movie * 3 / 2) {
        kept->frames.push_back(largeFrame(int(kept->frames.size())));
        keptBytes += std::size_t(kept->frames.back().byteCount());
    }
    TakeFinishing::Admission olderAdmission = TakeFinishing::admit(*older.writer, keptBytes);
    // The pictures' release is held here until the admission returned.
    const auto released = qScopeGuard([kept] { kept->gate.release(); });
    olderAdmission.setReclaim(reclaimOf(kept));
    QueuedTake newer = queuedTake(dir.filePath(QStringLiteral("Take 2.mp4")), folder, 0);
    ASSERT_TRUE(newer.writer);
    const std::shared_ptr<Admitted> admitted = watchAdmissions();
    TakeFinishing::Admission newerAdmission = TakeFinishing::admit(*newer.writer);
    EXPECT_LE(admitted->last.load(), budget) << "the newer take came in over the budget";
    EXPECT_EQ(kept->reclaims.load(), 1);
    EXPECT_TRUE(kept->frames.empty());
    // Returned with the pictures taken back not yet let go: still counted in
    // what the finishing takes hold, though no longer the older take's.
    const std::size_t writers = older.writer->held().bytes + newer.writer->held().bytes;
    EXPECT_GE(TakeFinishing::heldBytes(), writers + keptBytes) << "memory still held was counted nowhere";
    EXPECT_EQ(TakeFinishing::counted().front().keeps, 0u);
    kept->gate.release();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(kept->lock);
            return !kept->by.empty();
        },
        std::chrono::seconds(60)));
    {
        std::lock_guard guard(kept->lock);
        EXPECT_NE(kept->by.front(), std::this_thread::get_id()) << "the admitting thread let them go";
    }
    ASSERT_TRUE(test::waitUntil([&] { return TakeFinishing::heldBytes() < writers + keptBytes; },
                                std::chrono::seconds(60)))
        << TakeFinishing::heldBytes();
    log.settle();
    EXPECT_FALSE(log.lines().filter(QStringLiteral("Take 1 gave back its pictures")).isEmpty())
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    folder->release();
    newerAdmission = {};
    olderAdmission = {};
    (void)older.writer->finishWriting();
    (void)newer.writer->finishWriting();
}

// Many takes back in a row, while letting go the first of them is held:
// every admission returns at once, one thread lets them all go, one after
// another, and once they are gone nothing counts as leaving.
TEST_F(TakeFinishingBudget, ManyPicturesTakenBackAreLetGoByOneThreadAndNothingStaysLeaving)
{
    constexpr int kRounds = 6;
    QueuedTake older = queuedTake(dir.filePath(QStringLiteral("Take 1.mp4")), folder, 2);
    ASSERT_TRUE(older.writer);
    ASSERT_TRUE(older.writer->isWaitingForWrites());
    QueuedTake newer = queuedTake(dir.filePath(QStringLiteral("Take 2.mp4")), folder, 0);
    ASSERT_TRUE(newer.writer);
    const auto kept = std::make_shared<KeptPictures>();
    const auto released = qScopeGuard([kept] { kept->gate.release(); });
    TakeFinishing::setHeldBudget(std::numeric_limits<std::size_t>::max() / 2);
    TakeFinishing::Admission olderAdmission = TakeFinishing::admit(*older.writer);
    olderAdmission.setReclaim(reclaimOf(kept));
    for (int round = 1; round <= kRounds; ++round) {
        // The older take keeps four pictures for its writer...
        TakeFinishing::setHeldBudget(std::numeric_limits<std::size_t>::max() / 2);
        std::size_t keptBytes = 0;
        for (int i = 0; i < 4; ++i) {
            kept->frames.push_back(largeFrame(round * 4 + i));
            keptBytes += std::size_t(kept->frames.back().byteCount());
        }
        olderAdmission.keeps(keptBytes);
        // ...which the budget has room for only once they are taken back.
        TakeFinishing::setHeldBudget(older.writer->held().bytes + newer.writer->held().bytes + keptBytes / 2);
        TakeFinishing::Admission newerAdmission = TakeFinishing::admit(*newer.writer);
        EXPECT_EQ(kept->reclaims.load(), round);
        EXPECT_TRUE(kept->frames.empty());
    }
    kept->gate.release();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(kept->lock);
            return kept->by.size() == std::size_t(kRounds);
        },
        std::chrono::seconds(60)));
    {
        std::lock_guard guard(kept->lock);
        const std::vector<std::thread::id> by = kept->by;
        EXPECT_EQ(std::count(by.begin(), by.end(), by.front()), kRounds) << "more than one thread let them go";
        EXPECT_EQ(std::count(by.begin(), by.end(), std::this_thread::get_id()), 0) << "the admitting thread let them go";
    }
    olderAdmission = {};
    EXPECT_TRUE(test::waitUntil([] { return TakeFinishing::heldBytes() == 0; }, std::chrono::seconds(60)))
        << TakeFinishing::heldBytes() << " bytes still counted as leaving";
    folder->release();
    (void)older.writer->finishWriting();
    (void)newer.writer->finishWriting();
}

// The newest take comes in keeping more pictures besides its writer than
// the whole budget (a recorder that fell behind its hung folder): those
// beyond the room left go as they reach its writer, the newest media first.
// Its writer keeps what it holds, the older take gives up only the end of
// its own, and no writer is given up whole for pictures that giving it up
// would not free.
TEST_F(TakeFinishingBudget, ATakeKeepingMoreThanTheBudgetLosesItsNewestPicturesAndNoWriterIsGivenUpWholeForThem)
{
    test::LogCapture log(QStringLiteral("recording"));
    const QStringList names{QStringLiteral("Take 1.mp4"), QStringLiteral("Take 2.mp4")};
    std::vector<QueuedTake> takes;
    for (const QString& name : names) {
        takes.push_back(queuedTake(dir.filePath(name), folder, 0));
        ASSERT_TRUE(takes.back().writer) << qPrintable(name);
    }
    ASSERT_TRUE(takes[1].writer->isWaitingForWrites());
    // Room for both writers as they are, and no more.
    const std::size_t budget = takes[0].writer->held().bytes + takes[1].writer->held().bytes;
    TakeFinishing::setHeldBudget(budget);
    ASSERT_FALSE(TakeFinishing::finishWithin(std::move(takes[0].writer), {}, std::chrono::milliseconds(100),
                                             keepLate()));
    // The newest take keeps twice the budget's worth of pictures besides.
    TakeFinishing::Admission admission = TakeFinishing::admit(*takes[1].writer, budget * 2);
    log.settle();
    const QStringList said = log.lines().filter(QStringLiteral("The takes being finished hold more than"));
    EXPECT_TRUE(said.filter(QStringLiteral("given up whole")).isEmpty()) << qPrintable(said.join(QLatin1Char('\n')));
    EXPECT_TRUE(said.filter(QStringLiteral("Take 2.mp4")).isEmpty()) << "the newest writer keeps what it holds\n"
                                                                    << qPrintable(said.join(QLatin1Char('\n')));
    EXPECT_FALSE(said.filter(QStringLiteral("Take 1.mp4")).isEmpty()) << qPrintable(log.lines().join(QLatin1Char('\n')));
    // The take lets go what its writer has no room for: within the budget.
    admission.keeps(0);
    EXPECT_LE(TakeFinishing::heldBytes(), budget);

    std::optional<TakeFinishing::Outcome> finished;
    std::thread finishing([&] {
        finished = TakeFinishing::finishWithin(std::move(takes[1].writer), {}, std::chrono::seconds(120), {},
                                               std::move(admission));
    });
    ASSERT_TRUE(test::waitUntil([] { return TakeFinishing::counted().size() == 2; }, std::chrono::seconds(60)));
    folder->release();
    finishing.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, MovieWriter::Status::completed);
    EXPECT_EQ(test::picturesInMovie(finished->path), takes[1].appended) << "the newest take lost what its writer held";
    ASSERT_TRUE(waitForLate(1));
    std::lock_guard guard(lock);
    EXPECT_EQ(late.front().status, MovieWriter::Status::completed) << "the older take was given up whole";
    EXPECT_FALSE(late.front().dropped.givenUp);
    EXPECT_EQ(test::picturesInMovie(late.front().path) + late.front().dropped.pictures, takes[0].appended);
}

// A stopped take comes to its finish holding more pictures than the whole
// budget (the recorder's bound allows more): it is counted with only those
// the budget has room for, the older take held up by its folder giving up
// what that room needs and no more, and as its pictures go into its writer
// they leave the take's count. At no admission or keep is the budget read
// over.
TEST_F(TakeFinishingBudget, ATakeHandedOverTakesOnlyTheRoomForItsHeldPicturesAndTheBudgetIsNeverReadOver)
{
    test::LogCapture log(QStringLiteral("recording"));
    const QStringList names{QStringLiteral("Take 1.mp4"), QStringLiteral("Take 2.mp4")};
    std::vector<QueuedTake> takes;
    for (const QString& name : names) {
        takes.push_back(queuedTake(dir.filePath(name), folder, 0));
        ASSERT_TRUE(takes.back().writer) << qPrintable(name);
    }
    const std::size_t picture = std::size_t(largeFrame(0).byteCount());
    const MovieWriter::Held older = takes[0].writer->held();
    ASSERT_GT(older.bytes - older.writingBytes, 2 * picture);
    // Room for both writers and four pictures.
    const std::size_t budget = older.bytes + takes[1].writer->held().bytes + 4 * picture;
    TakeFinishing::setHeldBudget(budget);
    const std::shared_ptr<Admitted> admitted = watchAdmissions();
    ASSERT_FALSE(TakeFinishing::finishWithin(std::move(takes[0].writer), {}, std::chrono::milliseconds(100),
                                             keepLate()));
    ASSERT_EQ(TakeFinishing::unfinished().size(), 1u);
    // The newest take holds twice the budget's worth of pictures.
    const std::size_t held = (2 * budget / picture) * picture;
    std::size_t room = 0;
    TakeFinishing::Admission admission = TakeFinishing::admitWithRoom(*takes[1].writer, 0, held, room);
    EXPECT_LE(admitted->most.load(), budget) << "the budget was read over at the admission";
    EXPECT_LE(TakeFinishing::heldBytes(), budget);
    // The room is what the older take could give up and four pictures; it
    // gave up only that (whole pictures: within one of it).
    EXPECT_GE(room, 4 * picture);
    EXPECT_LT(room, held);
    EXPECT_GE(admitted->last.load() + picture, budget) << "the older take gave up more than was needed";
    // The take keeps the pictures the room holds, and each leaves its count
    // as it goes into the writer.
    std::size_t kept = (room / picture) * picture;
    admission.keeps(kept);
    while (kept > 0) {
        kept -= picture;
        admission.keeps(kept);
        EXPECT_LE(TakeFinishing::heldBytes(), budget);
    }
    EXPECT_LE(admitted->most.load(), budget);
    log.settle();
    const QStringList said = log.lines().filter(QStringLiteral("The takes being finished hold more than"));
    EXPECT_TRUE(said.filter(QStringLiteral("given up whole")).isEmpty()) << qPrintable(said.join(QLatin1Char('\n')));
    EXPECT_TRUE(said.filter(QStringLiteral("Take 2.mp4")).isEmpty()) << "the newest writer keeps what it holds";

    std::optional<TakeFinishing::Outcome> finished;
    std::thread finishing([&] {
        finished = TakeFinishing::finishWithin(std::move(takes[1].writer), {}, std::chrono::seconds(120), {},
                                               std::move(admission));
    });
    ASSERT_TRUE(test::waitUntil([] { return TakeFinishing::counted().size() == 2; }, std::chrono::seconds(60)));
    folder->release();
    finishing.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, MovieWriter::Status::completed);
    EXPECT_EQ(test::picturesInMovie(finished->path), takes[1].appended) << "the newest take lost what its writer held";
}

// A stopped take whose writer moves on (its folder answers) comes to its
// finish holding pictures, beside an older take held up by its folder whose
// encoders alone leave too little room for them: the older take is given up
// whole for them (its encoders freed by its finishing thread a moment later)
// and the newest keeps every picture, the budget never read over. Those
// taken by the same stop's mirror, or another stop at once, find no room
// counted twice: their room is what is left.
TEST_F(TakeFinishingBudget, ATakeMovingOnGetsTheRoomTheOlderHeldUpTakesEncodersFreeOnceTheyAreGivenUp)
{
    test::LogCapture log(QStringLiteral("recording"));
    std::optional<RoomCase> made = olderHeldUpNewerMovingOn();
    ASSERT_TRUE(made);
    QueuedTake& older = made->older;
    std::unique_ptr<MovieWriter>& newer = made->newer;
    const std::size_t picture = made->picture;
    const std::size_t wanted = made->wanted;
    const std::size_t budget = made->budget;
    // Its finish outlasts its bound with room for all it holds: nothing of it
    // is cut before the newer take comes in (a cut lets its encoder go on,
    // dropping, and its finish free the encoders by itself), so they are its
    // own still then, waiting on its folder.
    TakeFinishing::setHeldBudget(std::numeric_limits<std::size_t>::max() / 2);
    ASSERT_FALSE(TakeFinishing::finishWithin(std::move(older.writer), {}, std::chrono::milliseconds(100),
                                             keepLate()));
    TakeFinishing::setHeldBudget(budget);
    const std::shared_ptr<Admitted> admitted = watchAdmissions();
    std::size_t room = 0;
    TakeFinishing::Admission admission = TakeFinishing::admitWithRoom(*newer, 0, wanted, room);
    EXPECT_EQ(room, wanted) << "the newest take lost " << (wanted - room) / picture
                            << " pictures to the encoders of a take held up by its folder";
    EXPECT_LE(admitted->most.load(), budget) << "the budget was read over at the admission";
    EXPECT_LE(TakeFinishing::heldBytes(), budget);
    // A second admission at once (the same stop's mirror) finds only what is left.
    std::unique_ptr<MovieWriter> third =
        liveTakeWriter(dir.filePath(QStringLiteral("Take 2 mirror.mp4")), 12, 60, 4'000'000, {});
    ASSERT_TRUE(third);
    std::size_t thirdRoom = 0;
    TakeFinishing::Admission thirdAdmission = TakeFinishing::admitWithRoom(*third, 0, wanted, thirdRoom);
    EXPECT_LE(TakeFinishing::heldBytes(), budget);
    EXPECT_LE(admitted->most.load(), budget);
    EXPECT_LT(thirdRoom, wanted) << "room counted twice";
    thirdAdmission = {};
    ASSERT_TRUE(third->finishWriting());
    log.settle();
    // The older take is given up whole for the room, unless its finish,
    // its end cut, freed its encoders by itself first (its encoder goes on
    // dropping what follows the cut): either way the newest has its room.
    const QStringList givenUp = log.lines().filter(QStringLiteral("was given up whole"));
    ASSERT_LE(givenUp.size(), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    for (const QString& line : givenUp)
        EXPECT_TRUE(line.contains(QStringLiteral("Take 1.mp4"))) << qPrintable(line);

    // Every picture it kept goes into its writer, leaving its count.
    std::size_t kept = room;
    admission.keeps(kept);
    for (std::int64_t i = 0; kept >= picture; ++i) {
        ASSERT_TRUE(test::waitUntil([&] { return newer->isReadyForMoreMediaData(0); }, std::chrono::seconds(60)));
        ASSERT_TRUE(newer->appendVideo(0, noiseFrame(int(i)), MediaTime{i * 24, 600}));
        kept -= picture;
        admission.keeps(kept);
        EXPECT_LE(TakeFinishing::heldBytes(), budget);
    }
    const auto finished = TakeFinishing::finishWithin(std::move(newer), {}, std::chrono::seconds(120), {},
                                                      std::move(admission));
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, MovieWriter::Status::completed);
    EXPECT_EQ(test::picturesInMovie(finished->path), std::int64_t(wanted / picture));
    folder->release();
    ASSERT_TRUE(waitForLate(1));
    std::lock_guard guard(lock);
    EXPECT_GT(late.front().dropped.pictures, 0) << "the older take gave up nothing for the room";
    EXPECT_EQ(late.front().dropped.givenUp, givenUp.size() == 1);
}

TEST_F(TakeFinishingBudget, PicturesQueuedInFrontOfTheEncodersCountAndTheOlderTakesGiveThemUpFirst)
{
    test::LogCapture log(QStringLiteral("recording"));
    const QStringList names{QStringLiteral("Take 1.mp4"), QStringLiteral("Take 2.mp4")};
    std::vector<QueuedTake> takes;
    for (const QString& name : names) {
        takes.push_back(queuedTake(dir.filePath(name), folder, 0));
        ASSERT_TRUE(takes.back().writer) << qPrintable(name);
    }
    const MovieWriter::Held first = takes[0].writer->held();
    const std::size_t picture = std::size_t(largeFrame(0).byteCount());
    // The raw pictures waiting for the encoder are what the take holds most.
    ASSERT_GE(first.queuedBytes, std::size_t(kQueueDepth) * picture);
    ASSERT_GT(first.encoderBytes, 0u);
    ASSERT_EQ(first.bytes, first.queuedBytes + first.packetBytes + first.encoderBytes + first.writingBytes);
    ASSERT_GE(first.pictures, kQueueDepth);
    const std::size_t newestQueued = takes[1].writer->held().queuedBytes;
    // Room for the newest take and the older one less half its queued pictures.
    const std::size_t budget = takes[1].writer->held().bytes + first.bytes - first.queuedBytes / 2;
    TakeFinishing::setHeldBudget(budget);
    for (QueuedTake& take : takes) {
        const auto finished = TakeFinishing::finishWithin(
            std::move(take.writer), {}, std::chrono::milliseconds(100), keepLate());
        ASSERT_FALSE(finished) << "the folder takes no writes: the finish outlasts its bound";
    }
    ASSERT_EQ(TakeFinishing::unfinished().size(), 2u);
    // What the unfinished takes hold counts the newest one's queued pictures.
    EXPECT_GE(TakeFinishing::heldBytes(), newestQueued);
    EXPECT_TRUE(test::waitUntil([&] { return TakeFinishing::heldBytes() <= budget; }, std::chrono::seconds(60)))
        << TakeFinishing::heldBytes() << " held of " << budget;
    log.settle();
    const QStringList drops = log.lines().filter(QStringLiteral("gave up the last"));
    ASSERT_EQ(drops.size(), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(drops.first().contains(QStringLiteral("Take 1.mp4"))) << qPrintable(drops.first());
    EXPECT_TRUE(drops.first().contains(QStringLiteral("not yet encoded"))) << qPrintable(drops.first());
    EXPECT_TRUE(drops.first().contains(QStringLiteral("which are lost"))) << qPrintable(drops.first());

    folder->release();
    ASSERT_TRUE(waitForLate(2));
    std::lock_guard guard(lock);
    for (const TakeFinishing::Outcome& outcome : late) {
        const QString name = QFileInfo(outcome.path).fileName();
        ASSERT_EQ(outcome.status, MovieWriter::Status::completed) << qPrintable(name);
        const std::int64_t inFile = test::picturesInMovie(outcome.path);
        const std::int64_t appended = takes[name == names[0] ? 0 : 1].appended;
        EXPECT_EQ(inFile + outcome.dropped.pictures, appended) << qPrintable(name);
        EXPECT_FALSE(outcome.dropped.givenUp) << qPrintable(name);
        if (name == names[1]) {
            EXPECT_EQ(outcome.dropped.pictures, 0);
        } else {
            // Only pictures not yet encoded: the newest of the take.
            EXPECT_GT(outcome.dropped.pictures, 0);
            EXPECT_LT(outcome.dropped.pictures, kQueueDepth);
            EXPECT_GT(outcome.dropped.queuedBytes, 0u);
            EXPECT_EQ(outcome.dropped.packetBytes, 0u);
        }
    }
}

TEST_F(TakeFinishingBudget, WhenTheEncodersAloneOverrunTheBudgetTheOldestTakesAreGivenUpKeepingWhatTheirFilesHold)
{
    test::LogCapture log(QStringLiteral("recording"));
    const QStringList names{QStringLiteral("Take 1.mp4"), QStringLiteral("Take 2.mp4"), QStringLiteral("Take 3.mp4")};
    // Each folder takes the first fragment (a key frame interval of
    // pictures) before it hangs.
    constexpr int kOpenWrites = 16;
    std::vector<QueuedTake> takes;
    std::vector<MovieWriter::WrittenExtent> written;
    for (const QString& name : names) {
        takes.push_back(queuedTake(dir.filePath(name), folder, kOpenWrites));
        ASSERT_TRUE(takes.back().writer) << qPrintable(name);
        written.push_back(takes.back().writer->writtenExtent());
        ASSERT_GT(written.back().pictures, 0) << qPrintable(name);
    }
    const MovieWriter::Held first = takes[0].writer->held();
    ASSERT_GT(first.encoderBytes, 0u);
    // Room for one take and half an encoder.
    const std::size_t budget = first.bytes + first.encoderBytes / 2;
    TakeFinishing::setHeldBudget(budget);
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const auto finished = TakeFinishing::finishWithin(
            std::move(takes[i].writer), {}, std::chrono::milliseconds(100),
            keepLate());
        ASSERT_FALSE(finished) << qPrintable(names[int(i)]);
    }
    ASSERT_EQ(TakeFinishing::unfinished().size(), 3u) << "a take given up still waits for its folder";
    // The writers given up free their encoders once their finishing threads see it.
    EXPECT_TRUE(test::waitUntil([&] { return TakeFinishing::heldBytes() <= budget; }, std::chrono::seconds(60)))
        << TakeFinishing::heldBytes() << " held of " << budget;
    log.settle();
    const QStringList givenUp = log.lines().filter(QStringLiteral("was given up whole"));
    ASSERT_EQ(givenUp.size(), 2) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(givenUp.filter(QStringLiteral("Take 1.mp4")).size(), 1);
    EXPECT_EQ(givenUp.filter(QStringLiteral("Take 2.mp4")).size(), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(givenUp.first().contains(QStringLiteral("are lost"))) << qPrintable(givenUp.first());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Take 3.mp4")).isEmpty()) << "the newest take is kept whole";

    folder->release();
    ASSERT_TRUE(waitForLate(3));
    EXPECT_TRUE(test::waitUntil([] { return TakeFinishing::unfinished().empty(); }, std::chrono::seconds(60)));
    std::lock_guard guard(lock);
    for (const TakeFinishing::Outcome& outcome : late) {
        const QString name = QFileInfo(outcome.path).fileName();
        const int index = int(names.indexOf(name));
        ASSERT_GE(index, 0) << qPrintable(outcome.path);
        const std::int64_t inFile = test::picturesInMovie(outcome.path);
        if (index == 2) {
            EXPECT_EQ(outcome.status, MovieWriter::Status::completed);
            EXPECT_EQ(inFile, takes[2].appended);
            EXPECT_EQ(outcome.dropped.pictures, 0);
            continue;
        }
        EXPECT_EQ(outcome.status, MovieWriter::Status::cancelled) << qPrintable(name);
        EXPECT_TRUE(outcome.dropped.givenUp) << qPrintable(name);
        EXPECT_GT(outcome.dropped.pictures, 0) << qPrintable(name);
        ASSERT_TRUE(outcome.error) << qPrintable(name);
        EXPECT_TRUE(outcome.error->message.contains(QStringLiteral("given up"))) << qPrintable(outcome.error->message);
        // The file keeps the fragment written before the folder hung.
        EXPECT_EQ(inFile, written[std::size_t(index)].pictures) << qPrintable(name);
    }
}

// The writers given up free their encoders only once their finishing
// threads get to it. Meanwhile that memory is leaving: the next take gives up
// only what it needs of the older ones, the newest keeps its pictures, and
// what is leaving stays counted in what the process holds. How long it is
// leaving is what the thread that frees it was given, not a wall-clock while:
// a finishing thread a loaded computer does not run for longer than the old
// two seconds still frees it and nothing more is given up; one that runs
// and does not free it (busy with something else), or none at all (its own
// write held by its folder), gives way, and the budget's releaser gives the
// newest take up for that memory, said.
TEST_F(TakeFinishingBudget, MemoryGivenUpIsWaitedForAsLeavingBeforeAFurtherTakeIsGivenUp)
{
    constexpr int kOpenWrites = 16;
    enum class Freeing { atOnce, starvedPastTheOldWhile, runsButNeverFrees, noThreadAtAll };
    struct Row {
        Freeing freeing;
        const char* name;
    };
    const Row rows[] = {
        {Freeing::atOnce, "the encoders given up are freed at once"},
        {Freeing::starvedPastTheOldWhile, "their finishing threads get no processor for 2.5 s, then free them"},
        {Freeing::runsButNeverFrees, "their finishing threads run and do not free them"},
        {Freeing::noThreadAtAll, "nothing frees them"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool freed = row.freeing == Freeing::atOnce || row.freeing == Freeing::starvedPastTheOldWhile;
        test::LogCapture log(QStringLiteral("recording"));
        const auto rowFolder = std::make_shared<HungFolder>();
        const auto answers = qScopeGuard([rowFolder] { rowFolder->release(); });
        const QDir rowDir(dir.filePath(QString::number(int(row.freeing))));
        ASSERT_TRUE(QDir().mkpath(rowDir.path()));
        const QStringList names{QStringLiteral("Take 1.mp4"), QStringLiteral("Take 2.mp4"),
                                QStringLiteral("Take 3.mp4")};
        std::vector<QueuedTake> takes;
        for (const QString& name : names) {
            takes.push_back(queuedTake(rowDir.filePath(name), rowFolder, kOpenWrites));
            ASSERT_TRUE(takes.back().writer) << qPrintable(name);
        }
        const MovieWriter::Held first = takes[0].writer->held();
        ASSERT_GT(first.encoderBytes, 0u);
        // Room for one take and half an encoder.
        const std::size_t budget = first.bytes + first.encoderBytes / 2;
        TakeFinishing::setHeldBudget(budget);
        const auto givenUp = [&] {
            log.settle();
            return log.lines().filter(QStringLiteral("was given up whole"));
        };
        std::vector<TakeFinishing::Admission> admissions;
        admissions.push_back(TakeFinishing::admit(*takes[0].writer));
        admissions.push_back(TakeFinishing::admit(*takes[1].writer));
        // Their finishing threads, each told to the budget as the one that
        // frees its writer, waiting to be let run.
        test::OpenGate run;
        std::atomic<bool> stop{false};
        std::atomic<int> registered{0};
        std::vector<std::thread> finishing;
        if (row.freeing != Freeing::noThreadAtAll)
            for (int i = 0; i < 2; ++i)
                finishing.emplace_back([&, i] {
                    TakeFinishing::Admission::FreeingThread freeing = admissions[std::size_t(i)].freesOnThisThread();
                    ++registered;
                    run.waitOpen();
                    if (row.freeing == Freeing::runsButNeverFrees)
                        // Busy on the processor with all but the free.
                        while (!stop.load()) {
                        }
                    takes[std::size_t(i)].writer->cancelWriting();
                });
        const auto joined = qScopeGuard([&] {
            stop = true;
            run.release();
            rowFolder->release();
            for (std::thread& thread : finishing)
                thread.join();
        });
        ASSERT_TRUE(test::waitUntil([&] { return registered == int(finishing.size()); }));
        ASSERT_EQ(givenUp().size(), 1) << qPrintable(log.lines().join(QLatin1Char('\n')));
        ASSERT_GT(takes[0].writer->held().encoderBytes, 0u) << "nothing freed the encoders given up";
        admissions.push_back(TakeFinishing::admit(*takes[2].writer));
        QStringList said = givenUp();
        ASSERT_EQ(said.size(), 2) << qPrintable(log.lines().join(QLatin1Char('\n')));
        EXPECT_EQ(said.filter(QStringLiteral("Take 1.mp4")).size(), 1);
        EXPECT_EQ(said.filter(QStringLiteral("Take 2.mp4")).size(), 1);
        EXPECT_TRUE(log.lines().filter(QStringLiteral("Take 3.mp4")).isEmpty())
            << "the newest take gave up pictures for memory already leaving";
        EXPECT_GE(TakeFinishing::heldBytes(), takes[0].writer->held().encoderBytes
                                                  + takes[1].writer->held().encoderBytes
                                                  + takes[2].writer->held().bytes)
            << "memory leaving was counted nowhere";
        switch (row.freeing) {
        case Freeing::atOnce:
            break;
        case Freeing::starvedPastTheOldWhile:
            // Longer than a wall-clock while of two seconds would wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            EXPECT_EQ(givenUp().size(), 2) << qPrintable(log.lines().join(QLatin1Char('\n')));
            break;
        case Freeing::runsButNeverFrees:
        case Freeing::noThreadAtAll:
            break;
        }
        run.release();
        if (freed) {
            EXPECT_TRUE(test::waitUntil([&] { return TakeFinishing::heldBytes() <= budget; },
                                        std::chrono::seconds(60)))
                << TakeFinishing::heldBytes() << " held of " << budget;
            EXPECT_EQ(givenUp().size(), 2) << qPrintable(log.lines().join(QLatin1Char('\n')));
        } else {
            // Past what it was given, or past the bound with nobody to free
            // it, the encoders still held count as held: the newest take is
            // given up for them, by the budget itself.
            EXPECT_TRUE(test::waitUntil([&] { return givenUp().size() == 3; },
                                        TakeFinishing::kBound + std::chrono::seconds(30)))
                << qPrintable(log.lines().join(QLatin1Char('\n')));
            EXPECT_EQ(givenUp().filter(QStringLiteral("Take 3.mp4")).size(), 1);
        }
        stop = true;
        rowFolder->release();
        for (std::thread& thread : finishing)
            thread.join();
        finishing.clear();
        const std::vector<MovieWriter::WrittenExtent> written{takes[0].writer->writtenExtent(),
                                                              takes[1].writer->writtenExtent()};
        // The newest take, kept, is finished whole once its folder answers.
        const std::int64_t appended = takes[2].appended;
        const auto newest = TakeFinishing::finishWithin(std::move(takes[2].writer), {}, std::chrono::seconds(120),
                                                        {}, std::move(admissions[2]));
        ASSERT_TRUE(newest);
        if (freed) {
            EXPECT_EQ(newest->status, MovieWriter::Status::completed);
            EXPECT_EQ(test::picturesInMovie(newest->path), appended);
        } else {
            EXPECT_EQ(newest->status, MovieWriter::Status::cancelled);
            EXPECT_TRUE(newest->dropped.givenUp);
        }
        // The given-up ones keep what their files had.
        for (int i = 0; i < 2; ++i) {
            const auto outcome = TakeFinishing::releaseWithin(std::move(takes[std::size_t(i)].writer),
                                                              std::chrono::seconds(120), {},
                                                              std::move(admissions[std::size_t(i)]));
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->status, MovieWriter::Status::cancelled);
            EXPECT_EQ(test::picturesInMovie(outcome->path), written[std::size_t(i)].pictures);
        }
        EXPECT_TRUE(test::waitUntil([] { return TakeFinishing::counted().empty(); }, std::chrono::seconds(60)));
    }
}

// A stop's hand-over on the writer queue the next take needs asks for room
// for its held pictures while an older take's writer, given up for it, has
// not freed its encoders yet (its finishing thread has not got to it): the
// admission returns at once with what fits and the rest pending, and the
// take's own finish waits for that room, getting it once the encoders are
// freed; the budget is never read over.
TEST_F(TakeFinishingBudget, AnAdmissionWithRoomWaitsForNoOtherTakesFreeingAndItsTakeGetsThePendingRoomLater)
{
    test::LogCapture log(QStringLiteral("recording"));
    std::optional<RoomCase> made = olderHeldUpNewerMovingOn();
    ASSERT_TRUE(made);
    QueuedTake& older = made->older;
    std::unique_ptr<MovieWriter>& newer = made->newer;
    const std::size_t wanted = made->wanted;
    const std::size_t budget = made->budget;
    // Counted, held up by its folder, and nothing finishing it: its encoders
    // stay until the case lets it go as its finishing thread would.
    TakeFinishing::Admission olderAdmission = TakeFinishing::admit(*older.writer);
    const std::shared_ptr<Admitted> admitted = watchAdmissions();
    std::size_t room = 0;
    std::size_t pending = 0;
    TakeFinishing::Admission admission = TakeFinishing::admitWithRoom(*newer, 0, wanted, room, pending);
    log.settle();
    ASSERT_EQ(log.lines().filter(QStringLiteral("was given up whole")).size(), 1)
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    const std::size_t leaving = older.writer->held().encoderBytes;
    ASSERT_GT(leaving, 0u) << "the older take's encoders were freed";
    // What the admission counts beyond the budget is what the writer given
    // up for it still holds until its finishing thread frees it (memory the
    // process held before the admission as well): the room granted is taken
    // beside it, never against it.
    std::printf("[ figures  ] counted at the admission %.1f MB of a %.1f MB budget, %.1f MB of it the given-up "
                "encoders not yet freed; room %.1f MB now, %.1f MB pending\n",
                double(admitted->last.load()) / double(1 << 20), double(budget) / double(1 << 20),
                double(leaving) / double(1 << 20), double(room) / double(1 << 20), double(pending) / double(1 << 20));
    EXPECT_LE(admitted->last.load() - std::min(admitted->last.load(), leaving), budget);
    EXPECT_LT(room, wanted);
    EXPECT_EQ(room + pending, wanted) << "the room the given-up encoders free was not promised";
    EXPECT_LE(TakeFinishing::heldBytes() - older.writer->held().encoderBytes, budget);
    // The take's own finish waits for it while the given-up writer's
    // finishing thread frees its encoders.
    std::size_t more = 0;
    std::thread finishing([&] { more = admission.awaitRoom(pending); });
    std::thread olderFinishing([&] { older.writer->cancelWriting(); });
    finishing.join();
    EXPECT_EQ(room + more, wanted);
    EXPECT_LE(TakeFinishing::heldBytes(), budget);
    folder->release();
    olderFinishing.join();
    admission = {};
    olderAdmission = {};
    ASSERT_TRUE(newer->finishWriting());
}

}  // namespace TakeFinishingTest_cpp
}  // namespace corvallet
