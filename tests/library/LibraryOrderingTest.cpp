/*
 * Checks how takes are named, grouped, sorted and rearranged, and how extra files outside the
 * project are listed. The ordering tests work on items built in memory: a take name gives the
 * group key unless the item carries its own session key, and results come back as groups of ids
 * that are compared directly or turned into readable text. The file test instead builds a small
 * folder tree and sets modification times by hand, because the listing reads both settings and
 * disk.
 */
#include "library/ExtraLibraryFiles.h"
#include "library/FileModificationDate.h"
#include "library/LibraryOrdering.h"

#include "support/TestSupport.h"

#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace LibraryOrderingTest_cpp {

using namespace corvallet;

namespace {

// Each item gets a fresh id, so two items with the same filename stay distinct. The day is fixed
// and the hour alone decides the order; without an hour madeAt stays unset, which stands for an
// undated take.
LibraryOrdering::Item item(const char* filename, std::optional<int> hour = std::nullopt,
                           std::optional<QString> sessionKey = std::nullopt)
{
    LibraryOrdering::Item i;
    i.id = QUuid::createUuid();
    i.filename = QString::fromLatin1(filename);
    if (hour) {
        i.madeAt = QDateTime(QDate(2024, 5, 1), QTime(*hour, 0), QTimeZone::utc());
    }
    i.sessionKey = sessionKey;
    return i;
}

// Writes each group as "key: name,name" in the given order, so one comparison covers group order,
// keys and the order within a group. Ids are looked up among the items, and an id that matches
// none adds no name.
QStringList filenames(const QList<LibraryOrdering::Item>& items, const QList<LibraryOrdering::Group>& groups)
{
    QStringList names;
    for (const auto& group : groups) {
        QStringList inGroup;
        for (const QUuid& id : group.ids) {
            for (const auto& i : items) {
                if (i.id == id) inGroup.append(i.filename);
            }
        }
        names.append(group.key + QStringLiteral(": ") + inGroup.join(QLatin1Char(',')));
    }
    return names;
}

// Creates the parent folders first, because opening a file for writing does not. ASSERT_TRUE needs
// a void function and leaves just this helper when it fails, not the test that called it.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

}  // namespace

TEST(LibraryOrdering, TakeNames)
{
    // The extension goes first, then a counter in brackets with its leading space, then capital
    // letters directly after a digit. "Hamlet_Tech_03B (2).mov" splits into "Hamlet_Tech_03", "B"
    // and " (2)". Small letters are not split off, so "Show_1abc" stays whole.
    const struct {
        const char* file;
        const char* base;
        const char* letters;
        const char* counter;
    } cases[] = {
        {"Hamlet_Tech_03B (2).mov", "Hamlet_Tech_03", "B", " (2)"},
        {"Hamlet_Tech_03.mov", "Hamlet_Tech_03", "", ""},
        {"Hamlet-12AAB.mp4", "Hamlet-12", "AAB", ""},
        {"Hamlet final.mov", "Hamlet final", "", ""},
        {"Show_1abc.mov", "Show_1abc", "", ""},
    };
    for (const auto& c : cases) {
        const auto name = LibraryOrdering::takeName(QString::fromLatin1(c.file));
        EXPECT_EQ(name.base, QString::fromLatin1(c.base)) << c.file;
        EXPECT_EQ(name.letters, QString::fromLatin1(c.letters)) << c.file;
        EXPECT_EQ(name.counter, QString::fromLatin1(c.counter)) << c.file;
    }
}

TEST(LibraryOrdering, SortsAndGroupsEveryWay)
{
    // Other.mov carries the session key Show_Tech_01, which wins over its filename and puts it in
    // that group.
    const QList<LibraryOrdering::Item> items = {
        item("Show_Tech_01A.mov", 10), item("Show_Tech_01B.mov", 11), item("Show_Tech_01AA.mov", 12),
        item("Show_Dress_02A.mov", 9), item("Loose.mov"),           item("Other.mov", 8, QStringLiteral("Show_Tech_01")),
    };
    // Groups follow their newest take here: Show_Tech_01 has one at 12:00, Show_Dress_02 one at
    // 9:00, and the undated Loose comes last.
    EXPECT_EQ(filenames(items, LibraryOrdering::order(items, LibrarySort::newestFirst, std::nullopt)),
              (QStringList{QStringLiteral("Show_Tech_01: Show_Tech_01AA.mov,Show_Tech_01B.mov,Show_Tech_01A.mov,Other.mov"),
                           QStringLiteral("Show_Dress_02: Show_Dress_02A.mov"), QStringLiteral("Loose: Loose.mov")}));
    // Now the oldest take counts. Other.mov at 8:00 puts Show_Tech_01 ahead of Show_Dress_02 at
    // 9:00, and the undated group is still last rather than first.
    EXPECT_EQ(filenames(items, LibraryOrdering::order(items, LibrarySort::oldestFirst, std::nullopt)),
              (QStringList{QStringLiteral("Show_Tech_01: Other.mov,Show_Tech_01A.mov,Show_Tech_01B.mov,Show_Tech_01AA.mov"),
                           QStringLiteral("Show_Dress_02: Show_Dress_02A.mov"), QStringLiteral("Loose: Loose.mov")}));
    EXPECT_EQ(filenames(items, LibraryOrdering::order(items, LibrarySort::name, std::nullopt)).first(),
              QStringLiteral("Loose: Loose.mov"));

    // Custom: unplaced items first (newest first), then the custom order once each.
    const QList<QUuid> custom = {items[3].id, QUuid::createUuid(), items[0].id, items[3].id};
    // Items 1, 2, 4 and 5 are unplaced and come as 2, 1, 5, 4; the custom list then adds 3 and 0,
    // without the unknown id and the repeated 3. A group stands where its first item falls, so
    // item 0 joins Show_Tech_01 at the front although it is last in the flat order.
    const auto groups = LibraryOrdering::order(items, LibrarySort::custom, custom);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].key, QStringLiteral("Show_Tech_01"));
    EXPECT_EQ(groups[0].ids, (QList<QUuid>{items[2].id, items[1].id, items[5].id, items[0].id}));
    EXPECT_EQ(groups[1].key, QStringLiteral("Loose"));
    EXPECT_EQ(groups[2].ids, QList<QUuid>{items[3].id});
}

TEST(LibraryFiles, ExtraFilesAndModificationDates)
{
    const QString root = test::makeTempDir(QStringLiteral("library"));
    UserDefaults defaults(QDir(root).filePath(QStringLiteral("defaults.json")));
    touch(QDir(root).filePath(QStringLiteral("Extra/b.mov")));
    touch(QDir(root).filePath(QStringLiteral("Extra/sub/a.MP4")));
    touch(QDir(root).filePath(QStringLiteral("Extra/notes.txt")));
    touch(QDir(root).filePath(QStringLiteral("Extra/.hidden/c.mov")));
    touch(QDir(root).filePath(QStringLiteral("Single.m4v")));
    defaults.set(QStringLiteral("library.extraSearchDirPaths"), QStringList{QDir(root).filePath(QStringLiteral("Extra"))});
    // b.mov is reachable through the folder and by its own path and must be listed once; gone.mov
    // does not exist and must be left out.
    defaults.set(QStringLiteral("library.extraFilePaths"),
                 QStringList{QDir(root).filePath(QStringLiteral("Single.m4v")), QDir(root).filePath(QStringLiteral("gone.mov")),
                             QDir(root).filePath(QStringLiteral("Extra/b.mov"))});
    // Listed newest first (the default order of other files).
    for (const auto& [name, hour] : {std::pair{"Extra/b.mov", 12}, std::pair{"Single.m4v", 9}}) {
        QFile file(QDir(root).filePath(QString::fromLatin1(name)));
        // Setting a file time needs an open file, and ReadWrite opens it without emptying it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 5, 1), QTime(hour, 0), QTimeZone::utc()),
                                     QFileDevice::FileModificationTime));
    }

    // The second argument holds paths to leave out, here a.MP4. With the text file and the hidden
    // folder skipped as well, two files remain.
    const auto files = ExtraLibraryFiles::listFiles(defaults, {QDir(root).filePath(QStringLiteral("Extra/sub/a.MP4"))});
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toLocalFile(), QDir(root).filePath(QStringLiteral("Extra/b.mov")));
    EXPECT_EQ(files[1].toLocalFile(), QDir(root).filePath(QStringLiteral("Single.m4v")));

    // A missing file gets a fixed date instead of an error, so callers can compare dates without a
    // special case.
    EXPECT_EQ(fileModificationDate(QDir(root).filePath(QStringLiteral("gone.mov"))), distantPast());
    EXPECT_GT(fileModificationDate(QDir(root).filePath(QStringLiteral("Single.m4v"))), distantPast());
}

TEST(LibraryOrdering, CustomOrderIdsAndRearrangingHelpers)
{
    const auto p1 = item("Show-150324-1.mov", 19);
    const auto p2 = item("Show-150324-1A.mov", 20);
    const auto p3 = item("Show-150324-2.mov", 21);
    const auto p4 = item("Notes.mov");
    const QList<LibraryOrdering::Item> items{p1, p2, p3, p4};
    // New takes first (dated newest first, undated last), then the saved ids
    // once each; a gone id is dropped.
    EXPECT_EQ(LibraryOrdering::customOrderIDs(items, QList<QUuid>{p3.id, QUuid::createUuid(), p1.id, p3.id}),
              (QList<QUuid>{p2.id, p4.id, p3.id, p1.id}));
    EXPECT_TRUE(LibraryOrdering::customOrderIDs({}, std::nullopt).isEmpty());

    // The filename already leads to Show-150324-1, so no override is needed; one is returned just
    // for a different session.
    EXPECT_EQ(LibraryOrdering::sessionKeyOverride(QStringLiteral("Show-150324-1"), QStringLiteral("Show-150324-1A.mov")),
              std::nullopt);
    EXPECT_EQ(LibraryOrdering::sessionKeyOverride(QStringLiteral("Show-150324-2"), QStringLiteral("Show-150324-1A.mov")),
              std::optional<QString>(QStringLiteral("Show-150324-2")));

    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QList<QList<QUuid>> groups{{a}, {b, c}};
    EXPECT_EQ(LibraryOrdering::swappingGroup(groups, 1, -1), (QList<QList<QUuid>>{{b, c}, {a}}));
    EXPECT_EQ(LibraryOrdering::swappingGroup(groups, 0, -1), std::nullopt);
    EXPECT_EQ(LibraryOrdering::swappingGroup(groups, 1, +1), std::nullopt);
    // Index 2 is outside the two groups even though its target, 2 - 1 = 1, exists, so the index
    // and the target both have to be checked.
    EXPECT_EQ(LibraryOrdering::swappingGroup(groups, 2, -1), std::nullopt);
    EXPECT_EQ(LibraryOrdering::flattened(groups), (QList<QUuid>{a, b, c}));
}

TEST(LibraryOrdering, NameOrderComparesDigitRunsByValueInAnyLocale)
{
    // Plain text order would put 10 before 2, and a case-sensitive one would put the small "run"
    // after both others. The expected 1, 2, 10 needs digit runs compared as numbers and letters
    // compared without case.
    const auto t10 = item("Run_Take 10.mov");
    const auto t2 = item("run_take 2.mov");
    const auto t1 = item("Run_Take 1.mov");
    const QList<LibraryOrdering::Item> items{t10, t2, t1};
    QStringList keys;
    for (const auto& group : LibraryOrdering::order(items, LibrarySort::name, std::nullopt))
        keys.append(group.key);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Run_Take 1"), QStringLiteral("run_take 2"),
                                 QStringLiteral("Run_Take 10")}));
}

}  // namespace LibraryOrderingTest_cpp
