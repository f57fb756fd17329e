#include "CueTestSupport.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/InterruptedTakeRecovery.h"
#include "mp4/FragmentedMovieTail.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace AppendedCueMetadataTest_cpp {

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

QByteArray be64(quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    return QByteArray(b, 8);
}

// A 64-bit box size just below 2^63: added to any position past 7 it would
// wrap a signed 64-bit sum around to a negative number.
constexpr quint64 kSizeNear2To63 = 0x7FFF'FFFF'FFFF'FFF8ULL;

// A box of ours in the 64-bit size form whose size is damaged: reading it must
// neither ask for 2^63 bytes nor stop the scan with an error.
TEST_F(AppendedBoxes, ADamagedHugeSizeOfOurBoxReadsAsNoMetadata)
{
    const QByteArray json = *withCues(5).encodedJSON();
    appendBytes(movie, be32(1) + "uuid" + be64(kSizeNear2To63) + AppendedCueMetadata::extendedType() + json);
    const auto versions = store.readVersions(movie);
    ASSERT_TRUE(versions) << versions.error().message.toStdString();
    EXPECT_TRUE(versions->isEmpty());
    const auto latest = store.latestVersion(movie);
    ASSERT_TRUE(latest);
    EXPECT_FALSE(latest->has_value());
}

// The same damaged size on a foreign box after a valid save: the save is
// still found, and so is a save made after the damage.
TEST_F(AppendedBoxes, ADamagedHugeSizeAfterASaveKeepsTheSave)
{
    ASSERT_TRUE(store.append(withCues(3, QStringLiteral("before damage")), movie));
    appendBytes(movie, be32(1) + "free" + be64(kSizeNear2To63) + QByteArray(64, '\0'));
    const auto versions = store.readVersions(movie);
    ASSERT_TRUE(versions) << versions.error().message.toStdString();
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().metadata.showName, QStringLiteral("before damage"));
    EXPECT_EQ(latestCount(), 3);

    ASSERT_TRUE(store.append(withCues(4, QStringLiteral("after damage")), movie));
    EXPECT_EQ(store.readVersions(movie)->size(), 2);
    EXPECT_EQ(latestShow(), QStringLiteral("after damage"));

    // The 32-bit form claiming more than is left is damage too, not a wrap.
    appendBytes(movie, be32(0xFFFF'FFF0U) + "free" + QByteArray(16, '\0'));
    EXPECT_EQ(store.readVersions(movie)->size(), 2);
}

// A payload of up to 64 MiB is read; one byte more is passed over unread,
// even when the bytes would decode (JSON padded with spaces). A save after
// such a box is still found.
TEST_F(AppendedBoxes, PayloadsAbove64MiBAreNotRead)
{
    constexpr qint64 limit = 64LL * 1024 * 1024;
    const QByteArray json = *withCues(2, QStringLiteral("padded")).encodedJSON();
    for (const qint64 payload : {limit, limit + 1}) {
        SCOPED_TRACE(payload);
        const QString file = folder + QStringLiteral("/padded-%1.mp4").arg(payload);
        ASSERT_TRUE(QFile::copy(movie, file));
        QByteArray padded = json;
        padded.append(QByteArray(payload - json.size(), ' '));
        appendBytes(file, ourBox(padded));
        const auto versions = store.readVersions(file);
        ASSERT_TRUE(versions);
        if (payload == limit) {
            ASSERT_EQ(versions->size(), 1);
            EXPECT_EQ(versions->first().metadata.showName, QStringLiteral("padded"));
        } else {
            EXPECT_TRUE(versions->isEmpty());
            ASSERT_TRUE(store.append(withCues(1, QStringLiteral("later")), file));
            ASSERT_EQ(store.readVersions(file)->size(), 1);
            EXPECT_EQ(store.readVersions(file)->first().metadata.showName, QStringLiteral("later"));
        }
    }

    // The writer refuses what the reader would pass over.
    SidecarData huge = withCues(1);
    huge.showName = QString(limit, QLatin1Char('x'));
    const QByteArray before = readAll(movie);
    const Expected<void> result = store.append(huge, movie);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, AppendedCueMetadata::malformed);
    EXPECT_EQ(readAll(movie), before);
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


// Picture bytes as a coder leaves them: no long runs of text.
QByteArray pictureBytes(qint64 count, int seed)
{
    QByteArray bytes(count, '\0');
    quint32 state = quint32(seed) * 2654435761U + 1;
    for (qint64 i = 0; i < count; ++i) {
        state = state * 1103515245U + 12345U;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// A fragmented take killed while its writer put out the second fragment:
// ftyp, moov, one whole fragment, then a moof and an mdat that declares
// `declared` bytes of which `written` reached the disk.
struct TornTake {
    QByteArray bytes;
    qint64 tornFragment = 0;  // where the torn fragment's moof starts
    qint64 mdat = 0;          // where its mdat starts
};

TornTake tornTake(qint64 declared, qint64 written)
{
    TornTake take;
    take.bytes = be32(20) + "ftypisom" + be32(0x200) + "isom";
    take.bytes += be32(8 + 40) + "moov" + pictureBytes(40, 1);
    take.bytes += be32(8 + 16) + "moof" + pictureBytes(16, 2);
    take.bytes += be32(8 + 96) + "mdat" + pictureBytes(96, 3);
    take.tornFragment = take.bytes.size();
    take.bytes += be32(8 + 16) + "moof" + pictureBytes(16, 4);
    take.mdat = take.bytes.size();
    take.bytes += be32(quint32(declared)) + "mdat" + pictureBytes(written - 8, 5);
    return take;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QList<SidecarData> threeSaves()
{
    return {withCues(3, QStringLiteral("first")), withCues(40, QStringLiteral("second")),
            withCues(5, QStringLiteral("third"))};
}

// Where the torn mdat's declared end lies, from the start of the saves
// appended behind it and their sizes.
struct TornTailCase {
    const char* what;
    int saves;
    std::function<qint64(qint64 savesStart, const QList<qint64>& sizes)> declaredEnd;
};

class SavesBehindATornTail : public AppendedBoxes, public ::testing::WithParamInterface<TornTailCase> {};

// Saves appended (by an earlier version, which checked no tail) behind a
// take whose last mdat declares more bytes than were written: every one is
// read back, wherever that declared end falls.
TEST_P(SavesBehindATornTail, EverySaveIsReadBack)
{
    const TornTailCase& c = GetParam();
    const qint64 written = 8 + 300;
    QList<QByteArray> boxes;
    QList<qint64> sizes;
    const QList<SidecarData> saves = threeSaves().mid(0, c.saves);
    for (const SidecarData& save : saves) {
        boxes.append(ourBox(*save.encodedJSON()));
        sizes.append(boxes.last().size());
    }
    const qint64 savesStart = tornTake(0, written).mdat + written;
    const qint64 declared = c.declaredEnd(savesStart, sizes) - tornTake(0, written).mdat;
    const TornTake take = tornTake(declared, written);
    ASSERT_EQ(take.mdat + written, savesStart);
    QByteArray bytes = take.bytes;
    for (const QByteArray& box : boxes)
        bytes += box;
    writeFile(movie, bytes);

    const auto versions = store.readVersions(movie);
    ASSERT_TRUE(versions) << versions.error().message.toStdString();
    ASSERT_EQ(versions->size(), c.saves);
    qint64 at = savesStart;
    for (int i = 0; i < c.saves; ++i) {
        EXPECT_EQ((*versions)[i].offset, std::uint64_t(at));
        EXPECT_EQ((*versions)[i].metadata, *SidecarData::decode(*saves[i].encodedJSON()));
        at += sizes[i];
    }

    // The next save cuts the torn tail first: the saves and the new one
    // follow the last complete fragment, and the torn bytes are kept aside.
    const SidecarData next = withCues(7, QStringLiteral("next"));
    ASSERT_TRUE(store.append(next, movie));
    const QByteArray after = readAll(movie);
    EXPECT_EQ(after.left(take.tornFragment), bytes.left(take.tornFragment));
    const auto scanned = FragmentedMovieTail::scan(movie);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->tornBytes(), 0);
    EXPECT_EQ(readAll(InterruptedTakeRecovery::tornTailPath(movie)), bytes.mid(take.tornFragment));
    const auto kept = store.readVersions(movie);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), c.saves + 1);
    at = take.tornFragment;
    for (int i = 0; i < c.saves; ++i) {
        EXPECT_EQ((*kept)[i].offset, std::uint64_t(at));
        EXPECT_EQ((*kept)[i].metadata, (*versions)[i].metadata);
        at += sizes[i];
    }
    EXPECT_EQ(kept->last().offset, std::uint64_t(at));
    EXPECT_EQ(kept->last().metadata, *SidecarData::decode(*next.encodedJSON()));
}

INSTANTIATE_TEST_SUITE_P(
    AppendedBoxes, SavesBehindATornTail,
    ::testing::Values(
        TornTailCase{"saves end before the declared end", 3,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0] + s[1] + s[2] + 500; }},
        TornTailCase{"saves end at the declared end", 3,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0] + s[1] + s[2]; }},
        TornTailCase{"one save ends at the declared end", 1,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0]; }},
        TornTailCase{"the declared end inside the only save", 1,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0] / 2; }},
        TornTailCase{"the declared end inside the first save", 3,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0] / 2; }},
        TornTailCase{"the declared end at the second save", 3,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0]; }},
        TornTailCase{"the declared end inside the second save's header", 3,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0] + 21; }},
        TornTailCase{"the declared end inside the last save", 3,
                     [](qint64 start, const QList<qint64>& s) { return start + s[0] + s[1] + s[2] / 2; }}),
    [](const ::testing::TestParamInfo<TornTailCase>& info) {
        QString name = QString::fromLatin1(info.param.what);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        return name.toStdString();
    });

// Saves behind a torn tail whose declared end falls in the header of a
// damaged save between two good ones (its text does not decode, or holds a
// control character partway): both good saves are read back where they lie,
// the one the torn mdat claims too.
TEST_F(AppendedBoxes, ADamagedSaveBehindATornTailHidesNoSaveBeforeIt)
{
    const struct {
        const char* what;
        QByteArray text;
    } damages[] = {
        {"does not decode", R"({"cues":[{"cueNum],"showName":"damaged save"})"},
        {"a control character", QByteArray(R"({"cues":[)") + '\x02' + QByteArray(600, 'x') + "]}"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        const QByteArray first = ourBox(*withCues(3, QStringLiteral("good 1")).encodedJSON());
        const QByteArray damaged = ourBox(damage.text);
        const QByteArray last = ourBox(*withCues(4, QStringLiteral("good 3")).encodedJSON());
        ASSERT_FALSE(SidecarData::decode(damage.text));
        const qint64 written = 8 + 120;
        const qint64 savesStart = tornTake(0, written).mdat + written;
        const TornTake take = tornTake(savesStart + first.size() + 21 - tornTake(0, written).mdat, written);
        writeFile(movie, take.bytes + first + damaged + last);

        const auto versions = store.readVersions(movie);
        ASSERT_TRUE(versions) << versions.error().message.toStdString();
        QList<QPair<qint64, QString>> read;
        for (const AppendedCueMetadata::Version& version : *versions)
            read.append({qint64(version.offset), version.metadata.showName});
        const QList<QPair<qint64, QString>> expected = {
            {savesStart, QStringLiteral("good 1")},
            {savesStart + first.size() + damaged.size(), QStringLiteral("good 3")}};
        EXPECT_EQ(read, expected);
    }

    // The torn mdat's declared end two bytes before the end of the file, in
    // a damaged save that ends it: the good save before is read back.
    const QByteArray first = ourBox(*withCues(3, QStringLiteral("good 1")).encodedJSON());
    const QByteArray damaged = ourBox(damages[1].text);
    const qint64 written = 8 + 120;
    const qint64 savesStart = tornTake(0, written).mdat + written;
    const TornTake take = tornTake(savesStart + first.size() + damaged.size() - 2 - tornTake(0, written).mdat, written);
    writeFile(movie, take.bytes + first + damaged);
    const auto versions = store.readVersions(movie);
    ASSERT_TRUE(versions) << versions.error().message.toStdString();
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().offset, std::uint64_t(savesStart));
    EXPECT_EQ(versions->first().metadata.showName, QStringLiteral("good 1"));
}

// A damaged save holding a copy of the signature whose size would end inside
// the next save: the next save and the ones after it are still read.
TEST_F(AppendedBoxes, ACopyOfTheSignatureInADamagedSaveHidesNoSave)
{
    ASSERT_TRUE(store.append(withCues(2, QStringLiteral("good 1")), movie));
    appendBytes(movie, ourBox("{damaged" + be32(40) + "uuid" + AppendedCueMetadata::extendedType()));
    // Saved by a version that appended without looking at the tail.
    appendBytes(movie, ourBox(*withCues(3, QStringLiteral("good 2")).encodedJSON()));
    appendBytes(movie, ourBox(*withCues(4, QStringLiteral("good 3")).encodedJSON()));
    const auto versions = store.readVersions(movie);
    ASSERT_TRUE(versions);
    QStringList shows;
    for (const AppendedCueMetadata::Version& version : *versions)
        shows.append(version.metadata.showName);
    EXPECT_EQ(shows, (QStringList{"good 1", "good 2", "good 3"}));
}

// A take cut short with no save yet: the first save follows its last
// complete fragment, and the torn fragment is kept aside, never overwritten
// by a later one.
TEST_F(AppendedBoxes, AnAppendCutsATornTailFirst)
{
    const TornTake take = tornTake(8 + 5000, 8 + 300);
    writeFile(movie, take.bytes);
    const QString aside = InterruptedTakeRecovery::tornTailPath(movie);
    writeFile(aside, "an earlier torn tail");
    ASSERT_TRUE(store.append(withCues(2), movie));
    const QByteArray after = readAll(movie);
    EXPECT_EQ(after.left(take.tornFragment), take.bytes.left(take.tornFragment));
    const auto versions = store.readVersions(movie);
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 1);
    EXPECT_EQ(versions->first().offset, std::uint64_t(take.tornFragment));
    EXPECT_EQ(qint64(versions->first().offset + versions->first().length), after.size());
    EXPECT_EQ(readAll(aside), QByteArray("an earlier torn tail"));
    EXPECT_EQ(readAll(aside + QStringLiteral("-2")), take.bytes.mid(take.tornFragment));

    // A save cut short behind it goes aside too before the next one.
    const QByteArray torn = ourBox(*withCues(9).encodedJSON()).left(60);
    appendBytes(movie, torn);
    ASSERT_TRUE(store.append(withCues(3), movie));
    EXPECT_EQ(readAll(aside + QStringLiteral("-3")), torn);
    ASSERT_EQ(store.readVersions(movie)->size(), 2);
    EXPECT_EQ(FragmentedMovieTail::scan(movie)->tornBytes(), 0);
}

}  // namespace

}  // namespace AppendedCueMetadataTest_cpp
