/*
 * Checks how movies from extra folders and separately listed files are gathered, filtered and
 * ordered. The cases create small files with chosen modification times in a temporary folder and
 * compare bare file names, since the folder differs from run to run. For the cases that read
 * settings, the fixture supplies a store of its own in that folder, so the folders, files and sort
 * order set there do not reach another case.
 */
#include "library/ExtraLibraryFiles.h"
#include "library/FileModificationDate.h"

#include "support/TestSupport.h"

#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace ExtraLibraryFilesTest_cpp {

using namespace corvallet;

namespace {

// A file with the given modification time (hours after a fixed day).
void makeDatedFile(const QString& path, int hour)
{
    // Makes the parent folders, so a name such as Extra/sub/e.mov needs no preparation. A failed
    // ASSERT below returns from this helper only; the calling test goes on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("movie");
    file.flush();  // a later flush would set the time again
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0), QTimeZone::utc()).addSecs(hour * 3600),
                                 QFileDevice::FileModificationTime));
}

// Keeps the order of the URLs, which is what most callers compare.
QStringList namesOf(const QList<QUrl>& urls)
{
    QStringList names;
    for (const QUrl& url : urls) {
        names.append(QFileInfo(url.toLocalFile()).fileName());
    }
    return names;
}

// The order of the members matters: defaults builds its path from root, so root has to be
// declared, and thereby initialised, first.
struct ExtraFilesFixture : ::testing::Test {
    QString root = test::makeTempDir(QStringLiteral("extra"));
    UserDefaults defaults{QDir(root).filePath(QStringLiteral("defaults.json"))};
    QString at(const QString& name) const { return QDir(root).filePath(name); }
};

}  // namespace

// The files to be left out (a sound file, a hidden one and one in a subfolder) have the latest
// times, so any that slipped through would lead its folder's part of the result. Upper-case MP4
// still counts as a movie.
TEST_F(ExtraFilesFixture, FolderScanKeepsDirectMoviesNewestFirst)
{
    makeDatedFile(at(QStringLiteral("Extra/a.MP4")), 1);
    makeDatedFile(at(QStringLiteral("Extra/b.mov")), 5);
    makeDatedFile(at(QStringLiteral("Extra/c.wav")), 6);
    makeDatedFile(at(QStringLiteral("Extra/.d.mov")), 7);
    makeDatedFile(at(QStringLiteral("Extra/sub/e.mov")), 8);
    makeDatedFile(at(QStringLiteral("Other/f.m4v")), 2);
    makeDatedFile(at(QStringLiteral("Other/g.mp4")), 3);

    const auto found = ExtraLibraryFiles::scanFolders(
        {at(QStringLiteral("Extra")), at(QStringLiteral("Missing")), at(QStringLiteral("Other"))});
    // Folder by folder in the given order, newest first within each; the
    // missing folder contributes nothing and stops nothing.
    EXPECT_EQ(namesOf(found), (QStringList{"b.mov", "a.MP4", "g.mp4"}));
}

TEST_F(ExtraFilesFixture, ListFilesFiltersExistingUnexcludedOnce)
{
    EXPECT_TRUE(ExtraLibraryFiles::listFiles(defaults, {}).isEmpty());

    makeDatedFile(at(QStringLiteral("Extra/a.mov")), 1);
    makeDatedFile(at(QStringLiteral("Extra/b.mp4")), 2);
    makeDatedFile(at(QStringLiteral("Extra/excluded.mov")), 3);
    makeDatedFile(at(QStringLiteral("notes.txt")), 4);
    defaults.set(ExtraLibraryFiles::searchFoldersKey(), QStringList{at(QStringLiteral("Extra"))});
    defaults.set(ExtraLibraryFiles::filesKey(),
                 QStringList{at(QStringLiteral("notes.txt")), at(QStringLiteral("gone.mov")),
                             at(QStringLiteral("Extra/a.mov")), at(QStringLiteral("Extra/excluded.mov"))});

    // By time the result is notes.txt (4), b.mp4 (2), a.mov (1). A file listed by itself needs no
    // movie extension, gone.mov is dropped because it does not exist, and a.mov appears once
    // although both its folder and the list lead to it.
    const auto files = ExtraLibraryFiles::listFiles(defaults, {at(QStringLiteral("Extra/excluded.mov"))});
    EXPECT_EQ(namesOf(files), (QStringList{"notes.txt", "b.mp4", "a.mov"}));
    // A stored path whose file is gone stays stored.
    EXPECT_EQ(defaults.stringArrayValue(ExtraLibraryFiles::filesKey())->size(), 4);

    defaults.set(ExtraLibraryFiles::sortKey(), QStringLiteral("oldestFirst"));
    // Without exclusions excluded.mov (3) is back, between b.mp4 (2) and notes.txt (4).
    EXPECT_EQ(namesOf(ExtraLibraryFiles::listFiles(defaults, {})),
              (QStringList{"a.mov", "b.mp4", "excluded.mov", "notes.txt"}));
}

TEST_F(ExtraFilesFixture, SortsByDateAndByNaturalName)
{
    // Times and numbers disagree on purpose: run 9 is newer than Run 10, so an order by name
    // cannot pass for one by date.
    makeDatedFile(at(QStringLiteral("Run 10.mov")), 1);
    makeDatedFile(at(QStringLiteral("run 9.mov")), 2);
    makeDatedFile(at(QStringLiteral("Run 11.mov")), 3);
    const QList<QUrl> files = {QUrl::fromLocalFile(at(QStringLiteral("Run 10.mov"))),
                               QUrl::fromLocalFile(at(QStringLiteral("gone.mov"))),
                               QUrl::fromLocalFile(at(QStringLiteral("run 9.mov"))),
                               QUrl::fromLocalFile(at(QStringLiteral("Run 11.mov")))};
    using Sort = ExtraLibraryFiles::Sort;
    EXPECT_EQ(namesOf(ExtraLibraryFiles::sorted(files, Sort::name)),
              (QStringList{"gone.mov", "run 9.mov", "Run 10.mov", "Run 11.mov"}));
    // A file without a date is in the distant past: last, then first.
    EXPECT_EQ(namesOf(ExtraLibraryFiles::sorted(files, Sort::newestFirst)),
              (QStringList{"Run 11.mov", "run 9.mov", "Run 10.mov", "gone.mov"}));
    EXPECT_EQ(namesOf(ExtraLibraryFiles::sorted(files, Sort::oldestFirst)),
              (QStringList{"gone.mov", "Run 10.mov", "run 9.mov", "Run 11.mov"}));
    // files[1] is gone.mov, which was never created.
    EXPECT_EQ(ExtraLibraryFiles::modificationDate(files[1]), distantPast());
}

TEST_F(ExtraFilesFixture, SavedSortReadsOnlyExactRawValues)
{
    using Sort = ExtraLibraryFiles::Sort;
    EXPECT_EQ(ExtraLibraryFiles::savedSort(defaults), Sort::newestFirst);
    // Only the exact spelling counts. Another case, an unknown word or a value that is not text
    // falls back to newest first.
    const struct {
        QVariant stored;
        Sort expected;
    } cases[] = {
        {QStringLiteral("oldestFirst"), Sort::oldestFirst}, {QStringLiteral("name"), Sort::name},
        {QStringLiteral("Name"), Sort::newestFirst},        {QString(), Sort::newestFirst},
        {QStringLiteral("custom"), Sort::newestFirst},      {QVariant(qint64(1)), Sort::newestFirst},
    };
    for (const auto& c : cases) {
        defaults.set(ExtraLibraryFiles::sortKey(), c.stored);
        EXPECT_EQ(ExtraLibraryFiles::savedSort(defaults), c.expected) << c.stored.toString().toStdString();
    }
    EXPECT_EQ(ExtraLibraryFiles::sortFromRawValue(QStringLiteral("oldestFirst")), Sort::oldestFirst);
    // The parser itself reports an unknown value as nothing; the fallback to newest first is added
    // by savedSort.
    EXPECT_EQ(ExtraLibraryFiles::sortFromRawValue(QStringLiteral("Name")), std::nullopt);
}

TEST(ExtraLibraryFilesNames, NumbersByValueAndLettersWithoutCase)
{
    // Runs of digits compare as numbers, so 2 comes before 10 and 007 equals 7. In "Act1 Sc12" the
    // first numbers tie and 12 against 3 decides. The last pair exceeds 64 bits, so converting the
    // digits to a built-in integer would not do.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Take 2.mov", "Take 10.mov", -1}, {"take 10.mov", "Take 9.mov", 1}, {"Run 007.mov", "Run 7.mov", 0},
        {"a.mov", "B.mov", -1},            {"Show", "Show 1", -1},           {"Act1 Sc12", "Act1 Sc3", 1},
        {"same.mov", "same.mov", 0},       {"x99999999999999999999.mov", "x100000000000000000000.mov", -1},
    };
    for (const auto& c : cases) {
        const int result = ExtraLibraryFiles::compareFileNames(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to its sign, since only that is checked: 7 gives 1 - 0 = 1, and -3
        // gives 0 - 1 = -1.
        EXPECT_EQ((result > 0) - (result < 0), c.expected) << c.a << " vs " << c.b;
    }
}

}  // namespace ExtraLibraryFilesTest_cpp
