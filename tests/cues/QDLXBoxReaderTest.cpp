#include "mp4/QDLXBoxReader.h"

#include "IsoBoxFixture.h"
#include "foundation/ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace QDLXBoxReaderTest_cpp {

using namespace corvallet;
using namespace corvallet::test::iso;
using namespace std::chrono_literals;

namespace {

const QByteArray kJSON = R"({"cues" : [ { "number" : 1 } ], "version" : 2})";

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

std::optional<QByteArray> read(const QString& path)
{
    auto result = QDLXBoxReader::readCueJSON(path);
    EXPECT_TRUE(result.hasValue()) << (result ? "" : result.error().message.toStdString());
    return result ? *result : std::nullopt;
}

bool haveFFmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

// A real movie, made by ffmpeg in the test's own folder.
QString makeMovie(const QString& name, const QStringList& extra = {}, const QString& duration = QStringLiteral("1"))
{
    const QString path = test::makeTempDir() + QLatin1Char('/') + name;
    ChildProcessRequest request;
    request.program = QStringLiteral("ffmpeg");
    request.arguments = QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc=size=32x32:rate=25"), QStringLiteral("-t"), duration,
                                    QStringLiteral("-c:v"), QStringLiteral("mpeg4")}
                        + extra + QStringList{path};
    request.timeLimit = 120s;
    const auto result = ChildProcess::run(request);
    EXPECT_TRUE(result.succeeded()) << result.summary().toStdString() << result.standardError.toStdString();
    return path;
}

// ffprobe still reads the stream and the duration of the changed file.
void expectPlayable(const QString& path)
{
    ChildProcessRequest request;
    request.program = QStringLiteral("ffprobe");
    request.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                         QStringLiteral("format=duration:stream=codec_type"), QStringLiteral("-of"),
                         QStringLiteral("default=nw=1"), path};
    request.timeLimit = 60s;
    const auto result = ChildProcess::run(request);
    EXPECT_TRUE(result.succeeded()) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("codec_type=video")) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("duration=")) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
}

class RealMovies : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!haveFFmpeg())
            CORVALLET_MISSING() << "ffmpeg/ffprobe are not installed";
    }
};

// The item stored in `idat` and the same item stored by file offset (in a
// box after the `meta` box) both read back exactly, and the movie still plays.
TEST_P(RealMovies, ItemAppendedToAMovieReadsBack)
{
    const QString movie = makeMovie(QString::fromLatin1(GetParam()));
    EXPECT_FALSE(read(movie));

    const QByteArray original = readAll(movie);
    const QString inIdat = movie + QStringLiteral(".idat") + movie.right(4);
    writeAll(inIdat, original + cueMetaInIdat(kJSON));
    EXPECT_EQ(read(inIdat), kJSON);
    expectPlayable(inIdat);

    // By file offset: meta first, then a "free" box holding the bytes.
    const auto metaWithOffset = [&](std::uint64_t offset) {
        return meta({hdlr("QDLX"), iinf({infe(2, 7, "mime", "tindamar-cues.json", "application/json")}),
                     iloc(0, {Item{7, 0, 0, {{offset, std::uint64_t(kJSON.size())}}}})});
    };
    const qint64 metaSize = metaWithOffset(0).size();
    const std::uint64_t dataAt = std::uint64_t(original.size() + metaSize + 8);
    const QString byOffset = movie + QStringLiteral(".offset") + movie.right(4);
    writeAll(byOffset, original + metaWithOffset(dataAt) + box("free", kJSON));
    EXPECT_EQ(read(byOffset), kJSON);
    expectPlayable(byOffset);
}

INSTANTIATE_TEST_SUITE_P(Formats, RealMovies, ::testing::Values("take.mp4", "take.mov"));

// A long take written one fragment per frame has far more than 10,000
// top-level boxes; the item after the last fragment is still found, and
// appending it there moves no fragment, so the take still plays.
TEST(QDLXBoxReader, FindsTheItemAfterALongFragmentedTake)
{
    if (!haveFFmpeg())
        CORVALLET_MISSING() << "ffmpeg/ffprobe are not installed";
    const QString movie = makeMovie(QStringLiteral("long.mp4"),
                                    {QStringLiteral("-movflags"), QStringLiteral("frag_every_frame+empty_moov")},
                                    QStringLiteral("240"));
    const QByteArray original = readAll(movie);
    ASSERT_GT(QDLXBoxReader::boxes(original, 0, original.size()).size(), 12000);
    writeAll(movie, original + cueMetaInIdat(kJSON));
    EXPECT_EQ(read(movie), kJSON);
    expectPlayable(movie);
}

// A take cut short by a crash (its last fragment only partly written) with
// the item appended afterwards.
TEST(QDLXBoxReader, FindsTheItemAppendedToATruncatedTake)
{
    if (!haveFFmpeg())
        CORVALLET_MISSING() << "ffmpeg/ffprobe are not installed";
    const QString movie = makeMovie(QStringLiteral("cut.mp4"),
                                    {QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov"),
                                     QStringLiteral("-g"), QStringLiteral("25")},
                                    QStringLiteral("4"));
    const QByteArray original = readAll(movie);
    const QList<QDLXBoxReader::Box> top = QDLXBoxReader::boxes(original, 0, original.size());
    ASSERT_GE(top.size(), 4);
    // The last fragment's media data, cut in the middle (what follows it,
    // such as the random-access index, was never written).
    const auto lastMdat = std::find_if(top.rbegin(), top.rend(), [](const auto& b) { return b.type == QStringLiteral("mdat"); });
    ASSERT_NE(lastMdat, top.rend());
    const QDLXBoxReader::Box last = *lastMdat;
    writeAll(movie, original.left(last.start + (last.end - last.start) / 2) + cueMetaInIdat(kJSON));
    EXPECT_EQ(read(movie), kJSON);
}

struct Layout {
    const char* name;
    QByteArray file;
    std::optional<QByteArray> expected;
};

void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

QByteArray head()
{
    return box("ftyp", QByteArray("isom\0\0\x02\0isomiso2", 16)) + box("free", QByteArray(8, '\0'));
}

// Offsets of the `meta` box children are relative to the file: a meta box
// placed after head() whose item lives in a box right after it.
QByteArray metaThenData(const QList<QByteArray>& childrenBeforeIloc, const QList<Item>& items, const QByteArray& data,
                        int ilocVersion = 1)
{
    return head() + meta(childrenBeforeIloc + QList<QByteArray>{iloc(ilocVersion, items)}) + box("free", data);
}

std::uint64_t dataOffset(const QList<QByteArray>& childrenBeforeIloc, const QList<Item>& items, int ilocVersion = 1)
{
    return std::uint64_t(head().size() + meta(childrenBeforeIloc + QList<QByteArray>{iloc(ilocVersion, items)}).size() + 8);
}

std::vector<Layout> layouts()
{
    std::vector<Layout> l;
    const QByteArray first = kJSON.left(10);
    const QByteArray second = kJSON.mid(10);
    const QList<QByteArray> named{hdlr("QDLX"), iinf({infe(2, 2, "mime", "tindamar-cues.json", "application/json")})};

    // Two extents in idat, in extent order.
    l.push_back({"two extents joined",
                 head() + meta({named[0], named[1], iloc(1, {Item{2, 1, 0, {{10, quint64(second.size())}, {0, 10}}}}),
                                box("idat", first + second)}),
                 second + first});

    // The named item wins over an earlier entry; an Exif-like item before it.
    {
        const QList<QByteArray> children{hdlr("QDLX"), iinf({infe(2, 1, "Exif", "exif"),
                                                             infe(3, 9, "mime", "tindamar-cues.json", "application/json")})};
        QList<Item> items{Item{1, 1, 0, {{0, 4}}}, Item{9, 1, 0, {{4, std::uint64_t(kJSON.size())}}}};
        l.push_back({"named item chosen", head() + meta(children + QList<QByteArray>{iloc(2, items), box("idat", "EXIF" + kJSON)}),
                     kJSON});
    }

    // infe entries of version 0 and 1 are not read: the first iloc entry is used.
    {
        const QList<QByteArray> children{hdlr("QDLX"), iinf({infe(0, 5, "", "tindamar-cues.json"), infe(1, 6, "", "other")})};
        QList<Item> items{Item{6, 1, 0, {{0, 5}}}, Item{5, 1, 0, {{5, 3}}}};
        l.push_back({"old infe versions use the first entry",
                     head() + meta(children + QList<QByteArray>{iloc(1, items), box("idat", "firstxyz")}), QByteArray("first")});
    }

    // Version 0 iloc with 4-byte offsets and lengths and no base: 2-byte IDs, method 0.
    {
        const QList<Item> probe{Item{3, 0, 0, {{0, std::uint64_t(kJSON.size())}}}};
        const std::uint64_t at = dataOffset(named, probe, 0);
        l.push_back({"iloc version 0 by offset",
                     metaThenData(named, {Item{3, 0, 0, {{at, std::uint64_t(kJSON.size())}}}}, kJSON, 0), kJSON});
    }

    // A QDLX box without iloc gives nothing, even when a later meta has an item.
    l.push_back({"QDLX without iloc", head() + meta({hdlr("QDLX")}) + cueMetaInIdat(kJSON), std::nullopt});

    // No QDLX box: the first meta of another handler is the fallback.
    l.push_back({"other handler fallback",
                 head() + meta({hdlr("pict"), iloc(1, {Item{1, 1, 0, {{0, 4}}}}), box("idat", "Exif")}) + box("free", {}),
                 QByteArray("Exif")});
    l.push_back({"QDLX found after another handler",
                 head() + meta({hdlr("pict"), iloc(1, {Item{1, 1, 0, {{0, 4}}}}), box("idat", "Exif")}) + cueMetaInIdat(kJSON),
                 kJSON});

    // A 64-bit sized meta box.
    l.push_back({"64-bit meta box",
                 head() + largeBox("meta", be(0, 4) + hdlr("QDLX") + iloc(1, {Item{1, 1, 0, {{0, 3}}}}) + box("idat", "abc")),
                 QByteArray("abc")});

    // Damage.
    l.push_back({"size field 3 ends the walk", head() + be(3, 4) + "junk" + cueMetaInIdat(kJSON), std::nullopt});
    l.push_back({"64-bit size below 16 ends the walk", head() + be(1, 4) + "free" + be(8, 8) + cueMetaInIdat(kJSON),
                 std::nullopt});
    // A box claiming more than the file holds is a take cut short: an item
    // appended after it (the last box of the file) is still found.
    l.push_back({"64-bit size near 2^64 does not wrap", head() + be(1, 4) + "mdat" + be(~std::uint64_t(0) - 7, 8)
                                                            + cueMetaInIdat(kJSON),
                 kJSON});
    // Just below 2^63, where a signed sum of position and size wraps.
    l.push_back({"64-bit meta size near 2^63 reads as nothing",
                 head() + be(1, 4) + "meta" + be(0x7FFF'FFFF'FFFF'FFF8ULL, 8) + be(0, 4) + hdlr("QDLX")
                     + iloc(1, {Item{1, 1, 0, {{0, 3}}}}) + box("idat", "abc"),
                 std::nullopt});
    l.push_back({"item before a free box with a 64-bit size near 2^63",
                 head() + cueMetaInIdat(kJSON) + be(1, 4) + "free" + be(0x7FFF'FFFF'FFFF'FFF8ULL, 8) + QByteArray(64, '\0'),
                 kJSON});
    l.push_back({"box running past the end", head() + be(1'000'000, 4) + "mdat" + cueMetaInIdat(kJSON), kJSON});
    l.push_back({"box running past the end, item not last",
                 head() + be(1'000'000, 4) + "mdat" + cueMetaInIdat(kJSON) + box("free", {}), std::nullopt});
    l.push_back({"zero size runs to the end", head() + be(0, 4) + "mdat" + cueMetaInIdat(kJSON), std::nullopt});
    l.push_back({"truncated meta box", (head() + cueMetaInIdat(kJSON)).chopped(5), std::nullopt});
    l.push_back({"idat extent past its box",
                 head() + meta({hdlr("QDLX"), iloc(1, {Item{1, 1, 0, {{2, 4}}}}), box("idat", "abc")}), std::nullopt});
    l.push_back({"offset extent past the file",
                 head() + meta({hdlr("QDLX"), iloc(1, {Item{1, 0, 0, {{1u << 30, 4}}}})}), std::nullopt});
    l.push_back({"extent of 2^26 bytes", head() + meta({hdlr("QDLX"), iloc(1, {Item{1, 0, 0, {{0, 1u << 26}}}})}),
                 std::nullopt});
    l.push_back({"empty item", head() + meta({hdlr("QDLX"), iloc(1, {Item{1, 1, 0, {{0, 0}}}}), box("idat", {})}),
                 std::nullopt});
    l.push_back({"not a movie at all", QByteArray("This is a text file, not a movie.\n"), std::nullopt});
    l.push_back({"empty file", QByteArray(), std::nullopt});
    return l;
}

class Layouts : public ::testing::TestWithParam<Layout> {};

TEST_P(Layouts, ReadWhatTheyHold)
{
    const QString path = test::makeTempDir() + QStringLiteral("/movie.mp4");
    writeAll(path, GetParam().file);
    EXPECT_EQ(read(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Layouts, ::testing::ValuesIn(layouts()));

TEST(QDLXBoxReader, SizeLimitsOfMetaBoxesAndExtents)
{
    const QString dir = test::makeTempDir();

    // A meta box of exactly 16 MiB is read.
    {
        const qint64 limit = 16 * 1024 * 1024;
        const QList<QByteArray> children{hdlr("QDLX"), iloc(1, {Item{1, 1, 0, {{0, std::uint64_t(kJSON.size())}}}}),
                                         box("idat", kJSON)};
        const qint64 without = meta(children).size();
        const QByteArray padding = box("free", QByteArray(limit - without - 8, '\0'));
        const QByteArray whole = meta(children + QList<QByteArray>{padding});
        ASSERT_EQ(whole.size(), limit);
        const QString path = dir + QStringLiteral("/meta-at-limit.mp4");
        writeAll(path, head() + whole);
        EXPECT_EQ(read(path), kJSON);
    }

    // A meta box of 16 MiB + 1 is passed over (not read); the walk goes on.
    {
        const QString path = dir + QStringLiteral("/big-meta.mp4");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const qint64 big = 16 * 1024 * 1024 + 1;
        f.write(head() + be(std::uint64_t(big), 4) + "meta" + be(0, 4) + hdlr("QDLX"));
        f.resize(head().size() + big);  // sparse
        f.seek(head().size() + big);
        f.write(cueMetaInIdat(kJSON));
        f.close();
        EXPECT_EQ(read(path), kJSON);
    }

    // An extent of 2^26 - 1 bytes by file offset is read; one byte more is not.
    constexpr std::uint64_t twoTo26 = 67'108'864;
    for (const std::uint64_t length : {twoTo26 - 1, twoTo26}) {
        const QString path = dir + QStringLiteral("/big-extent.mp4");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray m = meta({hdlr("QDLX"), iloc(1, {Item{1, 0, 0, {{std::uint64_t(head().size()) + 4096, length}}}})});
        f.write(head() + m);
        f.resize(head().size() + 4096 + qint64(twoTo26));
        f.close();
        const auto got = read(path);
        if (length < twoTo26) {
            ASSERT_TRUE(got);
            EXPECT_EQ(std::uint64_t(got->size()), length);
        } else {
            EXPECT_FALSE(got);
        }
    }
}

// A damaged iloc announcing 65,535 extents of zero width per item, items by
// the thousand: parsing stays bounded.
TEST(QDLXBoxReader, DamagedIlocTablesStayBounded)
{
    QByteArray p;
    p += char(0x00);  // offset and length sizes 0
    p += char(0x00);
    p += be(0xFFFF, 2);
    for (int i = 0; i < 0xFFFF; ++i)
        p += be(std::uint64_t(i), 2) + be(0, 2) + be(0xFFFF, 2);
    const QByteArray ilocBox = fullBox("iloc", 0, p);
    const auto entries = QDLXBoxReader::parseIloc(ilocBox, 8, ilocBox.size());
    qsizetype extents = 0;
    for (const auto& e : entries)
        extents += e.extents.size();
    EXPECT_LE(extents, 65'536);
    EXPECT_LE(entries.size(), 65'536);

    const QString path = test::makeTempDir() + QStringLiteral("/iloc.mp4");
    writeAll(path, head() + meta({hdlr("QDLX"), ilocBox}));
    EXPECT_FALSE(read(path));
}

// Random damage to a valid file never crashes, hangs or reads out of bounds.
TEST(QDLXBoxReader, SurvivesRandomDamage)
{
    const QByteArray valid = head() + box("moov", QByteArray(64, 'm')) + cueMetaInIdat(kJSON)
                             + meta({hdlr("pict"), iloc(2, {Item{1, 0, 0, {{0, 16}}}})});
    const QString path = test::makeTempDir() + QStringLiteral("/damaged.mp4");
    QRandomGenerator random(99);
    int found = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray data = valid;
        if (round % 2 == 0) {
            data.truncate(random.bounded(data.size() + 1));
        } else {
            for (int flips = 0; flips < 4; ++flips)
                data[random.bounded(data.size())] = char(random.bounded(256));
        }
        writeAll(path, data);
        const auto result = QDLXBoxReader::readCueJSON(path);
        ASSERT_TRUE(result.hasValue());
        found += (*result && **result == kJSON) ? 1 : 0;
    }
    EXPECT_GT(found, 0);
}

TEST(QDLXBoxReader, MissingFileIsAnError)
{
    const auto result = QDLXBoxReader::readCueJSON(test::makeTempDir() + QStringLiteral("/missing.mp4"));
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("missing.mp4")));
}

}  // namespace

}  // namespace QDLXBoxReaderTest_cpp
