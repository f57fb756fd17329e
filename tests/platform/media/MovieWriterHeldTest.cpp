// What a MovieWriter keeps in memory for its movie (held): the pictures and
// sound queued in front of its encoders, the encoded media waiting for the
// file, the encoders themselves, measured against what the process really
// keeps; what holdAtMost gives up of it (the newest queued pictures first),
// and a movie given up whole while its finish waits for a folder that takes
// no writes.
#include "platform/media/MovieWriter.h"

#include "platform/media/MovieReader.h"

#include "support/OpenGate.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace MovieWriterHeldTest_cpp {

using namespace corvallet;

namespace {

constexpr int kQueueDepth = 12;

// The folder of the test's movies: it takes each movie's first writes, then
// none until opened.
using Folder = test::OpenGate;

// A gradient with a little noise: encodes to little, quickly.
VideoFrame picture(int width, int height, int index)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    std::uint64_t state = 0x9e3779b97f4a7c15ull * std::uint64_t(index + 1);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint64_t*>(frame.mutableData(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < width / 2; ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const std::uint64_t base = std::uint64_t((x + index * 3) & 0xff) * 0x0001010100010101ull;
            row[x] = base ^ (state & 0x0707070707070707ull);
        }
    }
    return frame;
}

std::size_t pictureBytes(int width, int height)
{
    return std::size_t(picture(width, height, 0).byteCount());
}

struct HeldUpWriter {
    std::unique_ptr<MovieWriter> writer;
    std::int64_t appended = 0;
};

struct Shape {
    MovieWriter::VideoSettings::Codec codec = MovieWriter::VideoSettings::Codec::h264;
    int width = 640;
    int height = 360;
    // Writes the folder takes before it hangs.
    int openWrites = 0;
    bool sound = false;
};

// A live take's writer whose folder hangs: its backlog holds a fifth of a
// second, so once that is full its encoder waits for the file and its
// picture queue fills. Appended until then.
HeldUpWriter heldUpWriter(const QString& path, Folder& folder, const Shape& shape)
{
    const bool proRes = shape.codec == MovieWriter::VideoSettings::Codec::proResLT;
    auto created = MovieWriter::create(path, proRes ? MovieFileType::quickTimeMovie : MovieFileType::mpeg4);
    if (!created)
        return {};
    HeldUpWriter held;
    held.writer = std::move(*created);
    MovieWriter& writer = *held.writer;
    writer.setMovieFragmentInterval(0.5);
    writer.setEncodesOnOwnThread(kQueueDepth);
    writer.setWriteBacklog(0.2, std::size_t(512) << 20);
    auto writes = std::make_shared<std::atomic<int>>(0);
    const int openWrites = shape.openWrites;
    writer.setFaultInjector([&folder, writes, openWrites](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write && ++*writes > openWrites)
            folder.waitOpen();
        return std::nullopt;
    });
    MovieWriter::VideoSettings video;
    video.codec = shape.codec;
    video.width = shape.width;
    video.height = shape.height;
    video.averageBitRate = 4'000'000;
    video.timeScale = 600;
    video.keyFrameInterval = 0.5;
    video.expectsMediaDataInRealTime = true;
    if (!writer.addVideoInput(video))
        return {};
    if (shape.sound) {
        MovieWriter::AudioSettings sound;
        sound.format =
            proRes ? MovieWriter::AudioSettings::Format::linearPCM16 : MovieWriter::AudioSettings::Format::aac;
        sound.channelCount = 1;
        if (!writer.addAudioInput(sound))
            return {};
    }
    if (!writer.startWriting())
        return {};
    writer.startSession(MediaTime{0, 600});
    const std::size_t full = std::size_t(kQueueDepth) * pictureBytes(shape.width, shape.height);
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
        if (!writer.appendVideo(0, picture(shape.width, shape.height, int(held.appended)),
                                MediaTime{held.appended * 24, 600}))
            return {};
        ++held.appended;
    }
    return held;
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

// The process's resident memory, what the allocator could hand back handed back.
double residentMegabytes()
{
    malloc_trim(0);
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    long size = 0;
    long resident = 0;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class MovieWriterHeld : public ::testing::Test {
protected:
    ~MovieWriterHeld() override { folder.release(); }

    Folder folder;
    QDir dir{test::makeTempDir(QStringLiteral("held"))};
};

}  // namespace

TEST_F(MovieWriterHeld, CountsThePicturesAndSoundQueuedInFrontOfTheEncodersTheirPacketsAndTheEncoders)
{
    Shape shape;
    shape.sound = true;
    HeldUpWriter held = heldUpWriter(dir.filePath(QStringLiteral("take.mp4")), folder, shape);
    ASSERT_TRUE(held.writer);
    MovieWriter& writer = *held.writer;
    const std::size_t size = pictureBytes(shape.width, shape.height);
    MovieWriter::Held now = writer.held();
    EXPECT_EQ(now.queuedBytes, std::size_t(kQueueDepth) * size);
    EXPECT_GT(now.packetBytes, 0u);
    EXPECT_GT(now.writingBytes, 0u) << "the first picture is being written";
    // A picture encoder of 640x360 and a sound one: some MB at the least.
    EXPECT_GT(now.encoderBytes, std::size_t(4) << 20);
    EXPECT_EQ(now.bytes, now.queuedBytes + now.packetBytes + now.encoderBytes + now.writingBytes);
    // Every picture but the one being written waits, queued or encoded.
    EXPECT_EQ(now.pictures, held.appended - 1);
    EXPECT_NEAR(now.seconds, double(held.appended - 1) / 25, 1e-6);

    // Sound queues in front of the encoder as well, up to its bound.
    std::size_t sound = 0;
    for (int i = 0; writer.isReadyForMoreMediaData(1) && i < 1000; ++i) {
        const AudioBuffer buffer(AudioBuffer::Layout::interleaved, 1, 4800, 48000, MediaTime{i * 4800, 48000});
        ASSERT_TRUE(writer.appendAudio(1, buffer));
        sound += buffer.samples().size() * sizeof(float);
    }
    ASSERT_FALSE(writer.isReadyForMoreMediaData(1)) << "a sound queue holds a few seconds";
    now = writer.held();
    EXPECT_EQ(now.queuedBytes, std::size_t(kQueueDepth) * size + sound);

    // A finished input's encoder goes at once, whatever the file does.
    const std::size_t encoders = now.encoderBytes;
    ASSERT_TRUE(writer.markAsFinished(1));
    folder.release();
    ASSERT_TRUE(writer.markAsFinished(0));
    ASSERT_TRUE(test::waitUntil([&] { return writer.held().encoderBytes == 0; }, std::chrono::seconds(60)))
        << writer.held().encoderBytes << " of " << encoders;
    ASSERT_TRUE(writer.finishWriting()) << writer.error()->message.toStdString();
    now = writer.held();
    EXPECT_EQ(now.bytes, 0u);
    EXPECT_EQ(now.pictures, 0);
    EXPECT_EQ(picturesIn(writer.path()), held.appended);
}

TEST_F(MovieWriterHeld, HoldingLessGivesUpTheNewestPicturesNotYetEncodedFirstAndWhatWouldFollowThem)
{
    Shape shape;
    HeldUpWriter held = heldUpWriter(dir.filePath(QStringLiteral("take.mp4")), folder, shape);
    ASSERT_TRUE(held.writer);
    MovieWriter& writer = *held.writer;
    const std::size_t size = pictureBytes(shape.width, shape.height);
    const MovieWriter::Held before = writer.held();
    ASSERT_EQ(before.queuedBytes, std::size_t(kQueueDepth) * size);

    // Five and a half pictures less: six queued ones go, the newest.
    const MovieWriter::Held dropped = writer.holdAtMost(before.bytes - size * 11 / 2);
    EXPECT_EQ(dropped.pictures, 6);
    EXPECT_EQ(dropped.queuedBytes, 6 * size);
    EXPECT_EQ(dropped.bytes, 6 * size);
    EXPECT_EQ(dropped.packetBytes, 0u);
    EXPECT_NEAR(dropped.seconds, 6.0 / 25, 1e-6);
    const MovieWriter::Held after = writer.held();
    EXPECT_EQ(after.queuedBytes, std::size_t(kQueueDepth - 6) * size);
    EXPECT_EQ(after.packetBytes, before.packetBytes) << "the encoded media stays";
    EXPECT_LE(after.bytes, before.bytes - size * 11 / 2);

    // A picture appended now would follow the ones given up: it goes too.
    ASSERT_TRUE(writer.isReadyForMoreMediaData(0));
    const VideoFrame late = picture(shape.width, shape.height, int(held.appended));
    ASSERT_TRUE(writer.appendVideo(0, late, MediaTime{held.appended * 24, 600}));
    ++held.appended;
    EXPECT_EQ(writer.held().queuedBytes, after.queuedBytes);
    EXPECT_EQ(writer.droppedHeld().pictures, 7);
    EXPECT_NEAR(writer.droppedHeld().seconds, 7.0 / 25, 1e-6);

    folder.release();
    ASSERT_TRUE(writer.finishWriting()) << writer.error()->message.toStdString();
    EXPECT_EQ(writer.status(), MovieWriter::Status::completed);
    // The file ends where the pictures given up begin.
    EXPECT_EQ(picturesIn(writer.path()), held.appended - 7);
    EXPECT_EQ(writer.droppedHeld().pictures, 7);
}

TEST_F(MovieWriterHeld, AFinishWaitingForItsFolderEndsAsACancelOnceTheMovieIsGivenUpAndItsEncodersGoAtOnce)
{
    Shape shape;
    // The folder takes the first fragment, then hangs.
    shape.openWrites = 16;
    HeldUpWriter held = heldUpWriter(dir.filePath(QStringLiteral("take.mp4")), folder, shape);
    ASSERT_TRUE(held.writer);
    MovieWriter& writer = *held.writer;
    const MovieWriter::WrittenExtent written = writer.writtenExtent();
    ASSERT_GT(written.pictures, 0);
    const MovieWriter::Held before = writer.held();

    std::atomic<bool> finished{false};
    Expected<void> result;
    std::thread finishing([&] {
        result = writer.finishWriting();
        finished = true;
    });
    const MovieWriter::Held dropped = writer.giveUp();
    EXPECT_TRUE(dropped.givenUp);
    EXPECT_EQ(dropped.encoderBytes, before.encoderBytes);
    EXPECT_GE(dropped.pictures, kQueueDepth - 1) << "the pictures queued and encoded";
    EXPECT_FALSE(writer.isReadyForMoreMediaData(0));
    // The encoders are freed while the file's thread still waits on the folder.
    EXPECT_TRUE(test::waitUntil([&] { return writer.held().encoderBytes == 0; }, std::chrono::seconds(60)));
    const MovieWriter::Held after = writer.held();
    EXPECT_EQ(after.queuedBytes, 0u);
    EXPECT_EQ(after.packetBytes, 0u);
    EXPECT_EQ(after.bytes, after.writingBytes);
    EXPECT_FALSE(finished) << "the cancel waits for the write the folder holds";

    folder.release();
    finishing.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("given up"))) << result.error().message.toStdString();
    EXPECT_EQ(writer.status(), MovieWriter::Status::cancelled);
    ASSERT_TRUE(writer.error());
    EXPECT_TRUE(writer.droppedHeld().givenUp);
    EXPECT_EQ(writer.held().bytes, 0u);
    // What was written before the folder hung stays in the file.
    ASSERT_TRUE(QFile::exists(writer.path()));
    EXPECT_EQ(picturesIn(writer.path()), written.pictures);
}

// What held() says of writers held up on their folder against what the
// process keeps for them: the growth of its resident memory over three of
// them at 1280x720, each with its picture queue full and a sound track,
// after one more that takes what the first writer of a process takes once
// (the encoders' code and tables). Run alone (as CTest runs a suite) the
// growth comes within 2 % of held() for each encoder.
class MovieWriterHeldMemory : public ::testing::TestWithParam<MovieWriter::VideoSettings::Codec> {};

TEST_P(MovieWriterHeldMemory, WhatWritersHeldUpOnTheirFolderHoldIsCloseToWhatTheProcessKeepsForThem)
{
    Folder folder;
    QDir dir(test::makeTempDir(QStringLiteral("held-memory")));
    Shape shape;
    shape.codec = GetParam();
    shape.width = 1280;
    shape.height = 720;
    shape.sound = true;
    const QString suffix = shape.codec == MovieWriter::VideoSettings::Codec::proResLT ? QStringLiteral("mov")
                                                                                        : QStringLiteral("mp4");
    std::vector<HeldUpWriter> writers;
    writers.push_back(heldUpWriter(dir.filePath(QStringLiteral("first.") + suffix), folder, shape));
    ASSERT_TRUE(writers.back().writer);
    const double before = residentMegabytes();
    double held = 0;
    double encoders = 0;
    for (int i = 0; i < 3; ++i) {
        writers.push_back(heldUpWriter(dir.filePath(QStringLiteral("take %1.").arg(i) + suffix), folder, shape));
        ASSERT_TRUE(writers.back().writer);
        const MovieWriter::Held now = writers.back().writer->held();
        held += double(now.bytes) / (1024.0 * 1024.0);
        encoders += double(now.encoderBytes) / (1024.0 * 1024.0);
    }
    const double grown = residentMegabytes() - before;
    std::fprintf(stderr, "three writers held up: %.1f MB held (%.1f MB of it encoders), the process grew %.1f MB\n",
                 held, encoders, grown);
    // Never more than held says, give or take; less in a process whose
    // earlier encoders' threads left it memory to reuse (their stacks, the
    // allocator's arenas), as when this runs among other tests.
    EXPECT_LT(grown, held * 1.15) << "held " << held << " MB";
    EXPECT_GT(grown, held * 0.7) << "held " << held << " MB";
    folder.release();
    for (HeldUpWriter& writer : writers)
        writer.writer->cancelWriting();
}

INSTANTIATE_TEST_SUITE_P(Encoders, MovieWriterHeldMemory,
                         ::testing::Values(MovieWriter::VideoSettings::Codec::h264,
                                           MovieWriter::VideoSettings::Codec::hevc,
                                           MovieWriter::VideoSettings::Codec::proResLT));

}  // namespace MovieWriterHeldTest_cpp
