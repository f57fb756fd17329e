#include "foundation/Bookmark.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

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
