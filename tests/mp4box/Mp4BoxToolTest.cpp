// The project's MP4Box on its own: each command the application runs, with
// real movies made by ffmpeg, read back by ffprobe, AtomicParsley and the
// application's native reader; bad arguments and damaged files.

#include "Mp4BoxTestSupport.h"

#include "cues/EmbeddedCueMetadataStore.h"
#include "cues/IsoBoxFixture.h"
#include "mp4/QDLXBoxReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvallet::test {
namespace Mp4BoxToolTest_cpp {

namespace {

const QByteArray kJson = "{\n  \"showName\" : \"Hamlet \\u00e9\",\n  \"cues\" : [ ]\n}";

QStringList embedArguments(const QString& folder, const QString& json, const QString& out, const QString& movie)
{
    return {QStringLiteral("-p=0"), QStringLiteral("-set-meta"), QStringLiteral("NULL"), QStringLiteral("-set-meta"),
            QStringLiteral("QDLX"), QStringLiteral("-tmp"), folder, QStringLiteral("-add-item"),
            json + QStringLiteral(":name=tindamar-cues.json:mime=application/json"), QStringLiteral("-out"), out, movie};
}

// The top-level boxes as the native walk sees them, for takes too long for
// AtomicParsley.
AtomTree topLevelTree(const QString& path)
{
    AtomTree tree;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tree;
    const auto walk = QDLXBoxReader::walkTopLevel(file);
    EXPECT_TRUE(walk && walk->stop == QDLXBoxReader::TopLevelWalk::Stop::endOfFile);
    for (const QDLXBoxReader::Box& b : walk->boxes)
        tree.topLevel << b.type;
    return tree;
}

struct MovieShape {
    const char* name;
    QStringList muxerArguments;
    double seconds;
    bool fragmented;
    // AtomicParsley stops at about a thousand atoms; longer takes are
    // checked byte for byte and by ffprobe.
    bool atomicParsley = true;
};

class Mp4BoxMovies : public ::testing::TestWithParam<MovieShape> {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir(QStringLiteral("mp4box"));
        m_json = QDir(m_dir).filePath(QStringLiteral("cues.json"));
        writeBytes(m_json, kJson);
    }
    QString m_dir;
    QString m_json;
};

// Embeds into a real take, then checks with every reader that nothing of the
// movie moved: the bytes before the new box are the movie's own bytes, the
// bytes after it (a trailing fragment index) too, and the streams and
// duration read the same.
TEST_P(Mp4BoxMovies, embedsAfterTheMediaWithoutMovingAnyOffset)
{
    const MovieShape shape = GetParam();
    const QString movie = makeMovie(m_dir, QStringLiteral("take.mp4"), shape.seconds, shape.muxerArguments);
    const QByteArray before = fileBytes(movie);
    const QString out = QDir(m_dir).filePath(QStringLiteral(".tmp_embed_take.mp4"));

    const ChildProcessResult r = runTool(embedArguments(m_dir, m_json, out, movie));
    ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
    EXPECT_EQ(fileBytes(movie), before) << "the input must never change";

    const QByteArray after = fileBytes(out);
    const AtomTree tree = shape.atomicParsley ? atomicParsleyTree(out) : topLevelTree(out);
    EXPECT_FALSE(tree.text.contains(QLatin1String("error"), Qt::CaseInsensitive)) << tree.text.toStdString();
    ASSERT_TRUE(tree.topLevel.contains(QStringLiteral("meta"))) << tree.text.toStdString();
    const qsizetype metaIndex = tree.topLevel.indexOf(QStringLiteral("meta"));
    // After every fragment and media box; only a fragment index may follow.
    const QStringList following = tree.topLevel.mid(metaIndex + 1);
    EXPECT_TRUE(following.isEmpty() || following == QStringList{QStringLiteral("mfra")}) << tree.text.toStdString();
    EXPECT_EQ(tree.topLevel.mid(0, metaIndex).lastIndexOf(QStringLiteral("meta")), -1);
    if (shape.fragmented) {
        EXPECT_GT(tree.topLevel.count(QStringLiteral("moof")), shape.atomicParsley ? 20 : 300);
        EXPECT_EQ(tree.topLevel.lastIndexOf(QStringLiteral("mdat")), metaIndex - 1);
    }

    // Byte for byte, the movie is the output minus the one meta box.
    const qint64 metaLength = after.size() - before.size();
    ASSERT_GT(metaLength, 0);
    QFile outFile(out);
    ASSERT_TRUE(outFile.open(QIODevice::ReadOnly));
    const auto walk = QDLXBoxReader::walkTopLevel(outFile);
    ASSERT_TRUE(walk);
    qint64 start = -1;
    for (const QDLXBoxReader::Box& b : walk->boxes) {
        if (b.type == QLatin1String("meta"))
            start = b.start;
    }
    ASSERT_GE(start, 0);
    EXPECT_EQ(after.left(start), before.left(start));
    EXPECT_EQ(after.mid(start + metaLength), before.mid(start));

    EXPECT_EQ(probeSummary(out), probeSummary(movie));
    const auto back = QDLXBoxReader::readCueJSON(out);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, kJson);

    // "-info" names the item in the line form the store reads, and
    // "-dump-item" writes it into the working folder under its name.
    const Expected<QString> id = EmbeddedCueMetadataStore::findItemID(mp4BoxToolPath(), out);
    ASSERT_TRUE(id) << id.error().message.toStdString();
    EXPECT_EQ(*id, QStringLiteral("1"));
    const QString work = makeTempDir(QStringLiteral("dump"));
    const ChildProcessResult dumped = runTool({QStringLiteral("-p=0"), QStringLiteral("-dump-item"), *id, out}, work);
    ASSERT_TRUE(dumped.succeeded()) << dumped.standardError.toStdString();
    EXPECT_EQ(fileBytes(QDir(work).filePath(QStringLiteral("tindamar-cues.json"))), kJson);
    EXPECT_EQ(QDir(work).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Embedding again replaces the item instead of adding a second box, and
    // the file does not grow when the text keeps its length.
    const QByteArray second = QByteArray(kJson).replace("Hamlet", "Othelo");
    writeBytes(m_json, second);
    const QString again = QDir(m_dir).filePath(QStringLiteral("again.mp4"));
    ASSERT_TRUE(runTool(embedArguments(m_dir, m_json, again, out)).succeeded());
    EXPECT_EQ(QFileInfo(again).size(), after.size());
    EXPECT_EQ((shape.atomicParsley ? atomicParsleyTree(again) : topLevelTree(again)).topLevel.count(QStringLiteral("meta")), 1);
    EXPECT_EQ(**QDLXBoxReader::readCueJSON(again), second);
    EXPECT_EQ(probeSummary(again), probeSummary(movie));
}

INSTANTIATE_TEST_SUITE_P(
    Movies, Mp4BoxMovies,
    ::testing::Values(
        MovieShape{"fragmented", {QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov")}, 6, true},
        MovieShape{"fragmentedLong", {QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov")}, 150, true, false},
        MovieShape{"moovAtEnd", {}, 3, false},
        MovieShape{"moovAtStart", {QStringLiteral("-movflags"), QStringLiteral("+faststart")}, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

class Mp4BoxTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir(QStringLiteral("mp4box"));
        m_json = QDir(m_dir).filePath(QStringLiteral("cues.json"));
        writeBytes(m_json, kJson);
        m_movie = makeMovie(m_dir, QStringLiteral("plain.mp4"), 2, {QStringLiteral("-movflags"), QStringLiteral("+faststart")},
                            false, 10);
    }
    QString path(const char* name) const { return QDir(m_dir).filePath(QString::fromLatin1(name)); }
    QString m_dir;
    QString m_json;
    QString m_movie;
};

TEST_F(Mp4BoxTool, refusesBadArgumentsWithAClearErrorAndTouchesNothing)
{
    const QByteArray before = fileBytes(m_movie);
    const QString out = path("out.mp4");
    struct Case {
        QStringList arguments;
        const char* message;
    };
    const QList<Case> cases{
        {{}, "Nothing to do"},
        {{QStringLiteral("-info")}, "No input file"},
        {{QStringLiteral("-dump-item"), QStringLiteral("x"), m_movie}, "item ID"},
        {{QStringLiteral("-dump-item"), QStringLiteral("0"), m_movie}, "item ID"},
        {{QStringLiteral("-dump-item")}, "item ID"},
        {{QStringLiteral("-zap"), m_movie}, "Unknown option -zap"},
        {{QStringLiteral("-info"), m_movie, m_movie}, "Only one input"},
        {{QStringLiteral("-set-meta"), QStringLiteral("TOOLONG"), QStringLiteral("-out"), out, m_movie}, "four printable"},
        {{QStringLiteral("-set-meta"), QStringLiteral("QDLX"), QStringLiteral("-add-item"), m_json, m_movie}, "-out is required"},
        {{QStringLiteral("-add-item"), m_json, QStringLiteral("-out"), out, m_movie}, "needs a meta handler"},
        {{QStringLiteral("-set-meta"), QStringLiteral("QDLX"), QStringLiteral("-add-item"), m_json + QStringLiteral(":name="),
          QStringLiteral("-out"), out, m_movie},
         "non-empty item name"},
        {{QStringLiteral("-set-meta"), QStringLiteral("QDLX"), QStringLiteral("-add-item"), path("missing.json"),
          QStringLiteral("-out"), out, m_movie},
         "Cannot open item file"},
        {{QStringLiteral("-set-meta"), QStringLiteral("QDLX"), QStringLiteral("-tmp"), path("nowhere"),
          QStringLiteral("-add-item"), m_json, QStringLiteral("-out"), out, m_movie},
         "does not exist"},
        {{QStringLiteral("-set-meta"), QStringLiteral("QDLX"), QStringLiteral("-add-item"), m_json, QStringLiteral("-out"),
          m_movie, m_movie},
         "input file itself"},
        {{QStringLiteral("-info"), QStringLiteral("-dump-item"), QStringLiteral("1"), m_movie}, "cannot be combined"},
        {{QStringLiteral("-info"), path("missing.mp4")}, "Cannot open"},
        {{QStringLiteral("-info"), m_dir}, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ChildProcessResult r = runTool(c.arguments, m_dir);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.standardError.startsWith("Error: ")) << r.standardError.toStdString();
        EXPECT_TRUE(r.standardError.contains(c.message)) << r.standardError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    EXPECT_EQ(fileBytes(m_movie), before);
}

// Damaged and foreign files: every command ends with a clear error (or, for
// "-info", a warning), nothing loops, nothing is written, the input stays.
TEST_F(Mp4BoxTool, handlesDamagedFilesWithoutHangingOrWriting)
{
    using namespace iso;
    const QByteArray movie = fileBytes(m_movie);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* embedError;
    };
    QByteArray hugeLarge = be(1, 4) + QByteArray("free") + be(0xFFFFFFFFFFFFFFF0ULL, 8);
    const QList<Case> cases{
        {"empty", QByteArray(), "not an ISO base media file"},
        {"garbage", QByteArray(5000, '\xA7'), "not an ISO base media file"},
        {"text", QByteArray("this is not a movie at all, just some words\n").repeated(100), "not an ISO base media file"},
        {"truncated", movie.left(movie.size() * 2 / 3), "truncated"},
        {"sizeThree", movie + be(3, 4) + QByteArray("free") + QByteArray(64, 'x'), "invalid box size"},
        {"largeSizeBelowHeader", movie + be(1, 4) + QByteArray("free") + be(8, 8), "invalid box size"},
        {"largeSizePastEnd", movie + hugeLarge, "truncated"},
        // Just below 2^63, where a signed sum of position and size would wrap.
        {"largeSizeNear2To63", movie + be(1, 4) + QByteArray("free") + be(0x7FFF'FFFF'FFFF'FFF8ULL, 8) + QByteArray(64, '\0'),
         "truncated"},
        {"sizePastEnd", movie + be(0x7FFFFFF0, 4) + QByteArray("mdat") + QByteArray(100, 'x'), "truncated"},
        {"strayBytes", movie + QByteArray(5, 'x'), "stray bytes"},
        {"noMovieBox", box("ftyp", QByteArray("isom\0\0\0\0", 8)) + box("mdat", QByteArray(70000, 'x')), "no movie box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = path("damaged.mp4");
        writeBytes(input, c.bytes);
        const QString out = path("out.mp4");
        const ChildProcessResult embed = runTool(embedArguments(m_dir, m_json, out, input));
        EXPECT_FALSE(embed.timedOut);
        EXPECT_EQ(embed.exitCode, 1);
        EXPECT_TRUE(embed.standardError.contains(c.embedError)) << embed.standardError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("out")).size(), 0);

        const ChildProcessResult info = runTool({QStringLiteral("-p=0"), QStringLiteral("-info"), input});
        EXPECT_FALSE(info.timedOut);
        EXPECT_TRUE(info.exitCode == 0 || info.standardError.startsWith("Error: ")) << info.standardError.toStdString();
        const QString work = makeTempDir(QStringLiteral("dump"));
        const ChildProcessResult dump = runTool({QStringLiteral("-p=0"), QStringLiteral("-dump-item"), QStringLiteral("1"), input}, work);
        EXPECT_FALSE(dump.timedOut);
        EXPECT_EQ(dump.exitCode, 1);
        EXPECT_TRUE(dump.standardError.startsWith("Error: ")) << dump.standardError.toStdString();
        EXPECT_TRUE(QDir(work).isEmpty());
        EXPECT_EQ(fileBytes(input), c.bytes);
    }
}

// A last box whose size field is 0 runs to the end of the file; it is given
// its real size in place so the new box after it is not swallowed.
TEST_F(Mp4BoxTool, givesAnOpenEndedLastBoxItsSizeBeforeAppending)
{
    QByteArray movie = fileBytes(m_movie);
    QFile file(m_movie);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto walk = QDLXBoxReader::walkTopLevel(file);
    ASSERT_TRUE(walk);
    ASSERT_EQ(walk->boxes.last().type, QStringLiteral("mdat"));
    const qint64 mdat = walk->boxes.last().start;
    movie.replace(mdat, 4, QByteArray(4, '\0'));
    const QString input = path("open.mp4");
    writeBytes(input, movie);

    const QString out = path("out.mp4");
    ASSERT_TRUE(runTool(embedArguments(m_dir, m_json, out, input)).succeeded());
    EXPECT_EQ(fileBytes(input), movie);
    const AtomTree tree = atomicParsleyTree(out);
    EXPECT_EQ(tree.topLevel.last(), QStringLiteral("meta")) << tree.text.toStdString();
    EXPECT_EQ(**QDLXBoxReader::readCueJSON(out), kJson);
    EXPECT_EQ(probeSummary(out), probeSummary(m_movie));
}

// An older cue box that is not at the end (here between the media and the
// movie box) becomes a `free` box of the same size, so the chunk offsets
// still point at the media; the new box goes at the end.
TEST_F(Mp4BoxTool, turnsAnOlderBoxInsideTheMovieIntoFreeSpace)
{
    const QString moovAtEnd = makeMovie(m_dir, QStringLiteral("end.mp4"), 2, {}, false, 10);
    QByteArray movie = fileBytes(moovAtEnd);
    QFile file(moovAtEnd);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto walk = QDLXBoxReader::walkTopLevel(file);
    ASSERT_TRUE(walk);
    qint64 moov = -1;
    for (const QDLXBoxReader::Box& b : walk->boxes) {
        if (b.type == QLatin1String("moov"))
            moov = b.start;
    }
    ASSERT_GT(moov, 0);
    const QByteArray old = iso::cueMetaInIdat("{\"old\": true}");
    movie.insert(moov, old);
    const QString input = path("inside.mp4");
    writeBytes(input, movie);
    ASSERT_EQ(**QDLXBoxReader::readCueJSON(input), QByteArray("{\"old\": true}"));

    const QString out = path("out.mp4");
    const ChildProcessResult r = runTool(embedArguments(m_dir, m_json, out, input));
    ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
    const AtomTree tree = atomicParsleyTree(out);
    EXPECT_EQ(tree.topLevel, (QStringList{QStringLiteral("ftyp"), QStringLiteral("free"), QStringLiteral("mdat"),
                                          QStringLiteral("free"), QStringLiteral("moov"), QStringLiteral("meta")}))
        << tree.text.toStdString();
    const QByteArray after = fileBytes(out);
    EXPECT_EQ(after.left(moov), movie.left(moov));
    EXPECT_EQ(after.mid(moov, 8), iso::be(std::uint64_t(old.size()), 4) + QByteArray("free"));
    EXPECT_EQ(after.mid(moov + old.size(), movie.size() - moov - old.size()), movie.mid(moov + old.size()));
    EXPECT_EQ(**QDLXBoxReader::readCueJSON(out), kJson);
    EXPECT_EQ(probeSummary(out), probeSummary(moovAtEnd));
}

// The box is only put where the native reader still looks: after at most
// its limit of top-level boxes.
TEST_F(Mp4BoxTool, refusesToPlaceTheBoxBeyondWhatReadersScan)
{
    using namespace iso;
    const QByteArray head = box("ftyp", QByteArray("isom\0\0\0\0", 8)) + box("moov", QByteArray());
    // Readers look at the first million top-level boxes.
    constexpr int limit = 1'000'000;
    for (const int boxes : {limit - 1, limit}) {
        SCOPED_TRACE(boxes);
        const QString input = path("many.mp4");
        writeBytes(input, head + box("free", QByteArray()).repeated(boxes - 2));
        const QString out = path("out.mp4");
        QFile::remove(out);
        const ChildProcessResult r = runTool(embedArguments(m_dir, m_json, out, input));
        if (boxes < limit) {
            ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
            EXPECT_EQ(**QDLXBoxReader::readCueJSON(out), kJson);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.standardError.contains("would not be found by readers")) << r.standardError.toStdString();
            EXPECT_FALSE(QFileInfo::exists(out));
        }
    }
}

// Item names come from the file: one that would leave the working folder or
// hide itself is not used as a file name, and none can forge an "-info" line.
TEST_F(Mp4BoxTool, neverLetsAnItemNameChooseWhereItIsWrittenOrForgeInfoLines)
{
    using namespace iso;
    const QByteArray json = "{}";
    const QByteArray forged = "x\nItem #9 - ID 1 - name \"tindamar-cues.json\"";
    const QByteArray metaBox =
        meta({hdlr("QDLX"),
              iinf({infe(2, 4, "mime", "../escaped.json", "application/json"), infe(2, 5, "mime", forged, "text/plain")}),
              iloc(1, {Item{4, 1, 0, {{0, 2}}}, Item{5, 1, 0, {{0, 2}}}}), box("idat", json)});
    const QString input = path("named.mp4");
    writeBytes(input, fileBytes(m_movie) + metaBox);

    const QString work = makeTempDir(QStringLiteral("dump"));
    const ChildProcessResult r = runTool({QStringLiteral("-p=0"), QStringLiteral("-dump-item"), QStringLiteral("4"), input}, work);
    ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
    EXPECT_EQ(QDir(work).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("item_4")});
    EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("../escaped.json"))));

    const ChildProcessResult info = runTool({QStringLiteral("-p=0"), QStringLiteral("-info"), input});
    ASSERT_TRUE(info.succeeded());
    EXPECT_FALSE(info.standardOutput.contains("\nItem #9")) << info.standardOutput.toStdString();
    const Expected<QString> id = EmbeddedCueMetadataStore::findItemID(mp4BoxToolPath(), input);
    ASSERT_TRUE(id);
    // The name stays on its item's own line: the number read is that item's
    // own ID, not the one written into the name.
    EXPECT_EQ(*id, QStringLiteral("5"));

    const ChildProcessResult missing =
        runTool({QStringLiteral("-p=0"), QStringLiteral("-dump-item"), QStringLiteral("7"), input}, work);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.contains("Item not found")) << missing.standardError.toStdString();
    const ChildProcessResult noMeta =
        runTool({QStringLiteral("-p=0"), QStringLiteral("-dump-item"), QStringLiteral("1"), m_movie}, work);
    EXPECT_TRUE(noMeta.standardError.contains("No meta box")) << noMeta.standardError.toStdString();
}

}  // namespace

}  // namespace Mp4BoxToolTest_cpp
}  // namespace corvallet::test
