/*
 * Checks two small value types: the title and note kept per session in a map, and the size and
 * modification time that stand for a file's state on disk. The map is threaded through the steps,
 * each taking the table the last one returned, while the stamp test compares later stamps of one
 * temporary file with its first.
 */
#include "model/DiskStamp.h"
#include "project/SessionDetail.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <utime.h>

namespace SessionDetailTest_cpp {

using namespace corvallet;

namespace {

TEST(SessionDetail, NormalisedStorage)
{
    QMap<QString, SessionDetail> table;
    table = setSessionDetail(table, QStringLiteral("s1"), SessionDetail{QStringLiteral("  Preview "), QString()});
    ASSERT_TRUE(table.contains(QStringLiteral("s1")));
    EXPECT_EQ(table.value(QStringLiteral("s1")).title, QStringLiteral("Preview"));
    EXPECT_FALSE(table.value(QStringLiteral("s1")).note);
    EXPECT_EQ(table.value(QStringLiteral("s1")).toJson().keys(), QStringList{QStringLiteral("title")});
    const auto same = setSessionDetail(table, QStringLiteral("s1"), SessionDetail{QStringLiteral("Preview"), {}});
    EXPECT_EQ(same, table);
    // A title of spaces trims to nothing, and with no note beside it the entry is removed instead
    // of being kept empty.
    table = setSessionDetail(table, QStringLiteral("s1"), SessionDetail{QStringLiteral("   "), QString()});
    EXPECT_FALSE(table.contains(QStringLiteral("s1")));

    JsonReader reader(QJsonObject{{QStringLiteral("other"), 1}});
    EXPECT_EQ(SessionDetail::readJson(reader), SessionDetail{});
}

TEST(DiskStamp, ChangesWithTheFile)
{
    const QString path = QDir(test::makeTempDir()).filePath(QStringLiteral("show.qvshow"));
    EXPECT_FALSE(DiskStamp::of(path));
    {
        // The inner scope closes the file and so flushes it; a stamp taken while the three bytes
        // were still buffered could show size 0.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
    }
    const auto first = DiskStamp::of(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3);
    EXPECT_EQ(DiskStamp::of(path), first);
    // Same size, another modification time.
    struct utimbuf times {};
    // utime works in whole seconds, so a shift of 100 s cannot be lost in rounding.
    times.actime = times.modtime = first->modified.toSecsSinceEpoch() - 100;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    EXPECT_NE(DiskStamp::of(path), first);
}

}  // namespace

}  // namespace SessionDetailTest_cpp
