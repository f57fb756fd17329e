// A take's record on a FAT drive served by fusefat: its writes land whatever
// an earlier process left where their temporaries go, and a read of it,
// while another handle reads it too, answers the record whole.

#include "foundation/AtomicFile.h"
#include "foundation/Json.h"
#include "foundation/RegularFile.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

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

// Each write is read back at once while another thread reads the record
// over and over, as the application's own readers and a test's do: every
// read answers a whole record, and the writer's reads the one it wrote or
// one written before it.
TEST(FatDriveRecord, AReadBesideAnotherHandleAnswersAWholeRecord)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    const QString path = test::fatDriveFolder() + QStringLiteral("/Take_cues.json");
    ASSERT_TRUE(writeFileViaNamedTemp(path, record(0)));

    std::atomic<bool> stop{false};
    std::atomic<int> besideReads{0};
    std::atomic<int> besideTorn{0};
    std::thread beside([&] {
        while (!stop.load()) {
            const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::sidecar);
            besideReads.fetch_add(1);
            // A read between the rename's steps may miss the name; any
            // bytes it answers are a whole record.
            if (bytes && numberOf(bytes) < 0)
                besideTorn.fetch_add(1);
        }
    });

    constexpr int kWrites = 1500;
    int torn = 0;
    int earlier = 0;
    QByteArray firstTorn;
    for (int n = 1; n <= kWrites; ++n) {
        const Expected<void> written = writeFileViaNamedTemp(path, record(n));
        ASSERT_TRUE(written) << written.error().message.toStdString();
        const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::sidecar);
        ASSERT_TRUE(bytes) << bytes.error().message.toStdString();
        const int read = numberOf(bytes);
        if (read < 0 && torn++ == 0)
            firstTorn = bytes->left(32);
        else if (read >= 0 && read < n)
            ++earlier;
        EXPECT_LE(read, n);
    }
    stop = true;
    beside.join();
    EXPECT_EQ(torn, 0) << "the first torn read starts " << firstTorn.toHex(' ').toStdString();
    EXPECT_EQ(besideTorn.load(), 0) << "of " << besideReads.load() << " reads beside";
    EXPECT_GT(besideReads.load(), 0);
    std::printf("%d writes read back: %d torn, %d an earlier record; %d reads beside, %d torn\n", kWrites, torn,
                earlier, besideReads.load(), besideTorn.load());
}

// A folder of many long names (a take's note stills) on a FAT drive whose
// daemon is stopped and resumed: fusefat answers the rename of a name its
// folder has no room left for as done and keeps no entry. A write answered
// done is there, read back whole; one the drive did not keep is answered
// failed.
TEST(FatDriveRecord, AWriteAnsweredDoneIsThereWhenTheFolderHasNoRoomForItsName)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const struct {
        const char* name;
        Expected<void> (*write)(const QString&, const QByteArray&);
    } writers[] = {{"atomically", [](const QString& p, const QByteArray& b) { return writeFileAtomically(p, b); }},
                   {"via a named temporary", [](const QString& p, const QByteArray& b) { return writeFileViaNamedTemp(p, b); }}};
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const QString folder = test::fatDriveFolder() + QLatin1Char('/') + QLatin1String(w.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        int done = 0;
        int failed = 0;
        for (int n = 0; n < 24; ++n) {
            const QString path = folder + QStringLiteral("/note_")
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
            const QByteArray bytes = record(n);
            // Every fourth write waits for the stopped daemon.
            if (n % 4 == 0)
                daemon.stop();
            Expected<void> written;
            std::thread writer([&] { written = w.write(path, bytes); });
            if (n % 4 == 0)
                daemon.resume();
            writer.join();
            if (!written) {
                ++failed;
                continue;
            }
            ++done;
            const Expected<QByteArray> back = readRegularFile(path, RegularFileKind::sidecar);
            EXPECT_TRUE(back && *back == bytes) << "write " << n << " was answered done and is not there whole; in the folder: "
                                                << QDir(folder).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        }
        EXPECT_GT(done, 0);
        EXPECT_GT(failed, 0) << "the folder took every name: the case no longer fills it";
    }
}

}  // namespace FatDriveRecordTest_cpp
