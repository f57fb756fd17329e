#include "foundation/Bookmark.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

namespace BookmarkTest_cpp {

using namespace corvallet;

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(Bookmark, SameFileIsNotStale)
{
    const QString folder = test::makeTempDir();
    const QString path = folder + QStringLiteral("/take.mov");
    put(path, "a");
    const auto bookmark = Bookmark::create(path);
    ASSERT_TRUE(bookmark);
    EXPECT_TRUE(bookmark->startsWith("CVBK1{"));
    put(path, "rewritten in place keeps the inode");
    const auto resolved = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    EXPECT_FALSE(resolved->stale);
    EXPECT_TRUE(Bookmark::startAccessing(resolved->path));
    Bookmark::stopAccessing(resolved->path);
}

TEST(Bookmark, ReplacedFileIsStale)
{
    const QString folder = test::makeTempDir();
    const QString path = folder + QStringLiteral("/take.mov");
    put(path, "a");
    const auto bookmark = Bookmark::create(path);
    ASSERT_TRUE(bookmark);
    put(folder + QStringLiteral("/other"), "b");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/other"), path));
    const auto resolved = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    EXPECT_TRUE(resolved->stale);
}

TEST(Bookmark, MovedItemIsFoundAndStale)
{
    const QString folder = test::makeTempDir();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/show/takes")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/archive/2024/may")));
    const QString path = folder + QStringLiteral("/show/takes/take.mov");
    put(path, "a");
    put(folder + QStringLiteral("/archive/decoy.mov"), "same size");
    const auto bookmark = Bookmark::create(path);
    ASSERT_TRUE(bookmark);

    // The file moves elsewhere and its old folder disappears too; the search
    // starts at the nearest folder that still exists.
    const QString moved = folder + QStringLiteral("/archive/2024/may/renamed.mov");
    ASSERT_TRUE(QFile::rename(path, moved));
    ASSERT_TRUE(QDir(folder + QStringLiteral("/show")).removeRecursively());
    const auto resolved = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, moved);
    EXPECT_TRUE(resolved->stale);

    // A folder bookmark follows the folder.
    const auto folderBookmark = Bookmark::create(folder + QStringLiteral("/archive/2024"));
    ASSERT_TRUE(folderBookmark);
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/archive/2024"), folder + QStringLiteral("/archive/2024-old")));
    const auto folderResolved = Bookmark::resolve(*folderBookmark);
    ASSERT_TRUE(folderResolved);
    EXPECT_EQ(folderResolved->path, folder + QStringLiteral("/archive/2024-old"));

    // Moved out from under the nearest surviving folder: not searched for.
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/archive/2024-old"), folder + QStringLiteral("/elsewhere")));
    EXPECT_FALSE(Bookmark::resolve(*folderBookmark));
}

// A bookmark's fields ("CVBK1" and a JSON object) with some replaced.
QByteArray edited(const QByteArray& bookmark, const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject object = QJsonDocument::fromJson(bookmark.mid(5)).object();
    edit(object);
    return bookmark.left(5) + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A deleted folder's inode goes to the next item made; a file found there
// (a save written next to it) is not the folder, nor a folder the file. Of
// the same kind it is the item moved; a bookmark made before the kind was
// kept finds either.
TEST(Bookmark, AnItemOfTheOtherKindAtItsInodeIsNotTheOneBookmarked)
{
    const QString folder = test::makeTempDir();
    const QString file = folder + QStringLiteral("/library.json");
    const QString watched = folder + QStringLiteral("/watched");
    put(file, "{}");
    ASSERT_TRUE(QDir().mkpath(watched));
    const auto fileBookmark = Bookmark::create(file);
    const auto folderBookmark = Bookmark::create(watched);
    ASSERT_TRUE(fileBookmark && folderBookmark);
    const auto inodeOf = [](const QByteArray& bookmark) {
        return QJsonDocument::fromJson(bookmark.mid(5)).object().value(QStringLiteral("inode"));
    };
    // Each names a gone item whose inode is now the other one's.
    const QByteArray goneFolder = edited(*folderBookmark, [&](QJsonObject& o) {
        o.insert(QStringLiteral("path"), folder + QStringLiteral("/gone"));
        o.insert(QStringLiteral("inode"), inodeOf(*fileBookmark));
    });
    const QByteArray goneFile = edited(*fileBookmark, [&](QJsonObject& o) {
        o.insert(QStringLiteral("path"), folder + QStringLiteral("/gone.json"));
        o.insert(QStringLiteral("inode"), inodeOf(*folderBookmark));
    });
    EXPECT_FALSE(Bookmark::resolve(goneFolder).has_value());
    EXPECT_FALSE(Bookmark::resolve(goneFile).has_value());

    const QByteArray movedFolder =
        edited(*folderBookmark, [&](QJsonObject& o) { o.insert(QStringLiteral("path"), folder + QStringLiteral("/gone")); });
    const auto moved = Bookmark::resolve(movedFolder);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path, watched);
    const auto older = Bookmark::resolve(edited(goneFolder, [](QJsonObject& o) {
        for (const char* key : {"directory", "birth", "generation"})
            o.remove(QLatin1String(key));
    }));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->path, file);
}

// A deleted folder's inode can go to a folder made a moment later; its birth
// time and generation are its own, so it is not the folder bookmarked. A
// bookmark made before they were kept finds it as before.
TEST(Bookmark, AnItemBornAfterTheBookmarkAtItsInodeIsNotTheOneBookmarked)
{
    const QString folder = test::makeTempDir();
    const QString watched = folder + QStringLiteral("/watched");
    const QString support = folder + QStringLiteral("/support");
    ASSERT_TRUE(QDir().mkpath(watched));
    ASSERT_TRUE(QDir().mkpath(support));
    const auto watchedBookmark = Bookmark::create(watched);
    const auto supportBookmark = Bookmark::create(support);
    ASSERT_TRUE(watchedBookmark && supportBookmark);
    const QJsonObject fields = QJsonDocument::fromJson(watchedBookmark->mid(5)).object();
    if (!fields.contains(QStringLiteral("birth")) && !fields.contains(QStringLiteral("generation")))
        CORVALLET_MISSING() << "this file system keeps neither birth times nor generations";
    const QJsonValue supportInode = QJsonDocument::fromJson(supportBookmark->mid(5)).object().value(QStringLiteral("inode"));

    // The watched folder is gone and the support folder has its inode.
    const QByteArray gone = edited(*watchedBookmark, [&](QJsonObject& o) {
        o.insert(QStringLiteral("path"), folder + QStringLiteral("/gone"));
        o.insert(QStringLiteral("inode"), supportInode);
    });
    EXPECT_FALSE(Bookmark::resolve(gone).has_value());
    const auto older = Bookmark::resolve(edited(gone, [](QJsonObject& o) {
        o.remove(QStringLiteral("birth"));
        o.remove(QStringLiteral("generation"));
    }));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->path, support);

    // At its own path with its inode but born another time: another folder.
    const QByteArray reborn = edited(*watchedBookmark, [](QJsonObject& o) {
        if (o.contains(QStringLiteral("birth")))
            o.insert(QStringLiteral("birth"), o.value(QStringLiteral("birth")).toInteger() + 1);
        if (o.contains(QStringLiteral("generation")))
            o.insert(QStringLiteral("generation"), o.value(QStringLiteral("generation")).toInteger() + 1);
    });
    const auto replaced = Bookmark::resolve(reborn);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->path, watched);
    EXPECT_TRUE(replaced->stale);
    const auto same = Bookmark::resolve(*watchedBookmark);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->stale);
}

// A bookmark made through a link names the item the link leads to, and
// still finds it once the link is gone.
TEST(Bookmark, ABookmarkMadeThroughALinkFindsItsItemWithoutTheLink)
{
    const QString folder = test::makeTempDir();
    const QString take = folder + QStringLiteral("/take.mov");
    const QString link = folder + QStringLiteral("/link.mov");
    put(take, "a");
    // The link is made once the clock has passed the take's birth, so that
    // the two are born at different times.
    const QDateTime born = QFileInfo(take).birthTime();
    if (!born.isValid())
        CORVALLET_MISSING() << "this file system keeps no birth times";
    const QString probe = folder + QStringLiteral("/probe");
    ASSERT_TRUE(test::waitUntil([&] {
        QFile::remove(probe);
        put(probe, "b");
        return QFileInfo(probe).birthTime() > born;
    }));
    ASSERT_TRUE(QFile::link(take, link));
    const auto bookmark = Bookmark::create(link);
    ASSERT_TRUE(bookmark);
    const auto throughLink = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(throughLink);
    EXPECT_EQ(throughLink->path, link);
    EXPECT_FALSE(throughLink->stale);
    ASSERT_TRUE(QFile::remove(link));
    const auto found = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, take);
    EXPECT_TRUE(found->stale);
}

TEST(Bookmark, UnresolvableGivesNone)
{
    const QString folder = test::makeTempDir();
    const QString path = folder + QStringLiteral("/gone.mov");
    put(path, "a");
    const auto bookmark = Bookmark::create(path);
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(Bookmark::resolve(*bookmark));
    EXPECT_FALSE(Bookmark::create(path));

    const QByteArray garbage[] = {
        QByteArray(),
        QByteArray("CVBK1"),
        QByteArray("CVBK1{\"path\":"),
        QByteArray("CVBK1{\"path\":\"/tmp\"}"),                        // no device or inode
        QByteArray("CVBK1{\"path\":\"relative\",\"device\":1,\"inode\":2}"),
        QByteArray("CVBK1{\"path\":\"/tmp\",\"device\":\"1\",\"inode\":2}"),
        QByteArray("book\x00\x00\x00\x00mark\x00\x00\x00\x00\x10\x00\x00\x00", 20),  // a Mac's bookmark data
    };
    for (const QByteArray& bytes : garbage)
        EXPECT_FALSE(Bookmark::resolve(bytes)) << bytes.toStdString();
}

}  // namespace BookmarkTest_cpp
