/*
 * Writes movies with MovieWriter and checks the result from outside, with ffprobe, with
 * MovieReader and by looking at the bytes and the folder. One test sends a computable signal
 * through the audio encoders and compares each sample read back. Another walks through refusals, a
 * cancel and a failed start, and makes sure that a file already at the destination survives. The
 * last passes encoded samples from a reader to writers that keep room for the header. Each writer
 * goes through the same order: inputs are added, writing starts, media is appended, and the movie
 * is finished or cancelled.
 */
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace MovieWriterTest_cpp {

using namespace corvallet;

namespace {

// Gives ffprobe's JSON on the streams and the container, or an empty object on failure. Values
// missing from that object read as empty arrays, so the stream counts the callers assert fail
// first.
QJsonObject probe(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Stereo test signal already on the 16-bit grid, so it survives both codecs exactly.
float signal(int channel, std::int64_t frame)
{
    // A function of the frame index alone, so the reading side can compute any sample again
    // instead of keeping the signal. Channel 0 carries 440 Hz and the other 660 Hz, which would
    // show swapped channels.
    const double v = std::sin(2 * M_PI * (channel ? 660.0 : 440.0) * double(frame) / 48000.0) * 0.5;
    // Rounds to a multiple of 1/32768, which a float holds exactly. Channel 0 at frame 27 becomes
    // 16382/32768. At half amplitude the values stay within ±16384, far from clipping.
    return float(std::lround(v * 32768.0)) / 32768.0f;
}

// One container and encoding pair; `codec` is the name ffprobe must report for it.
struct WriterCase {
    MovieFileType type;
    MovieWriter::AudioSettings::Format format;
    const char* fileName;
    const char* codec;
};

class MovieWriterAudioTest : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            CORVALLET_MISSING() << "ffprobe is not installed";
    }
};

// Encodes a little over a second of stereo sound, then checks the file twice: ffprobe for codec,
// names, duration and date, MovieReader for the samples themselves.
TEST_P(MovieWriterAudioTest, WritesANamedTrackThatReadsBackExactly)
{
    const WriterCase& c = GetParam();
    const QDir dir(test::makeTempDir(QStringLiteral("writer")));
    const QString path = dir.filePath(QString::fromLatin1(c.fileName));
    auto writer = MovieWriter::create(path, c.type);
    ASSERT_TRUE(writer);
    const QDateTime created(QDate(2026, 3, 14), QTime(19, 30, 5), Qt::UTC);
    (*writer)->setCreationTime(created);
    MovieWriter::AudioSettings settings;
    settings.format = c.format;
    auto input = (*writer)->addAudioInput(settings, QStringLiteral("LTC"));
    ASSERT_TRUE(input);
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime{0, 1});
    constexpr std::int64_t total = 48000 + 123;  // not a whole number of encoder frames
    // Goes in as 48 blocks of 1000 frames and a last one of 123. Each block carries its own start
    // time, so the blocks join without a gap.
    for (std::int64_t start = 0; start < total; start += 1000) {
        const std::int64_t count = std::min<std::int64_t>(1000, total - start);
        AudioBuffer buffer(AudioBuffer::Layout::planar, 2, count, 48000, MediaTime{start, 48000});
        for (int ch = 0; ch < 2; ++ch)
            for (std::int64_t f = 0; f < count; ++f)
                buffer.setSample(ch, f, signal(ch, start + f));
        ASSERT_TRUE((*writer)->isReadyForMoreMediaData(*input));
        ASSERT_TRUE((*writer)->appendAudio(*input, buffer));
    }
    ASSERT_TRUE((*writer)->markAsFinished(*input));
    // A finished input takes no more media, even though the movie as a whole is still open.
    EXPECT_FALSE((*writer)->isReadyForMoreMediaData(*input));
    const Expected<void> finished = (*writer)->finishWriting();
    ASSERT_TRUE(finished) << finished.error().message.toStdString();
    EXPECT_EQ((*writer)->status(), MovieWriter::Status::completed);
    // Hidden files are listed too, so a working file left beside the movie would show up here.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(c.fileName)});

    const QJsonObject probed = probe(path);
    const QJsonArray streams = probed.value("streams").toArray();
    ASSERT_EQ(streams.size(), 1);
    const QJsonObject stream = streams.at(0).toObject();
    EXPECT_EQ(stream.value("codec_name").toString(), QString::fromLatin1(c.codec));
    EXPECT_EQ(stream.value("channels").toInt(), 2);
    EXPECT_EQ(stream.value("tags").toObject().value("handler_name").toString(), "LTC");
    // 48123 frames last 1.00256 s. Losing the last 123 would shorten the track by 2.56 ms, more
    // than the 1 ms allowed.
    EXPECT_NEAR(stream.value("duration").toString().toDouble(), double(total) / 48000.0, 1e-3);
    EXPECT_TRUE(probed.value("format").toObject().value("tags").toObject().value("creation_time").toString()
                    .startsWith("2026-03-14T19:30:05"));

    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->trackWithHandlerName(QStringLiteral("LTC")));
    ASSERT_TRUE((*reader)->addAudioOutput(0));
    ASSERT_TRUE((*reader)->startReading());
    std::int64_t frame = 0;
    int mismatches = 0;
    while (true) {
        auto next = (*reader)->copyNextAudioBuffer();
        ASSERT_TRUE(next);
        if (!*next)
            break;
        // `frame` runs on from buffer to buffer, so the reader may cut the sound into other
        // lengths than the 1000 frames written.
        for (std::int64_t f = 0; f < (*next)->frameCount(); ++f, ++frame)
            for (int ch = 0; ch < 2; ++ch)
                mismatches += (*next)->sample(ch, f) != signal(ch, frame);
    }
    // Catches lost frames as well as padding an encoder added to fill its last packet. The
    // comparison of samples alone would miss a track that ends early.
    EXPECT_EQ(frame, total);
    EXPECT_EQ(mismatches, 0);
}

// Linear PCM is paired with the QuickTime type only, since an MPEG-4 writer refuses it, as the
// next test shows.
INSTANTIATE_TEST_SUITE_P(
    Codecs, MovieWriterAudioTest,
    ::testing::Values(WriterCase{MovieFileType::quickTimeMovie, MovieWriter::AudioSettings::Format::linearPCM16, "a.mov", "pcm_s16le"},
                      WriterCase{MovieFileType::quickTimeMovie, MovieWriter::AudioSettings::Format::appleLossless, "b.mov", "alac"},
                      WriterCase{MovieFileType::mpeg4, MovieWriter::AudioSettings::Format::appleLossless, "c.mp4", "alac"},
                      WriterCase{MovieFileType::appleM4V, MovieWriter::AudioSettings::Format::appleLossless, "d.m4v", "alac"}));

// Three writers in one folder: one cancelled midway over an existing file, one given a format its
// container does not take, one whose folder cannot exist.
TEST(MovieWriterTest, FailuresAndCancellationLeaveTheDestinationAlone)
{
    const QDir dir(test::makeTempDir(QStringLiteral("writer")));
    const QString path = dir.filePath("keep.mov");
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("previous take");
    existing.close();

    auto writer = MovieWriter::create(path, MovieFileType::quickTimeMovie);
    ASSERT_TRUE(writer);
    auto input = (*writer)->addAudioInput(MovieWriter::AudioSettings());
    ASSERT_TRUE(input);
    // Sound appended before startWriting() is refused with an error, and the same input still
    // takes sound once writing has started.
    EXPECT_EQ((*writer)->appendAudio(*input, AudioBuffer(AudioBuffer::Layout::interleaved, 2, 10, 48000)).error().code,
              MovieWriter::badState);
    ASSERT_TRUE((*writer)->startWriting());
    // The set of inputs is closed once writing has started.
    EXPECT_FALSE((*writer)->addAudioInput(MovieWriter::AudioSettings()));
    ASSERT_TRUE((*writer)->appendAudio(*input, AudioBuffer(AudioBuffer::Layout::interleaved, 2, 4800, 48000)));
    // This input encodes what it is given, so it is fed through appendAudio() and not with encoded
    // samples.
    EXPECT_FALSE((*writer)->appendSample(*input, EncodedSample()));
    (*writer)->cancelWriting();
    EXPECT_EQ((*writer)->status(), MovieWriter::Status::cancelled);
    EXPECT_FALSE((*writer)->finishWriting());
    // Destroys the writer: `writer->` reaches the unique_ptr, `(*writer)->` the MovieWriter in it.
    // The folder is looked at afterwards, so whatever the destructor does is covered as well.
    writer->reset();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"keep.mov"});
    QFile check(path);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("previous take"));

    // Linear PCM belongs in QuickTime movies only.
    auto mp4 = MovieWriter::create(dir.filePath("x.mp4"), MovieFileType::mpeg4);
    // The file type alone is accepted; the refusal comes with the input, where the format is
    // known.
    ASSERT_TRUE(mp4);
    const auto refused = (*mp4)->addAudioInput(MovieWriter::AudioSettings());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, MovieWriter::inputRefused);

    // A file standing where the folder should be.
    auto blocked = MovieWriter::create(dir.filePath("keep.mov/inner.mov"), MovieFileType::quickTimeMovie);
    ASSERT_TRUE(blocked);
    ASSERT_TRUE((*blocked)->addAudioInput(MovieWriter::AudioSettings()));
    // keep.mov is a plain file, so no folder of that name can be made. Creating the writer and
    // adding an input still succeed, and the error comes out here.
    const Expected<void> started = (*blocked)->startWriting();
    ASSERT_FALSE(started);
    EXPECT_EQ((*blocked)->status(), MovieWriter::Status::failed);
    EXPECT_FALSE(started.error().message.isEmpty());
}

// Samples passed through with room kept for the header: written once, the
// header straight after the file type, every sample there; one sample more
// than the room was kept for is refused and leaves no movie behind. The
// samples come through one reader with an output for each track. The
// movie written whole sets far more room aside on the disk than it takes:
// what it leaves unused is given back at the finish.
TEST(MovieWriterTest, HeaderRoomTakesTheHeaderBeforeTheMediaOrRefusesTheSampleTooMany)
{
    const QDir dir(test::makeTempDir(QStringLiteral("writer-room")));
    const QString source = dir.filePath("take.mp4");
    QProcess make;
    make.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x180:r=25:d=2", "-f",
                                          "lavfi", "-i", "sine=f=440:r=48000:d=2", "-c:v", "libx264", "-pix_fmt",
                                          "yuv420p", "-c:a", "aac", source});
    // The test needs this file for all that follows, so a missing or failing ffmpeg ends it here.
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
    auto reader = MovieReader::open(source);
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->addPassthroughOutput(0));
    ASSERT_TRUE((*reader)->addPassthroughOutput(1));
    ASSERT_TRUE((*reader)->startReading());
    std::vector<std::pair<int, EncodedSample>> samples;
    // Track 0 is read to its end before track 1 is begun, so one output must not lose samples
    // while the other is drained.
    for (int output = 0; output < 2; ++output) {
        for (;;) {
            auto sample = (*reader)->copyNextSample(output);
            ASSERT_TRUE(sample);
            if (!*sample)
                break;
            samples.emplace_back(output, std::move(**sample));
        }
    }
    const std::int64_t pictures = std::count_if(samples.begin(), samples.end(), [](const auto& s) { return s.first == 0; });
    // 2 s at 25 pictures a second. The sound, at 1024 frames an AAC packet, makes about 94 more
    // samples, hence the margin of 80 below.
    ASSERT_EQ(pictures, 50);
    ASSERT_GT(std::int64_t(samples.size()), pictures + 80);
    // Interleaves the two tracks as a writer gets them. Sorting by decode time keeps each track in
    // the order its decoder needs, which presentation times would break where there are B-frames.
    // Being stable, the sort leaves samples of equal time in their track's order, pictures before
    // sound.
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) {
        return a.second.decodeTime().seconds() < b.second.decodeTime().seconds();
    });

    // Both passes append the same samples, which the loop below only reads; the second keeps room
    // for one sample fewer than there are.
    for (const bool enough : {true, false}) {
        const QString path = dir.filePath(enough ? "clip.mp4" : "short.mp4");
        auto writer = MovieWriter::create(path, MovieFileType::mpeg4);
        ASSERT_TRUE(writer);
        (*writer)->setFastStart(true);
        (*writer)->setHeaderRoom(std::int64_t(samples.size()) - (enough ? 0 : 1));
        // 64 MiB, so that room not given back would stand out clearly in the block count further
        // down.
        constexpr std::int64_t kSetAside = 64 << 20;
        (*writer)->setExpectedMediaBytes(kSetAside);
        const auto picture = (*writer)->addPassthroughInput((*reader)->formatDescription(0), QStringLiteral("Picture"));
        const auto sound = (*writer)->addPassthroughInput((*reader)->formatDescription(1), QStringLiteral("Sound"));
        ASSERT_TRUE(picture && sound);
        ASSERT_TRUE((*writer)->startWriting());
        (*writer)->startSession(MediaTime{0, 1});
        // Stays empty when every sample was taken. Otherwise it keeps the first error, and nothing
        // is appended after it.
        std::optional<Error> refused;
        for (const auto& [output, sample] : samples) {
            if (auto appended = (*writer)->appendSample(output == 0 ? *picture : *sound, sample); !appended) {
                refused = appended.error();
                break;
            }
        }
        if (!enough) {
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->code, MovieWriter::headerRoomExceeded);
            // A refused sample cannot be skipped over: the finish fails too, and no file remains
            // once the writer is gone.
            EXPECT_FALSE((*writer)->finishWriting());
            writer->reset();
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        ASSERT_FALSE(refused) << refused->message.toStdString();
        ASSERT_TRUE((*writer)->finishWriting());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Makes sure the first box's size and type can be read within the array.
        ASSERT_GT(bytes.size(), 16);
        // An MP4 box begins with its size, 4 bytes with the highest first, followed by a type of 4
        // letters. The bytes 00 00 00 20 give 32, and the next box then starts 32 bytes on. Each
        // char passes through quint8 because a signed one of 0x80 or more would spread its sign
        // over the higher bits.
        const auto boxSize = [&](qsizetype at) {
            return qsizetype(quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16
                             | quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3])));
        };
        EXPECT_EQ(bytes.mid(4, 4), QByteArray("ftyp"));
        const qsizetype header = boxSize(0);
        EXPECT_EQ(bytes.mid(header + 4, 4), QByteArray("moov"));
        // The room the header did not fill is covered by a `free` box, which players skip, so the
        // media after it need not move.
        EXPECT_EQ(bytes.mid(header + boxSize(header) + 4, 4), QByteArray("free"));
        // The disk holds the movie's own blocks, not the room set aside.
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // st_blocks counts units of 512 bytes whatever the file system's block size. The 1 MiB on
        // top allows for its rounding and is far below the 64 MiB set aside.
        EXPECT_LT(std::int64_t(info.st_blocks) * 512, std::int64_t(info.st_size) + (1 << 20)) << info.st_size;
        const QJsonArray streams = probe(path).value("streams").toArray();
        ASSERT_EQ(streams.size(), 2);
        // ffprobe writes nb_frames as a JSON string, so it is converted from text; toInt() on the
        // value itself would give 0.
        EXPECT_EQ(streams.at(0).toObject().value("nb_frames").toString().toLongLong(), pictures);
        EXPECT_EQ(streams.at(1).toObject().value("nb_frames").toString().toLongLong(),
                  std::int64_t(samples.size()) - pictures);
    }
}

}  // namespace

}  // namespace MovieWriterTest_cpp
