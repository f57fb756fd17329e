#include "CueTestSupport.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueMetadataReader.h"
#include "cues/InterruptedTakeRecovery.h"
#include "mp4/FragmentedMovieTail.h"
#include "support/FatDrive.h"
#include "support/OpenGate.h"
#include "support/TestProgramRerun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>
#include <unistd.h>
#include <iostream>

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

// An append answers where its save went and the most cues of a save before
// it; its bytes read back as written prove it, and a byte lost or changed
// anywhere in the box, or the box cut short, does not.
TEST_F(AppendedBoxes, AnAppendedSaveIsProvedByItsOwnBytesAsRead)
{
    const QByteArray first = *withCues(3).encodedJSON();
    const Expected<AppendedCueMetadata::AppendedSave> one = store.appendEncoded(first, 3, movie);
    ASSERT_TRUE(one) << one.error().message.toStdString();
    EXPECT_EQ(one->mostCuesBefore, -1);
    appendBytes(movie, ourBox("{ not json"));
    const qint64 end = QFileInfo(movie).size();
    const QByteArray second = *withCues(2).encodedJSON();
    const Expected<AppendedCueMetadata::AppendedSave> two = store.appendEncoded(second, 2, movie);
    ASSERT_TRUE(two) << two.error().message.toStdString();
    // The torn box went aside, so the save is where it was cut.
    EXPECT_LT(two->offset, std::uint64_t(end));
    EXPECT_EQ(two->mostCuesBefore, 3);
    EXPECT_EQ(*store.holdsWhole(movie, *one, first), true);
    EXPECT_EQ(*store.holdsWhole(movie, *two, second), true);
    EXPECT_EQ(*store.holdsWhole(movie, *two, first), false);

    const QByteArray whole = readAll(movie);
    const qint64 box = qint64(two->offset);
    const auto rewrite = [&](const QByteArray& bytes) {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    for (const qint64 at : {box, box + 3, box + 4, box + 23, box + 24, box + 24 + second.size() / 2,
                            qint64(whole.size()) - 1}) {
        SCOPED_TRACE(at);
        QByteArray changed = whole;
        changed[at] = char(changed[at] ^ 0x01);
        rewrite(changed);
        EXPECT_EQ(*store.holdsWhole(movie, *two, second), false);
    }
    rewrite(whole.chopped(1));
    EXPECT_EQ(*store.holdsWhole(movie, *two, second), false);
    rewrite(whole + QByteArray(1, '\0'));
    EXPECT_EQ(*store.holdsWhole(movie, *two, second), true);
    EXPECT_EQ(*store.holdsWhole(movie, *one, first), true);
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


// Two writes of one movie's tail at once (the recovery's rewrite of a take
// finished late beside a save of the cue writer, on two threads): the
// second waits for the first, so each save lands whole behind the other.
// Before, the second cut the same torn tail and appended its save where the
// tail had been, and the first, going on with its cut, took that save away
// with the torn bytes: the movie read back without it.
// The second write reaches the movie by another path than the first: the
// same path, a symbolic link to it, a hard link, or its folder through a
// symbolic link. Either way it is the one movie's tail, written one at a time.
enum class SecondPath { same, fileLink, hardLink, folderLink };

class TwoWritesOfOneMoviesTail : public AppendedBoxes, public ::testing::WithParamInterface<SecondPath> {
protected:
    QString secondPath() const
    {
        const QString other = makeTempDir();
        switch (GetParam()) {
        case SecondPath::same:
            return movie;
        case SecondPath::fileLink:
            EXPECT_TRUE(QFile::link(movie, other + QStringLiteral("/Link.mp4")));
            return other + QStringLiteral("/Link.mp4");
        case SecondPath::hardLink:
            EXPECT_EQ(::link(QFile::encodeName(movie).constData(),
                             QFile::encodeName(other + QStringLiteral("/Hard.mp4")).constData()),
                      0);
            return other + QStringLiteral("/Hard.mp4");
        case SecondPath::folderLink:
            EXPECT_TRUE(QFile::link(folder, other + QStringLiteral("/Shows")));
            return other + QStringLiteral("/Shows/Take.mp4");
        }
        return {};
    }
};

TEST_P(TwoWritesOfOneMoviesTail, BothSavesAreKept)
{
    const TornTake take = tornTake(8 + 5000, 8 + 300);
    writeFile(movie, take.bytes);
    const QString second = secondPath();
    ASSERT_FALSE(second.isEmpty());
    test::OpenGate gate;
    std::atomic<bool> cutting{false};
    const AppendedCueMetadata heldInItsCut([&](AppendedCueMetadata::TailStep step) {
        if (step == AppendedCueMetadata::TailStep::asideWritten) {
            cutting = true;
            gate.waitOpen();
        }
    });
    Expected<void> first;
    std::thread recovery([&] { first = heldInItsCut.append(withCues(4, QStringLiteral("rewritten")), movie); });
    ASSERT_TRUE(waitUntil([&] { return cutting.load(); }, std::chrono::seconds(30)));
    std::atomic<bool> secondReturned{false};
    Expected<void> saved;
    std::thread writer([&] {
        saved = store.append(withCues(3, QStringLiteral("saved")), second);
        secondReturned = true;
    });
    // Room for the second write to run into the first's cut, as it did.
    (void)waitUntil([&] { return secondReturned.load(); }, std::chrono::seconds(2));
    gate.release();
    recovery.join();
    writer.join();
    ASSERT_TRUE(first) << first.error().message.toStdString();
    ASSERT_TRUE(saved) << saved.error().message.toStdString();
    const auto versions = store.readVersions(movie);
    ASSERT_TRUE(versions);
    QStringList shows;
    for (const AppendedCueMetadata::Version& version : *versions)
        shows.append(version.metadata.showName);
    EXPECT_EQ(shows.join(QLatin1Char(',')).toStdString(), "rewritten,saved");
    EXPECT_EQ(FragmentedMovieTail::scan(movie)->tornBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, TwoWritesOfOneMoviesTail,
                         ::testing::Values(SecondPath::same, SecondPath::fileLink, SecondPath::hardLink,
                                           SecondPath::folderLink),
                         [](const ::testing::TestParamInfo<SecondPath>& info) {
                             switch (info.param) {
                             case SecondPath::same:
                                 return std::string("samePath");
                             case SecondPath::fileLink:
                                 return std::string("symbolicLink");
                             case SecondPath::hardLink:
                                 return std::string("hardLink");
                             case SecondPath::folderLink:
                                 return std::string("folderThroughALink");
                             }
                             return std::string();
                         });

// One movie's tail writes keep one lock whether or not its file could be
// looked at: a movie whose file is not there yet when one write begins, or
// that a passing error hides from another, shares it with the writes that
// read its identity, by either path.
TEST_F(AppendedBoxes, OneMovieHasOneTailLockWhetherOrNotItsFileCanBeLookedAt)
{
    const QString other = makeTempDir();
    const QString hard = other + QStringLiteral("/Hard.mp4");
    ASSERT_EQ(::link(QFile::encodeName(movie).constData(), QFile::encodeName(hard).constData()), 0);
    // Looked at whole, then not found by its path (moved away a moment).
    const std::shared_ptr<std::recursive_mutex> held = AppendedCueMetadata::tailWrites(movie);
    EXPECT_EQ(AppendedCueMetadata::tailWrites(hard), held);
    const QString away = folder + QStringLiteral("/Away.mp4");
    ASSERT_TRUE(QFile::rename(movie, away));
    EXPECT_EQ(AppendedCueMetadata::tailWrites(movie), held) << "a failed look gave the movie a second lock";
    ASSERT_TRUE(QFile::rename(away, movie));
    EXPECT_EQ(AppendedCueMetadata::tailWrites(movie), held);

    // Not there yet when the first write begins, then there.
    const QString later = folder + QStringLiteral("/Later.mp4");
    const std::shared_ptr<std::recursive_mutex> before = AppendedCueMetadata::tailWrites(later);
    ASSERT_TRUE(QFile::copy(movie, later));
    EXPECT_EQ(AppendedCueMetadata::tailWrites(later), before) << "the movie that appeared got a second lock";
    EXPECT_NE(AppendedCueMetadata::tailWrites(later), held);
}

// One movie's folder stops answering (a share whose server hangs: a FAT
// drive served by fusefat, its daemon stopped) before its save starts, or
// once the save holds that movie's tail (its torn tail moved aside); a save
// of another movie, in a folder that answers, is written and read back
// meanwhile. Once its folder answers the first save ends, and the movie
// holds it exactly when it was said saved (fusefat refuses a write past
// the end of a file it has cut short, as a failing drive may).
TEST(AppendedBoxesHungFolder, AnotherMoviesSaveEndsWhileOneMoviesTailWaitsOnItsFolder)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const AppendedCueMetadata store;
    for (const bool midSave : {false, true}) {
        SCOPED_TRACE(midSave ? "hung once the save holds its tail" : "hung before the save");
        const QString hungMovie = midSave ? fatDriveFolder() + QStringLiteral("/Take 2.mp4")
                                          : makeMovie(fatDriveFolder(), QStringLiteral("Take 1.mp4"));
        ASSERT_FALSE(hungMovie.isEmpty());
        if (midSave)
            writeFile(hungMovie, tornTake(8 + 5000, 8 + 300).bytes);
        const QString localMovie = makeMovie(makeTempDir(), QStringLiteral("Take.mp4"));
        ASSERT_FALSE(localMovie.isEmpty());

        std::atomic<bool> hung{false};
        const AppendedCueMetadata hangsInItsCut([&](AppendedCueMetadata::TailStep step) {
            if (midSave && step == AppendedCueMetadata::TailStep::asideWritten && !hung) {
                daemon.stop();
                hung = true;
            }
        });
        if (!midSave) {
            daemon.stop();
            hung = true;
        }
        std::atomic<bool> hungReturned{false};
        Expected<void> hungSave;
        std::thread waiting([&] {
            hungSave = hangsInItsCut.append(withCues(4, QStringLiteral("hung")), hungMovie);
            hungReturned = true;
        });
        ASSERT_TRUE(waitUntil([&] { return hung.load(); }, std::chrono::seconds(60)));

        Expected<void> localSave;
        const bool returned = daemon.returnsWhileStopped(
            [&] { localSave = store.append(withCues(3, QStringLiteral("local")), localMovie); });
        EXPECT_TRUE(returned) << "the save of a movie in a folder that answers waited on another movie's folder";
        EXPECT_FALSE(hungReturned.load()) << "the save into the stopped folder did not wait on it";
        ASSERT_TRUE(localSave) << localSave.error().message.toStdString();
        const auto local = store.latestVersion(localMovie);
        ASSERT_TRUE(local && *local);
        EXPECT_EQ((*local)->showName, QStringLiteral("local"));
        EXPECT_EQ((*local)->cues.size(), 3);

        daemon.resume();
        waiting.join();
        if (!midSave) {
            EXPECT_TRUE(hungSave) << hungSave.error().message.toStdString();
        }
        const auto back = store.latestVersion(hungMovie);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back && (*back)->showName == QStringLiteral("hung") && (*back)->cues.size() == 4, bool(hungSave))
            << "the movie's save read back is not what its append said";
    }
}

// The movies a damaged tail is met behind: how the movie's own boxes end.
enum class MovieEnd {
    openEndedMdat,     // its mdat has size 0: it runs to the end of the file
    torn32,            // its last mdat declares more than was written
    torn32AtFileEnd,   // the same, declaring exactly to the end of the file
    torn32AtSecond,    // the same, declaring exactly to the second save
    torn64,            // a torn mdat in the 64-bit size form
    torn64AtFileEnd,
    whole,
};

// What a kill or a pulled drive left behind the two good saves.
enum class TailEnd { nothing, save4, save20, save23, save24, nuls, manyNuls, damagedSave };

struct DamagedTailCase {
    MovieEnd movie;
    TailEnd tail;
};

std::string movieEndName(MovieEnd movie)
{
    switch (movie) {
    case MovieEnd::openEndedMdat: return "OpenEndedMdat";
    case MovieEnd::torn32: return "Torn32";
    case MovieEnd::torn32AtFileEnd: return "Torn32EndingAtTheFileEnd";
    case MovieEnd::torn32AtSecond: return "Torn32EndingAtTheSecondSave";
    case MovieEnd::torn64: return "Torn64";
    case MovieEnd::torn64AtFileEnd: return "Torn64EndingAtTheFileEnd";
    case MovieEnd::whole: return "WholeMovie";
    }
    return {};
}

std::string tailEndName(TailEnd tail)
{
    switch (tail) {
    case TailEnd::nothing: return "Nothing";
    case TailEnd::save4: return "4BytesOfASave";
    case TailEnd::save20: return "20BytesOfASave";
    case TailEnd::save23: return "23BytesOfASave";
    case TailEnd::save24: return "24BytesOfASave";
    case TailEnd::nuls: return "100Nuls";
    case TailEnd::manyNuls: return "200KiBOfNuls";
    case TailEnd::damagedSave: return "ADamagedSave";
    }
    return {};
}

// The movie's own bytes up to where the saves go; `declaredEnd` is where
// a torn mdat's declared size ends, relative to the movie's bytes.
QByteArray movieBytes(MovieEnd movie, qint64 declaredEnd)
{
    QByteArray bytes = be32(20) + "ftypisom" + be32(0x200) + "isom";
    bytes += be32(8 + 40) + "moov" + pictureBytes(40, 1);
    bytes += be32(8 + 16) + "moof" + pictureBytes(16, 2);
    bytes += be32(8 + 96) + "mdat" + pictureBytes(96, 3);
    if (movie == MovieEnd::whole)
        return bytes;
    if (movie == MovieEnd::openEndedMdat)
        return bytes + be32(0) + "mdat" + pictureBytes(200, 5);
    bytes += be32(8 + 16) + "moof" + pictureBytes(16, 4);
    const qint64 mdat = bytes.size();
    const bool large = movie == MovieEnd::torn64 || movie == MovieEnd::torn64AtFileEnd;
    const qint64 declared = declaredEnd - mdat;
    if (large)
        return bytes + be32(1) + "mdat" + be64(quint64(declared)) + pictureBytes(300, 5);
    return bytes + be32(quint32(declared)) + "mdat" + pictureBytes(300, 5);
}

std::vector<DamagedTailCase> everyDamagedTail()
{
    std::vector<DamagedTailCase> cases;
    for (const MovieEnd movie : {MovieEnd::openEndedMdat, MovieEnd::torn32, MovieEnd::torn32AtFileEnd,
                                 MovieEnd::torn32AtSecond, MovieEnd::torn64, MovieEnd::torn64AtFileEnd, MovieEnd::whole})
        for (const TailEnd tail : {TailEnd::nothing, TailEnd::save4, TailEnd::save20, TailEnd::save23, TailEnd::save24,
                                   TailEnd::nuls, TailEnd::manyNuls, TailEnd::damagedSave})
            cases.push_back({movie, tail});
    return cases;
}

class SavesBehindADamagedTail : public AppendedBoxes, public ::testing::WithParamInterface<DamagedTailCase> {};

// Two good saves behind a movie whose end is open, torn or whole, then what
// a kill during a third save or a drive pulled mid-write leaves: both are
// read back where they lie, and the next save keeps both and is read back
// after them in a movie whose boxes all end.
TEST_P(SavesBehindADamagedTail, BothGoodSavesAreReadBack)
{
    const DamagedTailCase& c = GetParam();
    const QByteArray first = ourBox(*withCues(3, QStringLiteral("good 1")).encodedJSON());
    const QByteArray second = ourBox(*withCues(4, QStringLiteral("good 2")).encodedJSON());
    const QByteArray third = ourBox(*withCues(6, QStringLiteral("cut short")).encodedJSON());
    QByteArray tail;
    switch (c.tail) {
    case TailEnd::nothing: break;
    case TailEnd::save4: tail = third.left(4); break;
    case TailEnd::save20: tail = third.left(20); break;
    case TailEnd::save23: tail = third.left(23); break;
    case TailEnd::save24: tail = third.left(24); break;
    case TailEnd::nuls: tail = QByteArray(100, '\0'); break;
    case TailEnd::manyNuls: tail = QByteArray(200 * 1024, '\0'); break;
    case TailEnd::damagedSave:
        tail = ourBox(QByteArray(R"({"cues":[)") + '\x02' + QByteArray(300, 'x') + "]}");
        break;
    }
    const qint64 savesStart = movieBytes(c.movie, 0).size();
    const qint64 fileEnd = savesStart + first.size() + second.size() + tail.size();
    qint64 declaredEnd = fileEnd + 5000;
    if (c.movie == MovieEnd::torn32AtFileEnd || c.movie == MovieEnd::torn64AtFileEnd)
        declaredEnd = fileEnd;
    else if (c.movie == MovieEnd::torn32AtSecond)
        declaredEnd = savesStart + first.size();
    const QByteArray bytes = movieBytes(c.movie, declaredEnd) + first + second + tail;
    ASSERT_EQ(bytes.size(), fileEnd);
    writeFile(movie, bytes);

    const auto shows = [&]() {
        QList<QPair<qint64, QString>> read;
        const auto versions = store.readVersions(movie);
        EXPECT_TRUE(versions);
        for (const AppendedCueMetadata::Version& version : versions.valueOr(QList<AppendedCueMetadata::Version>{}))
            read.append({qint64(version.offset), version.metadata.showName});
        return read;
    };
    const QList<QPair<qint64, QString>> expected = {{savesStart, QStringLiteral("good 1")},
                                                    {savesStart + first.size(), QStringLiteral("good 2")}};
    const QList<QPair<qint64, QString>> read = shows();
    EXPECT_EQ(read, expected);
    std::cout << movieEndName(c.movie) << " then " << tailEndName(c.tail) << ": "
              << std::count_if(read.begin(), read.end(), [&](const auto& v) { return expected.contains(v); })
              << " of 2 read back\n";

    ASSERT_TRUE(store.append(withCues(5, QStringLiteral("next")), movie));
    const auto scanned = FragmentedMovieTail::scan(movie);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->tornBytes(), 0);
    EXPECT_FALSE(scanned->openEnded);
    QStringList after;
    for (const auto& [offset, show] : shows())
        after.append(show);
    EXPECT_EQ(after, (QStringList{"good 1", "good 2", "next"}));
}

INSTANTIATE_TEST_SUITE_P(
    AppendedBoxes, SavesBehindADamagedTail,
    ::testing::ValuesIn(everyDamagedTail()),
    [](const ::testing::TestParamInfo<DamagedTailCase>& info) {
        return movieEndName(info.param.movie) + "_Then" + tailEndName(info.param.tail);
    });

// Every save that is whole in a file: each signature whose box, in the size
// form the application writes, ends inside the file and holds text that
// decodes and has no control character but JSON whitespace.
QList<QPair<qint64, SidecarData>> wholeSavesIn(const QByteArray& bytes)
{
    QList<QPair<qint64, SidecarData>> saves;
    const QByteArray signature = "uuid" + AppendedCueMetadata::extendedType();
    for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
        const qint64 start = at - 4;
        if (start < 0)
            continue;
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + start);
        if (size <= 24 || start + qint64(size) > bytes.size())
            continue;
        const QByteArray text = bytes.mid(start + 24, size - 24);
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
        });
        if (!plain)
            continue;
        if (Expected<SidecarData> decoded = SidecarData::decode(text))
            saves.append({start, std::move(decoded).value()});
    }
    return saves;
}

// The inputs that once hid saves (movies behind open-ended, torn and torn
// 64-bit mdats, torn header bytes, saves cut short, NUL tails, damaged saves
// holding copies of the signature): every whole save in each is read back
// where it lies, and the next save keeps every one of them, in order.
TEST_F(AppendedBoxes, EveryWholeSaveOfTheInputsThatHidSavesIsReadBack)
{
    const QDir corpus(QStringLiteral(CORVALLET_APPENDED_CUES_CORPUS));
    const QStringList inputs = corpus.entryList({QStringLiteral("repro-*")}, QDir::Files, QDir::Name);
    ASSERT_GE(inputs.size(), 27) << corpus.path().toStdString();
    int files = 0;
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const QByteArray bytes = readAll(corpus.filePath(input));
        const QList<QPair<qint64, SidecarData>> whole = wholeSavesIn(bytes);
        const QString copy = folder + QLatin1Char('/') + QString::number(++files) + QStringLiteral(".mp4");
        writeFile(copy, bytes);
        const auto versions = store.readVersions(copy);
        ASSERT_TRUE(versions) << versions.error().message.toStdString();
        int found = 0;
        for (const auto& [offset, metadata] : whole) {
            const bool read = std::any_of(versions->begin(), versions->end(),
                                          [offset = offset, &metadata = metadata](const AppendedCueMetadata::Version& v) {
                                              return qint64(v.offset) == offset && v.metadata == metadata;
                                          });
            EXPECT_TRUE(read) << "the save at " << offset << " is not read back";
            found += read ? 1 : 0;
        }
        std::cout << input.toStdString() << ": " << found << " of " << whole.size() << " whole saves read back\n";

        SidecarData next = withCues(2, QStringLiteral("next"));
        if (!store.append(next, copy))
            continue;  // not a movie: nothing is appended to it
        const auto after = store.readVersions(copy);
        ASSERT_TRUE(after);
        qsizetype at = 0;
        for (const auto& [offset, metadata] : whole) {
            while (at < after->size() && !((*after)[at].metadata == metadata))
                ++at;
            EXPECT_LT(at, after->size()) << "the save from " << offset << " is lost by the next save";
        }
        ASSERT_FALSE(after->isEmpty());
        EXPECT_EQ(after->last().metadata, *SidecarData::decode(*next.encodedJSON()));
    }
}

// A torn box whose declared end is the second save, with tens of KB or
// megabytes of bytes that are no text before it (the first save lies
// further back than the last 64 KiB of the box): both saves are read back,
// and the take shows the one with the most cues (300 of them in T4, T18,
// T20 and T21), not the second's 3. So whatever the torn box is: a
// fragment's media data (T4, T7, T21), or, in a movie another tool wrote or
// damaged, a box of over 4 MiB that is not (a `free` box, T18; an `mdat`
// after an `mdat`, T20). Nor when the torn box's end falls on another box
// that holds a save (a third, of 5 cues) and ends on the second save (T22
// after a `free` box, T23 after an `mdat` after an `mdat`).
TEST_F(AppendedBoxes, ATornBoxEndingOnASaveHidesNoneBeforeIt)
{
    const struct {
        const char* input;
        qint64 firstSave;
        int shownCues;
        const char* shownShow;
        qint64 saveInTheBoxItEndsOn = 0;
    } cases[] = {
        {"repro-movie-tail-T4-torn-mdat-ends-at-save2-after-300-cue-save-and-20k-binary.mp4", 604, 300, "probe 1"},
        {"repro-movie-tail-T7-torn-mdat-ends-at-save2-after-small-save-and-70k-binary.mp4", 604, 3, "probe 2"},
        {"repro-movie-tail-T18-torn-5MB-free-ends-at-save2.mp4", 580, 300, "probe 1"},
        {"repro-movie-tail-T20-torn-5MB-mdat-after-mdat-ends-at-save2.mp4", 1088, 300, "probe 1"},
        {"repro-movie-tail-T21-control-torn-5MB-mdat-after-moof-ends-at-save2.mp4", 604, 300, "probe 1"},
        {"repro-movie-tail-T22-torn-free-ends-at-a-free-holding-a-save-ending-at-save2.mp4", 580, 300, "probe 1",
         127065},
        {"repro-movie-tail-T23-torn-mdat-after-mdat-ends-at-a-free-holding-a-save-ending-at-save2.mp4", 1088, 300,
         "probe 1", 127573},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const QByteArray bytes = readAll(QStringLiteral(CORVALLET_APPENDED_CUES_CORPUS "/") + QString::fromLatin1(c.input));
        ASSERT_FALSE(bytes.isEmpty());
        writeFile(movie, bytes);
        const auto versions = store.readVersions(movie);
        ASSERT_TRUE(versions);
        QList<QPair<qint64, QString>> read;
        for (const AppendedCueMetadata::Version& version : *versions)
            read.append({qint64(version.offset), version.metadata.showName});
        QList<QPair<qint64, QString>> expected{{c.firstSave, QStringLiteral("probe 1")}};
        if (c.saveInTheBoxItEndsOn > 0)
            expected.append({c.saveInTheBoxItEndsOn, QStringLiteral("probe 3")});
        expected.append({bytes.size() - 1218, QStringLiteral("probe 2")});
        EXPECT_EQ(read, expected);
        const std::optional<SidecarData> shown = CueMetadataReader::metadataOnDisk(movie);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->cues.size(), c.shownCues);
        EXPECT_EQ(shown->showName, QString::fromLatin1(c.shownShow));
    }
}

// The bytes this process has read so far (the kernel's count of every
// read call's bytes).
qint64 bytesReadByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The search of a torn box's inside reads every box but the picture of a
// movie written whole: of a movie of 24 MiB of picture in one `mdat`, no
// fragment before it, and a save behind it, a read of its saves reads a
// few MiB at most; the same bytes in a `free` box of a movie written in
// fragments (what only a torn or damaged file ends in) are searched.
TEST_F(AppendedBoxes, APictureWrittenWholeIsNotReadForSaves)
{
    constexpr qint64 picture = 24LL * 1024 * 1024;
    const QByteArray save = ourBox(*withCues(2, QStringLiteral("behind")).encodedJSON());
    const QByteArray start = be32(20) + "ftypisom" + be32(0x200) + "isom" + be32(8 + 40) + "moov" + pictureBytes(40, 1);
    for (const bool fragmented : {false, true}) {
        SCOPED_TRACE(fragmented ? "a free box after a fragment" : "a movie written whole");
        QByteArray bytes = start;
        if (fragmented)
            bytes += be32(8 + 16) + "moof" + pictureBytes(16, 2) + be32(8 + 96) + "mdat" + pictureBytes(96, 3);
        bytes += be32(quint32(8 + picture)) + (fragmented ? "free" : "mdat") + pictureBytes(picture, 4) + save;
        writeFile(movie, bytes);
        const qint64 before = bytesReadByThisProcess();
        ASSERT_GE(before, 0) << "no /proc/self/io to count the bytes read";
        const auto versions = store.readVersions(movie);
        const qint64 read = bytesReadByThisProcess() - before;
        ASSERT_TRUE(versions);
        ASSERT_EQ(versions->size(), 1);
        EXPECT_EQ(qint64(versions->first().offset), bytes.size() - save.size());
        if (fragmented)
            EXPECT_GE(read, picture) << read << " bytes read";
        else
            EXPECT_LT(read, 8LL * 1024 * 1024) << read << " bytes read";
    }
}

// A save whose timing interval has no id of its own reads the same at
// every read: two reads of one movie give the same versions, and an
// interval's own id is kept.
TEST_F(AppendedBoxes, TwoReadsOfOneMovieGiveTheSameVersions)
{
    // The fuzz input: the movie, then each save's text (or, after "TAIL",
    // bytes as they lie), cut at "FUZZ".
    const QByteArray input = readAll(
        QStringLiteral(CORVALLET_APPENDED_CUES_CORPUS "/repro-movie-tail-appended-cues-interval-without-id-new-id-each-read"));
    ASSERT_FALSE(input.isEmpty());
    QList<QByteArray> parts;
    for (qsizetype from = 0;;) {
        const qsizetype at = input.indexOf("FUZZ", from);
        parts.append(input.mid(from, at < 0 ? -1 : at - from));
        if (at < 0)
            break;
        from = at + 4;
    }
    QByteArray bytes = parts.first();
    for (const QByteArray& part : parts.mid(1))
        bytes += part.startsWith("TAIL") ? part.mid(4) : ourBox(part);
    SidecarData own = withCues(1, QStringLiteral("own id"));
    ShowIntervalTiming interval;
    interval.id = QUuid::createUuid();
    interval.startCue = 1;
    own.timingIntervals = QList<ShowIntervalTiming>{interval};
    bytes += ourBox(*own.encodedJSON());
    writeFile(movie, bytes);

    const auto first = store.readVersions(movie);
    const auto second = store.readVersions(movie);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 3);
    EXPECT_TRUE(first->at(0).metadata.timingIntervals.has_value());
    for (qsizetype i = 0; i < first->size(); ++i) {
        EXPECT_EQ(first->at(i).offset, second->at(i).offset) << i;
        EXPECT_EQ(first->at(i).metadata, second->at(i).metadata) << i;
    }
    EXPECT_EQ(first->last().metadata.timingIntervals, own.timingIntervals);
}

constexpr auto kKillStep = "CORVALLET_TORN_TAIL_KILL_STEP";
constexpr auto kKillMovie = "CORVALLET_TORN_TAIL_KILL_MOVIE";

// Run by AKillWhileATornTailMovesLosesNoSave in a process of its own: a save
// whose torn tail is moved first, the process killed right after `kKillStep`.
// It runs only when that test asks for it by name.
TEST(AppendedBoxesKilledChild, DISABLED_SavesUntilKilledAfterAStep)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kKillStep))
        << "runs only as the child of AppendedBoxes.AKillWhileATornTailMovesLosesNoSave, which gives it the step";
    const int step = qEnvironmentVariableIntValue(kKillStep);
    const AppendedCueMetadata killed([step](AppendedCueMetadata::TailStep reached) {
        if (int(reached) == step)
            ::kill(::getpid(), SIGKILL);
    });
    ASSERT_TRUE(killed.append(withCues(5, QStringLiteral("never written")), qEnvironmentVariable(kKillMovie)));
    ADD_FAILURE() << "not killed after step " << step;
}

// A process killed at each step of moving a torn tail aside (the tail
// written aside, the saves copied behind it, the saves copied over it):
// every save is still read back from the movie, and the next save (the
// relaunch) leaves each of them once, behind a movie whose boxes all end.
TEST_F(AppendedBoxes, AKillWhileATornTailMovesLosesNoSave)
{
    const QByteArray first = ourBox(*withCues(3, QStringLiteral("good 1")).encodedJSON());
    const QByteArray second = ourBox(*withCues(40, QStringLiteral("good 2")).encodedJSON());
    const QByteArray cutShort = ourBox(*withCues(6, QStringLiteral("cut short")).encodedJSON()).left(20);
    const TornTake take = tornTake(8 + 5000, 8 + 300);
    for (const AppendedCueMetadata::TailStep step :
         {AppendedCueMetadata::TailStep::asideWritten, AppendedCueMetadata::TailStep::copiesAppended,
          AppendedCueMetadata::TailStep::copiesInPlace}) {
        SCOPED_TRACE(int(step));
        writeFile(movie, take.bytes + first + second + cutShort);
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(kKillMovie), movie);
        const TestProgramRun child =
            rerunTestProgram(QStringLiteral("AppendedBoxesKilledChild.DISABLED_SavesUntilKilledAfterAStep"),
                             QString::fromLatin1(kKillStep), QString::number(int(step)), std::chrono::minutes(2),
                             environment);
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(child.ended) << child.output.toStdString();
        EXPECT_EQ(child.exitStatus, QProcess::CrashExit) << child.output.toStdString();

        const auto shows = [&]() {
            QStringList read;
            const auto versions = store.readVersions(movie);
            EXPECT_TRUE(versions);
            for (const AppendedCueMetadata::Version& version : versions.valueOr(QList<AppendedCueMetadata::Version>{}))
                read.append(version.metadata.showName);
            return read;
        };
        const QStringList killed = shows();
        EXPECT_TRUE(killed.contains(QStringLiteral("good 1")) && killed.contains(QStringLiteral("good 2")))
            << killed.join(QStringLiteral(", ")).toStdString();
        EXPECT_FALSE(killed.contains(QStringLiteral("never written")));

        // Killed after a copy, a save may be read twice, as the same text.
        ASSERT_TRUE(store.append(withCues(4, QStringLiteral("after the relaunch")), movie));
        const QStringList relaunched = shows();
        if (step == AppendedCueMetadata::TailStep::asideWritten) {
            EXPECT_EQ(relaunched, (QStringList{"good 1", "good 2", "after the relaunch"}));
        } else {
            EXPECT_EQ(relaunched.first(), QStringLiteral("good 1"));
            EXPECT_EQ(QStringList(relaunched.begin(), relaunched.end() - 1).filter(QStringLiteral("good")).size(),
                      relaunched.size() - 1);
            EXPECT_TRUE(relaunched.contains(QStringLiteral("good 2")));
            EXPECT_EQ(relaunched.last(), QStringLiteral("after the relaunch"));
        }
        const auto scanned = FragmentedMovieTail::scan(movie);
        ASSERT_TRUE(scanned);
        EXPECT_EQ(scanned->tornBytes(), 0);
        EXPECT_EQ(readAll(movie).left(take.tornFragment), take.bytes.left(take.tornFragment));
    }
}

}  // namespace

}  // namespace AppendedCueMetadataTest_cpp
