// The cue manager's final save embedding its item with the project's MP4Box,
// through the manager's metadata queue as in the application: the tool runs
// as a child of that queue, never of the main thread.

#include "Mp4BoxTestSupport.h"

#include "log/AppLogManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "mp4/QDLXBoxReader.h"
#include "foundation/MainThread.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace corvallet::test {
namespace CueManagerEmbedTest_cpp {

namespace {

SidecarData session()
{
    SidecarData meta;
    meta.showName = QStringLiteral("Hamlet");
    meta.sessionType = QStringLiteral("Show");
    meta.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return meta;
}

LXCue lxCue(double number, const QString& label)
{
    LXCue c;
    c.page = 1;
    c.cueNumber = number;
    c.label = label;
    return c;
}

CueEvent cue(double time, double number)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.videoTimestamp = time;
    c.cueNumber = number;
    c.source = CueSource::eos;
    c.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return c;
}

QString metadataLog()
{
    AppLogManager::shared().flush();
    processEvents(10);
    QStringList lines;
    for (const AppLogEntry& entry : AppLogManager::shared().entries()) {
        if (entry.category == QLatin1String("metadata"))
            lines << entry.message;
    }
    return lines.join(QLatin1Char('\n'));
}

// The movie already carries an appended box with more cues than the take,
// so the take's appended box does not read back and the save embeds. The
// tool stands in front of the real one: it waits until the main thread has
// created "go" (a main thread waiting on the child never does, and the tool
// would be stopped), notes whether it was let go, then runs MP4Box.
TEST(CueManagerEmbed, TheFinalSaveEmbedsWithMP4BoxWhileTheMainThreadRuns)
{
    const QString dir = makeTempDir(QStringLiteral("embed"));
    // 8 s: the item reader looks only into movies of more than 64 KiB.
    const QString movie = makeMovie(dir, QStringLiteral("Take.mp4"), 8, {});
    SidecarData earlier = session();
    for (int i = 0; i < 5; ++i)
        earlier.cues.append(cue(0.2 * i, i + 1));
    ASSERT_TRUE(AppendedCueMetadata().append(earlier, movie));

    const QString go = QDir(dir).filePath(QStringLiteral("go"));
    const QString marker = QDir(dir).filePath(QStringLiteral("marker"));
    const QString tool = QDir(dir).filePath(QStringLiteral("MP4Box"));
    writeBytes(tool, "#!/bin/sh\n"
                     "i=0\n"
                     "while [ ! -e '" + go.toUtf8() + "' ]; do\n"
                     "  i=$((i+1)); [ $i -gt 400 ] && { echo held >> '" + marker.toUtf8() + "'; exit 1; }\n"
                     "  sleep 0.05\n"
                     "done\n"
                     "echo let-go >> '" + marker.toUtf8() + "'\n"
                     "exec '" + mp4BoxToolPath().toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TINDAMAR_MP4BOX_PATH", tool.toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("TINDAMAR_MP4BOX_PATH"); });

    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore(makeTempDir(QStringLiteral("backups"))));
    const QString recovery = CueManager::recoveryURLForTake(movie);
    manager.beginTake(session(), recovery);
    manager.liveTakeURL = movie;
    manager.addCue({.cue = lxCue(1, QStringLiteral("Go")), .source = CueSource::eos, .videoTime = 0.5, .cueList = 1});
    manager.addCue({.cue = lxCue(2, QStringLiteral("Out")), .source = CueSource::eos, .videoTime = 1.5, .cueList = 1});

    QStringList order;
    std::optional<CueManager::MetadataSaveResult> result;
    manager.finalizeMetadata(movie, std::nullopt, std::nullopt, [&](CueManager::MetadataSaveResult r) {
        order << QStringLiteral("saved");
        result = r;
    });
    runOnMain([&] {
        order << QStringLiteral("main thread");
        writeBytes(go, "go");
    });
    ASSERT_TRUE(waitUntil([&] { return manager.pendingMetadataSaves() == 0; }, std::chrono::seconds(120)));

    EXPECT_EQ(order, (QStringList{"main thread", "saved"}));
    EXPECT_EQ(fileBytes(marker), QByteArray("let-go\n"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->kind, CueManager::MetadataSaveResult::Kind::embedded) << metadataLog().toStdString();
    const auto item = QDLXBoxReader::readCueJSON(movie);
    ASSERT_TRUE(item && *item);
    const Expected<SidecarData> embedded = SidecarData::decode(**item);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->cues.size(), 2);
    EXPECT_EQ(manager.metadataURL(), movie);
    EXPECT_FALSE(QFileInfo::exists(recovery));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("Take_cues.json"))));
}

}  // namespace

}  // namespace CueManagerEmbedTest_cpp
}  // namespace corvallet::test
