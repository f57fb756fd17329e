// Exports whose destination refuses the write, on real file systems of their
// own: a read-only mount and a full tmpfs, each in a private mount namespace
// (the tests run as root, for whom a read-only folder is no refusal).
#include "export/ExportPasses.h"
#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"
#include "support/NamespaceRerun.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>

#include <gtest/gtest.h>

namespace ExportRefusedWriteTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kReadOnlyFolderVariable = "CORVALLET_READ_ONLY_FOLDER";

// Everything in a folder, hidden files included.
QStringList refusedWriteEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(ExportRefusedWrite, ASectionExportOntoAReadOnlyMountIsARefusalAndLeavesNothing)
{
    // Outside the namespace: the test again, with a tmpfs mounted read-only.
    if (qEnvironmentVariable(kReadOnlyFolderVariable).isEmpty()) {
        const QString folder = test::makeTempDir(QStringLiteral("read-only"));
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-m"), QStringLiteral("mount"),
            QStringLiteral("mount -t tmpfs tmpfs \"$2\" && mount -o remount,ro \"$2\""), {folder},
            kReadOnlyFolderVariable, folder);
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    const QString readOnly = qEnvironmentVariable(kReadOnlyFolderVariable);
    const QString work = test::makeTempDir(QStringLiteral("refused-section"));
    const QString take = work + QStringLiteral("/take.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    const QString temporary = test::makeTempDir(QStringLiteral("refused-temporary"));

    RecordingSectionExport::Request request;
    request.source = take;
    request.destination = readOnly + QStringLiteral("/clip.mov");
    request.start = 0.5;
    request.end = 1.5;
    RecordingSectionExport::Services services;
    services.runSectionExport = [](const RecordingSectionExport::Request& cut) { return SectionClipWriter::write(cut); };
    services.temporaryFolder = temporary;
    QStringList log;
    services.log = [&](const QString&, const QString&, const QString& message) { log.append(message); };
    services.telemetry = [](const QString&, const QString&, const QString&) {};
    const Expected<void> done = RecordingSectionExport::exportRecordingSection(request, std::nullopt, services);
    ASSERT_FALSE(done);
    // The first refusal (EROFS) sends the export through the temporary
    // folder; the copy back is refused as well.
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("Write beside clip.mov refused"))) << log.join('\n').toStdString();
    EXPECT_TRUE(refusedWriteEntries(readOnly).isEmpty());
    EXPECT_TRUE(refusedWriteEntries(temporary).isEmpty());
}

TEST(ExportRefusedWrite, AnExportThatFillsTheDiskFailsAndLeavesNoFile)
{
    CORVALLET_RUN_ON_SMALL_DISK(256);
    const QString small = test::smallDiskFolder();
    const QString work = test::makeTempDir(QStringLiteral("full-export"));
    const QString take = work + QStringLiteral("/take.mp4");
    test::TestTakeOptions options;
    options.seconds = 4;
    ASSERT_TRUE(test::makeTestTake(take, options));
    // Something already stands at the destination: the failed export keeps it.
    const QString destination = small + QStringLiteral("/export.mp4");
    {
        QFile before(destination);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        before.write("earlier export");
    }
    OnlineExportSettings settings;
    settings.videoBitRate = 8'000'000;  // 4 MB for 4 s: far beyond 256 KiB
    ExportPasses::Services services;
    services.warn = [](const QString&, const QString&) {};
    const Expected<void> done =
        ExportPasses::attempt(take, destination, settings, std::nullopt, {}, nullptr, services);
    ASSERT_FALSE(done);
    EXPECT_EQ(refusedWriteEntries(small), QStringList{QStringLiteral("export.mp4")});
    QFile after(destination);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("earlier export"));
}

}  // namespace

}  // namespace ExportRefusedWriteTest_cpp
