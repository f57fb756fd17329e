/*
 * Checks the archive reader against zips built in memory by ZipFixture and against zips written by
 * command-line archivers. The in-memory tests alter an item's fields, the comment, the directory
 * offset or the count before the build, so the archive is wrong in one known way. A bad end record
 * or directory shows up as a failed open or a shorter list, while a defect in an entry's data
 * shows up as an empty optional from extract. The peer tests first write sample files into a
 * temporary directory, run the archiver there, and compare what is read back with the bytes kept
 * in memory.
 */
#include "stage/MVRArchive.h"

#include "stage/StageZipFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <thread>

namespace MVRArchiveTest_cpp {

using namespace corvallet;
using corvallet::test::ZipFixture;

namespace {

// Keeps the order of entries(), so comparing the result with a list checks order and omissions at
// once.
QStringList entryNames(const MVRArchive& archive)
{
    QStringList names;
    for (const auto& entry : archive.entries())
        names << entry.name;
    return names;
}

}  // namespace

TEST(MVRArchive, RefusesWhatHasNoEndRecordInReach)
{
    // The fixed part of an end record takes 22 bytes, so 21 bytes can never hold one.
    EXPECT_FALSE(MVRArchive::open(QByteArray(21, '\0')).hasValue());
    // A zip without items is a valid archive: open succeeds and the list is empty.
    const auto empty = MVRArchive::open(ZipFixture::build({}));
    ASSERT_TRUE(empty.hasValue());
    EXPECT_TRUE(empty->entries().empty());

    // A comment longer than the search window hides the end record...
    const QByteArray hidden = ZipFixture::build({ZipFixture::storedItem("a", "x")}, QByteArray(70000, 'c'));
    // The real end record starts 70022 bytes before the end, further back than the 65535 bytes a
    // 16-bit comment length allows for.
    const auto failed = MVRArchive::open(hidden);
    ASSERT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.error().code, int(MVRArchive::MVRError::notAZip));
    EXPECT_EQ(failed.error().message, MVRArchive::errorText(MVRArchive::MVRError::notAZip));
    EXPECT_FALSE(failed.error().message.isEmpty());

    // ...unless the comment itself carries a signature within reach: that one
    // is read as the end record (here: an empty directory).
    QByteArray comment(70000, 'c');
    const QByteArray fakeEnd = ZipFixture::build({}).right(22);
    // Overwrites 22 bytes in place, so the comment keeps its 70000 bytes. The planted record
    // starts 100 bytes before the end and is accepted although 78 more bytes follow it.
    comment.replace(70000 - 100, 22, fakeEnd);
    const auto fooled = MVRArchive::open(ZipFixture::build({ZipFixture::storedItem("a", "x")}, comment));
    ASSERT_TRUE(fooled.hasValue());
    EXPECT_TRUE(fooled->entries().empty());
}

TEST(MVRArchive, TheEndRecordNearestTheEndWins)
{
    // The real directory first, then a comment holding an empty end record:
    // the later one counts.
    const QByteArray withTwo = ZipFixture::build({ZipFixture::storedItem("a", "x")}, ZipFixture::build({}).right(22));
    // The comment is exactly one end record, so it closes the file. A search that took the first
    // record from the front would list "a" instead.
    const auto archive = MVRArchive::open(withTwo);
    ASSERT_TRUE(archive.hasValue());
    EXPECT_TRUE(archive->entries().empty());
}

TEST(MVRArchive, ListsTheDirectoryAndStopsQuietlyWhereItBreaks)
{
    ZipFixture::Item zip64 = ZipFixture::storedItem("big.bin", "x");
    // All ones in this 32-bit field is the ZIP64 marker for a size kept elsewhere. Such an entry
    // is left out, but the ones after it must still be listed.
    zip64.uncompressedSize = 0xFFFFFFFF;
    const auto archive = MVRArchive::open(ZipFixture::build(
        {ZipFixture::storedItem("one.txt", "1"), zip64, ZipFixture::storedItem("bad\xff\xfe.txt", "2"),
         ZipFixture::storedItem("three.txt", "3")}));
    ASSERT_TRUE(archive.hasValue());
    // Four items go in and three come out. The two bytes that are not valid UTF-8 each become a
    // replacement character, so a badly encoded name does not cost the entry.
    EXPECT_EQ(entryNames(*archive),
              (QStringList{"one.txt", QStringLiteral("bad\uFFFD\uFFFD.txt"), "three.txt"}));

    // A directory offset of 1 GiB lies far past the end of this tiny archive; that gives an empty
    // list, not a failed open.
    const auto beyond = MVRArchive::open(ZipFixture::build({ZipFixture::storedItem("a", "x")}, {}, 1u << 30));
    ASSERT_TRUE(beyond.hasValue());
    EXPECT_TRUE(beyond->entries().empty());

    // A count larger than the directory: the headers that exist are read.
    const auto overcounted = MVRArchive::open(
        ZipFixture::build({ZipFixture::storedItem("a", "x"), ZipFixture::storedItem("b", "y")}, {}, std::nullopt, 40));
    ASSERT_TRUE(overcounted.hasValue());
    EXPECT_EQ(entryNames(*overcounted), (QStringList{"a", "b"}));
}

TEST(MVRArchive, FindsEntriesByWholeNameOrLastComponentIgnoringCase)
{
    // The order of the items matters: the nested Spot.glb comes first, so a request for "spot.glb"
    // shows that an earlier match by last component beats a later match of the whole name.
    const auto archive = MVRArchive::open(ZipFixture::build({
        ZipFixture::storedItem("models/Spot.glb", "nested"),
        ZipFixture::storedItem("Spot.glb", "top"),
        ZipFixture::storedItem("GeneralSceneDescription.xml", "<x/>"),
        ZipFixture::storedItem("geometry/", ""),
        ZipFixture::storedItem("plain.txt", "p"),
    }));
    ASSERT_TRUE(archive.hasValue());
    struct Case {
        const char* request;
        const char* found;  // nullptr: none
    };
    const Case cases[] = {
        {"generalscenedescription.xml", "GeneralSceneDescription.xml"},
        {"spot.glb", "models/Spot.glb"},    // the first match wins, by component
        {"MODELS/SPOT.GLB", "models/Spot.glb"},
        {"other/plain.txt", nullptr},       // a folder part matches whole names only
        {"geometry", "geometry/"},
        {"missing.xml", nullptr},
    };
    for (const Case& c : cases) {
        const auto entry = archive->entryNamed(QString::fromUtf8(c.request));
        // A row without an expected name ends here, since the checks below read both the entry and
        // c.found.
        if (!c.found) {
            EXPECT_FALSE(entry.has_value()) << c.request;
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << c.request;
        EXPECT_EQ(entry->name, QString::fromUtf8(c.found)) << c.request;
    }
    // A folder entry extracts to zero bytes, which is a success and differs from the empty
    // optional of a failure.
    EXPECT_EQ(archive->extract(*archive->entryNamed("geometry")), QByteArray());
}

TEST(MVRArchive, ExtractsEachEntryOrNoneForEachDefect)
{
    const QByteArray text = QByteArray("stage ").repeated(2000);
    ZipFixture::Item sizeDisagrees = ZipFixture::storedItem("stored-odd", "abc");
    // For a stored entry the declared size is not decisive: the three bytes present are returned,
    // not 99.
    sizeDisagrees.uncompressedSize = 99;
    ZipFixture::Item zeroSize = ZipFixture::deflatedItem("zero", text);
    zeroSize.uncompressedSize = 0;
    ZipFixture::Item shortStream = ZipFixture::deflatedItem("short", text);
    // Claims 12010 bytes while the stream yields 12000. A stream that ends early is refused,
    // whereas one that runs on, as below, is cut at the declared size.
    shortStream.uncompressedSize = std::uint32_t(text.size() + 10);
    ZipFixture::Item longStream = ZipFixture::deflatedItem("long", text);
    longStream.uncompressedSize = 100;
    ZipFixture::Item damaged = ZipFixture::deflatedItem("damaged", text);
    // Keeps the length, so only the content is wrong. A first byte of 0xff selects a reserved
    // deflate block type, which zlib rejects.
    damaged.stored = QByteArray(damaged.stored.size(), '\xff');
    ZipFixture::Item badLocal = ZipFixture::storedItem("badlocal", "x");
    badLocal.breakLocalSignature = true;
    ZipFixture::Item method12 = ZipFixture::storedItem("bzip2", "x");
    method12.method = 12;
    ZipFixture::Item method99 = ZipFixture::storedItem("aes", "x");
    method99.method = 99;
    ZipFixture::Item pastEnd = ZipFixture::storedItem("pastend", "x");
    pastEnd.compressedSize = 1u << 20;
    // Claims four gigabytes less one byte from a few bytes of stream.
    ZipFixture::Item bomb = ZipFixture::deflatedItem("bomb", "tiny");
    // One below the ZIP64 marker, so the entry is still listed and the refusal has to come from
    // extract.
    bomb.uncompressedSize = 0xFFFFFFFE;

    const auto archive = MVRArchive::open(ZipFixture::build({ZipFixture::storedItem("plain", "hello"),
                                                             ZipFixture::deflatedItem("packed", text), sizeDisagrees,
                                                             zeroSize, shortStream, longStream, damaged, badLocal,
                                                             method12, method99, pastEnd, bomb}));
    ASSERT_TRUE(archive.hasValue());
    // All twelve are listed, so these defects surface at extraction and not when the archive is
    // opened.
    ASSERT_EQ(archive->entries().size(), 12u);

    struct Case {
        const char* name;
        // An empty optional means extraction must fail; a present but empty array, as for "zero",
        // means it must succeed with no bytes.
        std::optional<QByteArray> bytes;
    };
    const Case cases[] = {
        {"plain", QByteArray("hello")},
        {"packed", text},
        {"stored-odd", QByteArray("abc")},
        {"zero", QByteArray()},
        {"short", std::nullopt},
        {"long", text.left(100)},
        {"damaged", std::nullopt},
        {"badlocal", std::nullopt},
        {"bzip2", std::nullopt},
        {"aes", std::nullopt},
        {"pastend", std::nullopt},
        {"bomb", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto entry = archive->entryNamed(QString::fromLatin1(c.name));
        ASSERT_TRUE(entry.has_value()) << c.name;
        const auto bytes = archive->extract(*entry);
        // Stops the test on a mismatch, because the comparison below reads c.bytes whenever bytes
        // is present.
        ASSERT_EQ(bytes.has_value(), c.bytes.has_value()) << c.name;
        if (bytes) {
            EXPECT_EQ(*bytes, *c.bytes) << c.name;
        }
    }
    // Nothing expected from nothing succeeds; five bytes expected from an empty stream fails.
    EXPECT_EQ(MVRArchive::inflate(QByteArray(), 0), QByteArray());
    EXPECT_EQ(MVRArchive::inflate(QByteArray(), 5), std::nullopt);
}

TEST(MVRArchive, CapsEachEntryAndTheTotalAcrossNestedArchives)
{
    const QByteArray payload(4000, 'g');
    const QByteArray gdtf = ZipFixture::build({ZipFixture::deflatedItem("description.xml", payload)});
    const QByteArray mvr = ZipFixture::build({ZipFixture::storedItem("Spot.gdtf", gdtf),
                                              ZipFixture::deflatedItem("big.bin", QByteArray(9000, 'b'))});

    MVRArchive::Limits limits;
    // Lies between the two payloads: 4000 bytes fit under it and the 9000 of big.bin do not.
    limits.maxEntryBytes = 8000;
    // Room for the nested archive itself, one extraction of 4000 bytes and 3000 to spare, so a
    // second 4000 cannot fit.
    limits.maxTotalBytes = gdtf.size() + 4000 + 3000;
    const auto archive = MVRArchive::open(mvr, limits);
    ASSERT_TRUE(archive.hasValue());
    EXPECT_EQ(archive->extract(*archive->entryNamed("big.bin")), std::nullopt);  // over the entry cap

    const auto nested = archive->openNested(*archive->entryNamed("Spot.gdtf"));
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->extract(*nested->entryNamed("description.xml")), payload);
    // The nested extraction used the shared total: a second one no longer fits.
    EXPECT_EQ(nested->extract(*nested->entryNamed("description.xml")), std::nullopt);
    // A failed extraction gives its share back.
    EXPECT_EQ(archive->extract(*archive->entryNamed("big.bin")), std::nullopt);
}

TEST(MVRArchive, ManyThreadsExtractFromOneArchive)
{
    const QByteArray text = QByteArray("rig ").repeated(5000);
    const auto archive = MVRArchive::open(ZipFixture::build({ZipFixture::deflatedItem("a.xml", text)}));
    ASSERT_TRUE(archive.hasValue());
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // 8 threads times 20 rounds gives the 160 expected below. Each round yields 20000 bytes, so
    // the default limits must leave room for 3.2 million in total.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                good += archive->extract(*archive->entryNamed("A.XML")) == text ? 1 : 0;
        });
    }
    // Joining comes before the count is read and before the locals the threads hold by reference
    // go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 160);
}

// Archives written by the common archivers are read back byte for byte.
class MVRArchivePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_files = {{"GeneralSceneDescription.xml", QByteArray("<GeneralSceneDescription/>\n").repeated(300)},
                   {"fixtures/Spot.gdtf", QByteArray("\x01\x02\x03 binary", 10).repeated(777)},
                   {"models/Truss.glb", QByteArray(5000, 'T')}};
        for (const auto& [name, bytes] : m_files) {
            const QString path = m_dir.filePath(name);
            // QFile does not create missing parent folders, and two of the names lie in
            // subfolders.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }

    // Runs in the temporary directory, so relative names resolve there. When shell is given,
    // program and args are ignored and /bin/sh interprets the line, which pipes and redirection
    // need.
    bool run(const QString& program, const QStringList& args, const QString& shell = {})
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        if (shell.isEmpty())
            process.start(program, args);
        else
            process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shell});
        // The exit code means something only after a normal exit, so it is tested last. A run
        // longer than 60 seconds counts as a failure.
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // A failed ASSERT leaves only this helper, so the caller's loop still goes on to the next zip.
    void expectReadsBack(const QString& zipName)
    {
        QFile file(m_dir.filePath(zipName));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(zipName);
        const auto archive = MVRArchive::open(file.readAll());
        ASSERT_TRUE(archive.hasValue()) << qPrintable(zipName);
        // Looks up only the sample files, so extra entries such as folders do no harm.
        for (const auto& [name, bytes] : m_files) {
            const auto entry = archive->entryNamed(name);
            ASSERT_TRUE(entry.has_value()) << qPrintable(zipName) << " " << name.toStdString();
            EXPECT_EQ(archive->extract(*entry), bytes) << qPrintable(zipName) << " " << name.toStdString();
        }
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<QString, QByteArray>> m_files;
};

TEST_F(MVRArchivePeers, ReadsInfoZip7zBsdtarAndPython)
{
    for (const char* tool : {"zip", "7z", "bsdtar", "python3"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            CORVALLET_MISSING() << tool << " is not installed";
        }
    }
    const QString names = QStringLiteral("GeneralSceneDescription.xml fixtures/Spot.gdtf models/Truss.glb");
    ASSERT_TRUE(run({}, {}, QStringLiteral("zip -q -9 infozip.zip ") + names));
    ASSERT_TRUE(run({}, {}, QStringLiteral("7z a -tzip -bd -bso0 sevenzip.zip ") + names));
    ASSERT_TRUE(run({}, {}, QStringLiteral("bsdtar --format zip -cf bsdtar.zip ") + names));
    // Under -c, Python's argv[0] is "-c" itself, hence the slice from 1 to get the file names.
    ASSERT_TRUE(run({}, {}, QStringLiteral(
        "python3 -c 'import zipfile,sys; z=zipfile.ZipFile(\"python.zip\",\"w\",zipfile.ZIP_DEFLATED); "
        "[z.write(n) for n in sys.argv[1:]]; z.close()' ") + names));
    for (const char* zipName : {"infozip.zip", "sevenzip.zip", "bsdtar.zip", "python.zip"})
        expectReadsBack(QString::fromLatin1(zipName));
}

TEST_F(MVRArchivePeers, ReadsAStreamedZipWithDataDescriptorsAndLeavesOutZip64Entries)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        CORVALLET_MISSING() << "zip is not installed";
    // From a pipe Info-ZIP cannot seek back: sizes follow each entry's data.
    ASSERT_TRUE(run({}, {}, QStringLiteral("cat models/Truss.glb | zip -q - - > streamed.zip")));
    QFile streamed(m_dir.filePath("streamed.zip"));
    ASSERT_TRUE(streamed.open(QIODevice::ReadOnly));
    const auto archive = MVRArchive::open(streamed.readAll());
    ASSERT_TRUE(archive.hasValue());
    // zip names data from standard input "-", so the single entry is taken by position instead of
    // by a sample file's name.
    ASSERT_EQ(archive->entries().size(), 1u);
    EXPECT_EQ(archive->extract(archive->entries().front()), QByteArray(5000, 'T'));

    // Forced ZIP64 marks the sizes and the directory offset as "see the
    // ZIP64 records", which this reader does not read: the archive opens
    // with nothing listed.
    ASSERT_TRUE(run({}, {}, QStringLiteral("cat models/Truss.glb | zip -q -fz - - > zip64.zip")));
    QFile zip64(m_dir.filePath("zip64.zip"));
    ASSERT_TRUE(zip64.open(QIODevice::ReadOnly));
    const auto forced = MVRArchive::open(zip64.readAll());
    ASSERT_TRUE(forced.hasValue());
    EXPECT_TRUE(forced->entries().empty());
}

}  // namespace MVRArchiveTest_cpp
