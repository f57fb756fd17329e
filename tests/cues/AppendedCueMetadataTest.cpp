#include "CueTestSupport.h"

#include "cues/AppendedCueMetadata.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace corvallet;
using namespace corvallet::test;

namespace {

SidecarData withCues(int count, const QString& show = QStringLiteral("Hamlet"))
{
    SidecarData meta = takeRecord();
    meta.showName = show;
    for (int i = 0; i < count; ++i)
        meta.cues.append(cueAt(i, CueSource::eos, i + 1, 1));
    return meta;
}

QByteArray be32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray ourBox(const QByteArray& payload)
{
    return be32(quint32(24 + payload.size())) + "uuid" + AppendedCueMetadata::extendedType() + payload;
}

void appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

class AppendedBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        movie = makeMovie(folder, QStringLiteral("Take.mp4"));
        ASSERT_FALSE(movie.isEmpty());
    }
    int latestCount() const
    {
        const auto latest = store.latestVersion(movie);
        EXPECT_TRUE(latest);
        return latest && *latest ? int((*latest)->cues.size()) : -1;
    }
    QString latestShow() const { return (*store.latestVersion(movie))->showName; }

    AppendedCueMetadata store;
    QString folder;
    QString movie;
};

TEST_F(AppendedBoxes, AMovieWithoutBoxesHasNoVersions)
{
    EXPECT_TRUE(store.readVersions(movie)->isEmpty());
    EXPECT_EQ(latestCount(), -1);
    const QString empty = folder + QStringLiteral("/empty.mp4");
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_TRUE(store.readVersions(empty)->isEmpty());
}

TEST_F(AppendedBoxes, AppendGrowsTheFileByOneBoxAndKeepsWhatWasThere)
{
    const QByteArray before = readAll(movie);
    const SidecarData meta = withCues(3);
    ASSERT_TRUE(store.append(meta, movie));
    const QByteArray after = readAll(movie);
    const QByteArray json = *meta.encodedJSON();
    EXPECT_EQ(after.size(), before.size() + 24 + json.size());
    EXPECT_TRUE(after.startsWith(before));
    const auto versions = store.readVersions(movie);
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().offset, std::uint64_t(before.size()));
    EXPECT_EQ(versions->first().metadata, *SidecarData::decode(json));
    // ffprobe still reads the movie.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), movie});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}

TEST_F(AppendedBoxes, TheVersionWithMostCuesWinsAndLaterWinsTies)
{
    ASSERT_TRUE(store.append(withCues(10), movie));
    ASSERT_TRUE(store.append(withCues(12, QStringLiteral("A")), movie));
    ASSERT_TRUE(store.append(withCues(10), movie));
    EXPECT_EQ(latestShow(), QStringLiteral("A"));
    ASSERT_TRUE(store.append(withCues(12, QStringLiteral("B")), movie));
    EXPECT_EQ(latestShow(), QStringLiteral("B"));
}

TEST_F(AppendedBoxes, DamagedForeignAndOddBoxes)
{
    appendBytes(movie, ourBox("{ not json"));
    appendBytes(movie, be32(24 + 4) + "uuid" + QByteArray(16, 'x') + "abcd");  // another extended type
    appendBytes(movie, be32(24) + "uuid" + AppendedCueMetadata::extendedType());  // no payload
    ASSERT_TRUE(store.append(withCues(2), movie));
    EXPECT_EQ(store.readVersions(movie)->size(), 1);

    // A box of size 0 runs to the end of the file.
    const QByteArray json = *withCues(4).encodedJSON();
    appendBytes(movie, be32(0) + "uuid" + AppendedCueMetadata::extendedType() + json);
    EXPECT_EQ(latestCount(), 4);
}

TEST_F(AppendedBoxes, LargeSizeFormIsRead)
{
    const QByteArray json = *withCues(5).encodedJSON();
    char big[8];
    qToBigEndian<quint64>(quint64(32 + json.size()), big);
    appendBytes(movie, be32(1) + "uuid" + QByteArray(big, 8) + AppendedCueMetadata::extendedType() + json);
    EXPECT_EQ(latestCount(), 5);
}

TEST_F(AppendedBoxes, ATruncatedLastBoxKeepsTheEarlierOnes)
{
    ASSERT_TRUE(store.append(withCues(3), movie));
    const QByteArray json = *withCues(9).encodedJSON();
    appendBytes(movie, ourBox(json).left(100));
    EXPECT_EQ(latestCount(), 3);
}

TEST_F(AppendedBoxes, ABoxSizeBelowEightEndsTheScan)
{
    ASSERT_TRUE(store.append(withCues(3), movie));
    appendBytes(movie, be32(5) + "junk");
    EXPECT_EQ(latestCount(), 3);
}

// An interrupted save leaves a torn box; the saves after it must still be
// found, whether the torn box's size points past the end or into them.
TEST_F(AppendedBoxes, ATornBoxDoesNotHideLaterSaves)
{
    ASSERT_TRUE(store.append(withCues(3), movie));
    const QByteArray big = ourBox(*withCues(400).encodedJSON());
    appendBytes(movie, big.left(big.size() / 3));  // torn: declared size runs past the end
    ASSERT_TRUE(store.append(withCues(5, QStringLiteral("after tear")), movie));
    EXPECT_EQ(latestCount(), 5);
    EXPECT_EQ(latestShow(), QStringLiteral("after tear"));

    // A small torn box whose declared size ends inside the next box.
    const QByteArray small = ourBox(*withCues(6).encodedJSON());
    appendBytes(movie, small.left(small.size() - 40));
    ASSERT_TRUE(store.append(withCues(7, QStringLiteral("after second tear")), movie));
    ASSERT_TRUE(store.append(withCues(7, QStringLiteral("latest")), movie));
    EXPECT_EQ(latestShow(), QStringLiteral("latest"));
    EXPECT_EQ(store.readVersions(movie)->size(), 4);
}

TEST_F(AppendedBoxes, AppendingToAMissingFileCreatesNothing)
{
    const QString missing = folder + QStringLiteral("/missing.mp4");
    const Expected<void> result = store.append(withCues(1), missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, AppendedCueMetadata::notSeekable);
    EXPECT_EQ(result.error().message, QStringLiteral("Could not write cue metadata: missing.mp4"));
    EXPECT_FALSE(QFile::exists(missing));
}

}  // namespace
