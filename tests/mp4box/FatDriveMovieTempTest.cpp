// A movie written whole and a take's cues embedded into its movie, on a FAT
// drive served by fusefat: each write goes through a temporary of its own,
// so what a killed process left under the temporary's name (a torn file, a
// folder) never stops the next write; a leftover of an hour ago goes once a
// write lands, a recent one stays.

#include "Mp4BoxTestSupport.h"

#include "cues/EmbeddedCueMetadataStore.h"
#include "mp4/QDLXBoxReader.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MovieWriter.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/time.h>

namespace corvallet::test {
namespace FatDriveMovieTempTest_cpp {

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A second of sound in a QuickTime movie, written whole at the finish.
Expected<void> writeMovie(const QString& path)
{
    Expected<std::unique_ptr<MovieWriter>> writer = MovieWriter::create(path, MovieFileType::quickTimeMovie);
    if (!writer)
        return writer.error();
    const Expected<int> input = (*writer)->addAudioInput(MovieWriter::AudioSettings(), QStringLiteral("Programme"));
    if (!input)
        return input.error();
    if (Expected<void> started = (*writer)->startWriting(); !started)
        return started;
    (*writer)->startSession(MediaTime{0, 1});
    for (std::int64_t start = 0; start < 48000; start += 4800) {
        AudioBuffer buffer(AudioBuffer::Layout::planar, 2, 4800, 48000, MediaTime{start, 48000});
        if (Expected<void> appended = (*writer)->appendAudio(*input, buffer); !appended)
            return appended;
    }
    (void)(*writer)->markAsFinished(*input);
    return (*writer)->finishWriting();
}

enum class Leftover { tornFile, folder, hourOldFile };

}  // namespace

TEST(FatDriveMovieTemp, MoviesAndEmbeddedCuesLandPastTemporariesLeftByAKilledProcess)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    const QString drive = fatDriveFolder();
    qputenv("TINDAMAR_MP4BOX_PATH", mp4BoxToolPath().toUtf8());
    const QString sources = makeTempDir(QStringLiteral("fat-movie-sources"));
    const QString made = makeMovie(sources, QStringLiteral("take.mp4"), 2, {});
    ASSERT_TRUE(QFileInfo::exists(made));

    const struct {
        const char* name;
        bool embed;
        Leftover leftover;
    } cases[] = {
        {"movie past a torn file", false, Leftover::tornFile},
        {"movie past a folder", false, Leftover::folder},
        {"movie past an hour-old file", false, Leftover::hourOldFile},
        {"cues past a torn file", true, Leftover::tornFile},
        {"cues past a folder", true, Leftover::folder},
        {"cues past an hour-old file", true, Leftover::hourOldFile},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = drive + QStringLiteral("/t%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString movie = folder + (c.embed ? QStringLiteral("/take.mp4") : QStringLiteral("/take.mov"));
        const QString leftover =
            folder + (c.embed ? QStringLiteral("/.tmp_embed_take.mp4") : QStringLiteral("/.tmp_take.mov"));
        if (c.embed) {
            ASSERT_TRUE(QFile::copy(made, movie));
        }
        if (c.leftover == Leftover::folder) {
            ASSERT_TRUE(QDir().mkpath(leftover));
        } else {
            QFile file(leftover);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(QByteArray(100000, 'x')), 100000);
            file.close();
            if (c.leftover == Leftover::hourOldFile) {
                const timeval old[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
                ASSERT_EQ(::utimes(QFile::encodeName(leftover).constData(), old), 0);
            }
        }
        for (int write = 1; write <= 2; ++write) {
            SCOPED_TRACE(write);
            if (c.embed) {
                SidecarData record;
                record.showName = QStringLiteral("Hamlet %1").arg(write);
                record.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
                const Expected<void> written = EmbeddedCueMetadataStore().write(record, movie);
                ASSERT_TRUE(written) << written.error().message.toStdString();
                // Read from a copy made off the drive, whose reads fusefat
                // answers from where the last one ended.
                const QString copy = copyOffFatDrive(movie, makeTempDir(QStringLiteral("fat-movie-copy")));
                ASSERT_FALSE(copy.isEmpty());
                const Expected<std::optional<QByteArray>> json = QDLXBoxReader::readCueJSON(copy);
                ASSERT_TRUE(json && *json);
                const Expected<SidecarData> read = SidecarData::decode(**json, QStringLiteral("take.mp4"));
                ASSERT_TRUE(read);
                EXPECT_EQ(read->showName, record.showName);
            } else {
                const Expected<void> written = writeMovie(movie);
                ASSERT_TRUE(written) << written.error().message.toStdString();
                const QString copy = copyOffFatDrive(movie, makeTempDir(QStringLiteral("fat-movie-copy")));
                ASSERT_FALSE(copy.isEmpty());
                const ChildProcessResult probed = runProgram(
                    QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                QStringLiteral("stream=codec_type"), QStringLiteral("-of"),
                                                QStringLiteral("csv=p=0"), copy});
                EXPECT_TRUE(probed.succeeded()) << probed.standardError.toStdString();
                EXPECT_EQ(probed.standardOutput.trimmed(), QByteArray("audio"));
            }
        }
        // Nothing of the writes stays beside the movie; a leftover of an
        // hour ago went, a recent one (it may be another process's) stayed.
        const QStringList left = entries(folder);
        const QString movieName = QFileInfo(movie).fileName();
        const QString leftoverName = QFileInfo(leftover).fileName();
        const QStringList expected = c.leftover == Leftover::hourOldFile ? QStringList{movieName}
                                                                         : QStringList{leftoverName, movieName};
        EXPECT_EQ(left, expected);
    }
    qunsetenv("TINDAMAR_MP4BOX_PATH");
}

}  // namespace FatDriveMovieTempTest_cpp
}  // namespace corvallet::test
