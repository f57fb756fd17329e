// A take's record on a FAT drive served by fusefat: its writes land whatever
// an earlier process left where their temporaries go.

#include "foundation/AtomicFile.h"
#include "foundation/Json.h"
#include "foundation/RegularFile.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace FatDriveRecordTest_cpp {

using namespace corvallet;

namespace {

// A record of some size: its number and padding that changes its length
// from write to write, so no two share their bytes.
QByteArray record(int n)
{
    QJsonObject object;
    object.insert(QStringLiteral("n"), n);
    object.insert(QStringLiteral("padding"), QString((n * 7919) % 6000 + 10, QLatin1Char('x')));
    return jsonPrettySorted(object);
}

// The number of a record read whole, or -1.
int numberOf(const Expected<QByteArray>& bytes)
{
    if (!bytes)
        return -1;
    const Expected<QJsonObject> object = parseJsonObject(*bytes);
    return object ? object->value(QStringLiteral("n")).toInt(-1) : -1;
}

}  // namespace

// The fixed temporary name of earlier versions held by what a killed
// process left there (a torn file, a folder): the record's writes land.
TEST(FatDriveRecord, WritesLandPastATemporaryLeftByAnEarlierProcess)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    const QString folder = test::fatDriveFolder();
    const struct {
        const char* name;
        bool asFolder;
    } cases[] = {{"torn file", false}, {"folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString take = folder + QLatin1Char('/') + QLatin1String(c.asFolder ? "b" : "a");
        ASSERT_TRUE(QDir().mkpath(take));
        const QString path = take + QStringLiteral("/Take_cues.json");
        const QString leftover = take + QStringLiteral("/.tmp_Take_cues.json");
        ASSERT_TRUE(writeFileViaNamedTemp(path, record(1)));
        if (c.asFolder) {
            ASSERT_TRUE(QDir().mkpath(leftover));
        } else {
            QFile file(leftover);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(record(0).left(20)), 20);
        }
        for (int n = 2; n <= 3; ++n) {
            const Expected<void> written = writeFileViaNamedTemp(path, record(n));
            ASSERT_TRUE(written) << written.error().message.toStdString();
            EXPECT_EQ(numberOf(readRegularFile(path, RegularFileKind::sidecar)), n);
        }
        EXPECT_EQ(QDir(take).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{QStringLiteral(".tmp_Take_cues.json"), QStringLiteral("Take_cues.json")}));
    }
}

}  // namespace FatDriveRecordTest_cpp
