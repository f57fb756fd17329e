// The show-ready check's frame: its fixed size, the subtitle, Done and Return,
// the rows kept and updated in place on the once-a-second tick, and the disk
// figures read on the probe's queue (a hung read never holds the main thread)
// from a real missing, read-only and nearly full destination.
#include "foundation/Clock.h"
#include "support/FatDrive.h"
#include "support/NamespaceRerun.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "timecode/TimeshiftBudget.h"
#include "ui/kit/Ticker.h"
#include "ui/preferences/StatusDot.h"
#include "ui/sessions/PreflightDiskProbe.h"
#include "ui/sessions/PreflightPanel.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace PreflightPanelTest_cpp {

using namespace corvallet;
using namespace corvallet::preflight;
using namespace std::chrono_literals;

namespace {

struct PanelWorld {
    ManualScheduler scheduler;
    PreflightInputs inputs;
    int gathered = 0;

    PreflightPanel::Sources sources(const QString& folder, PreflightDiskProbe::Reader reader = {})
    {
        PreflightPanel::Sources s;
        s.gather = [this] {
            ++gathered;
            return inputs;
        };
        s.recordingFolder = [folder] { return folder; };
        s.scheduler = &scheduler;
        s.readDisk = std::move(reader);
        return s;
    }
};

const Line* diskLine(const PreflightPanel& panel, const QString& title)
{
    const Lines* lines = panel.linesOf(QStringLiteral("DISK"));
    if (!lines)
        return nullptr;
    for (const Line& line : *lines)
        if (line.title == title)
            return &line;
    return nullptr;
}

}  // namespace

TEST(PreflightPanel, FixedSizeSubtitleAndRowsUpdatedInPlaceEachSecond)
{
    PanelWorld world;
    world.inputs.now = QDateTime::currentDateTime();
    world.inputs.tracks = {{QStringLiteral("a"), QStringLiteral("PGM Audio"), false, true}};
    PreflightPanel panel(world.sources(test::makeTempDir(QStringLiteral("preflight-folder"))));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.size(), QSize(470, 640));
    EXPECT_EQ(panel.subtitleLabel()->text(), QStringLiteral("Pre-flight, confirm before you record"));
    ASSERT_EQ(panel.shownSections().size(), 8);

    const QList<QWidget*> audioRows = panel.rowWidgets(QStringLiteral("AUDIO"));
    ASSERT_EQ(audioRows.size(), 2);
    const int before = world.gathered;
    world.inputs.isRecording = true;
    world.inputs.trackLevels = {0.5f};
    world.scheduler.advance(1s);
    EXPECT_GT(world.gathered, before);
    EXPECT_EQ(panel.subtitleLabel()->text(), QStringLiteral("Recording in progress"));
    EXPECT_EQ(panel.linesOf(QStringLiteral("AUDIO"))->first().value, QStringLiteral("Signal"));
    // The same row widgets, their texts changed.
    EXPECT_EQ(panel.rowWidgets(QStringLiteral("AUDIO")), audioRows);
    EXPECT_EQ(panel.size(), QSize(470, 640));

    // Return is Done.
    QTest::keyClick(&panel, Qt::Key_Return);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.result(), QDialog::Accepted);
}

TEST(PreflightPanel, AHungDiskReadNeverHoldsTheMainThreadAndTheLastReadingShows)
{
    PanelWorld world;
    world.inputs.now = QDateTime::currentDateTime();
    world.inputs.recordingBytesPerSecond = 1'000'000;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> reads{0};
    auto reader = [released, &reads](const QString& folder) {
        ++reads;
        released.wait();
        PreflightDiskProbe::Reading reading;
        reading.folder = folder;
        reading.freeBytes = 50'000'000'000;
        return reading;
    };
    auto panel = std::make_unique<PreflightPanel>(world.sources(QStringLiteral("/srv/share/Takes"), reader));
    // The read hangs; the panel is built and ticks on regardless.
    ASSERT_TRUE(test::waitUntil([&] { return reads.load() == 1; }));
    panel->rebuild();
    panel->rebuild();
    // Until the folder answers nothing about it passes: both rows are checking.
    for (const QString& title : {QStringLiteral("Destination"), QStringLiteral("Free space")}) {
        EXPECT_EQ(diskLine(*panel, title)->status, CheckStatus::inactive) << title.toStdString();
        EXPECT_EQ(diskLine(*panel, title)->detail.value_or(diskLine(*panel, title)->value), QStringLiteral("Checking\u2026"))
            << title.toStdString();
    }
    EXPECT_EQ(diskLine(*panel, QStringLiteral("Destination"))->value, QStringLiteral("Takes"));
    EXPECT_TRUE(panel->diskProbe()->isReading());
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return diskLine(*panel, QStringLiteral("Free space"))->value == QStringLiteral("50.00 GB"); }));
    EXPECT_EQ(diskLine(*panel, QStringLiteral("Free space"))->detail, QStringLiteral("~13.9h"));
    EXPECT_EQ(diskLine(*panel, QStringLiteral("Destination"))->status, CheckStatus::pass);
    EXPECT_EQ(diskLine(*panel, QStringLiteral("Destination"))->value, QStringLiteral("Takes"));
    EXPECT_EQ(diskLine(*panel, QStringLiteral("Destination"))->detail, QStringLiteral("/srv/share"));
    // The two requests made while it hung became one more read.
    ASSERT_TRUE(test::waitUntil([&] { return !panel->diskProbe()->isReading(); }));
    EXPECT_EQ(reads.load(), 2);
}

// A share that answered once and hangs at a later read: the green reading of
// before is not kept past the panel's period.
TEST(PreflightPanel, AReadingOlderThanItsPeriodIsCheckingNeverGreen)
{
    PanelWorld world;
    world.inputs.now = QDateTime::currentDateTime();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> reads{0};
    auto reader = [released, &reads](const QString& folder) {
        if (++reads > 1)
            released.wait();
        PreflightDiskProbe::Reading reading;
        reading.folder = folder;
        reading.freeBytes = 50'000'000'000;
        return reading;
    };
    auto panel = std::make_unique<PreflightPanel>(world.sources(QStringLiteral("/srv/share/Takes"), reader));
    ASSERT_TRUE(test::waitUntil([&] { return diskLine(*panel, QStringLiteral("Destination"))->status == CheckStatus::pass; }));
    // The next tick's read hangs: within its period the last reading stands.
    panel->rebuild();
    ASSERT_TRUE(test::waitUntil([&] { return reads.load() == 2; }));
    world.scheduler.advance(500ms);
    panel->rebuild();
    EXPECT_EQ(diskLine(*panel, QStringLiteral("Destination"))->status, CheckStatus::pass);
    // Past it, nothing about the folder passes until it answers again.
    world.scheduler.advance(1s);
    panel->rebuild();
    for (const QString& title : {QStringLiteral("Destination"), QStringLiteral("Free space")}) {
        EXPECT_EQ(diskLine(*panel, title)->status, CheckStatus::inactive) << title.toStdString();
        EXPECT_EQ(diskLine(*panel, title)->detail.value_or(diskLine(*panel, title)->value), QStringLiteral("Checking\u2026"))
            << title.toStdString();
    }
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return diskLine(*panel, QStringLiteral("Destination"))->status == CheckStatus::pass; }));
    ASSERT_TRUE(test::waitUntil([&] { return !panel->diskProbe()->isReading(); }));
}

// The folder changed while the read of the one before hangs: the new folder
// is read at once on its own queue, and the old folder's answer, when it
// comes, never lands for the new one.
TEST(PreflightPanel, AFolderChosenWhileTheLastOneHangsIsReadAtOnceAndTheOldAnswerNeverLandsForIt)
{
    PanelWorld world;
    world.inputs.now = QDateTime::currentDateTime();
    world.inputs.recordingBytesPerSecond = 1'000'000;
    const QString hung = QStringLiteral("/srv/hung/Takes");
    const QString healthy = QStringLiteral("/srv/local/Shows");
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto answered = std::make_shared<std::once_flag>();
    const auto answer = [release, answered] { std::call_once(*answered, [&] { release->set_value(); }); };
    const auto back = qScopeGuard(answer);
    auto hungReads = std::make_shared<std::atomic<int>>(0);
    auto reader = [released, hungReads, hung](const QString& folder) {
        PreflightDiskProbe::Reading reading;
        reading.folder = folder;
        if (folder == hung) {
            ++*hungReads;
            released.wait();
            // Not writable, and nearly full: nothing of it may show green.
            reading.folderState = 1;
            reading.freeBytes = 1'000'000;
            return reading;
        }
        reading.freeBytes = 50'000'000'000;
        return reading;
    };
    QString chosen = hung;
    PreflightPanel::Sources sources = world.sources(hung, reader);
    sources.recordingFolder = [&chosen] { return chosen; };
    auto panel = std::make_unique<PreflightPanel>(std::move(sources));
    ASSERT_TRUE(test::waitUntil([&] { return hungReads->load() == 1; }));
    chosen = healthy;
    panel->rebuild();
    const auto showsHealthy = [&] {
        const Line* free = diskLine(*panel, QStringLiteral("Free space"));
        const Line* destination = diskLine(*panel, QStringLiteral("Destination"));
        return free && destination && free->value == QStringLiteral("50.00 GB")
            && destination->status == CheckStatus::pass && destination->value == QStringLiteral("Shows");
    };
    ASSERT_TRUE(test::waitUntil([&] {
        panel->rebuild();
        return showsHealthy();
    })) << "the hung folder's read held the next folder's";
    // The old folder answers late: what the panel shows stays the new one's.
    answer();
    ASSERT_TRUE(test::waitUntil([&] { return !panel->diskProbe()->isReading(); }));
    test::processEvents();
    panel->rebuild();
    EXPECT_TRUE(showsHealthy()) << diskLine(*panel, QStringLiteral("Free space"))->value.toStdString();
    ASSERT_TRUE(panel->diskProbe()->lastReading());
    EXPECT_EQ(panel->diskProbe()->lastReading()->folder, healthy);
    EXPECT_EQ(panel->diskProbe()->lastReading()->freeBytes, 50'000'000'000);
    // Chosen again, the first folder shows its own answer.
    chosen = hung;
    ASSERT_TRUE(test::waitUntil([&] {
        panel->rebuild();
        const Line* destination = diskLine(*panel, QStringLiteral("Destination"));
        return destination && destination->value == QStringLiteral("Takes") && destination->status == CheckStatus::failure;
    }));
}

// A capture device whose driver call never returns: the scan holds only its
// own queue. The recording folder's and the time-shift folder's readings
// land (a newly chosen folder's too), no second scan piles up behind it, and
// the probe goes without waiting for it.
TEST(PreflightDiskProbe, AHungDriverScanHoldsNoFolderReadingNorTheClose)
{
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto answered = std::make_shared<std::once_flag>();
    const auto answer = [release, answered] { std::call_once(*answered, [&] { release->set_value(); }); };
    const auto back = qScopeGuard(answer);
    auto scans = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    PreflightDiskProbe::Readers readers;
    // Held by every copy of the folders' reads and of the scan: all gone
    // once their answers were posted.
    auto readsHeld = std::make_shared<int>(0);
    readers.folder = [readsHeld](const QString& folder) {
        PreflightDiskProbe::Reading reading;
        reading.folder = folder;
        reading.freeBytes = folder.size();
        return reading;
    };
    readers.timeshift = [readsHeld] { return std::optional<std::int64_t>(11); };
    readers.timeshiftFolder = QStringLiteral("/srv/timeshift");
    readers.drivers = [released, scans, ended, readsHeld] {
        ++*scans;
        released.wait();
        *ended = true;
        return CaptureDriverCheck::Status{};
    };
    ManualScheduler scheduler;
    auto probe = std::make_unique<PreflightDiskProbe>(std::move(readers), nullptr, &scheduler.clock());
    const QString first = QStringLiteral("/srv/takes");
    const QString second = QStringLiteral("/srv/other/takes");
    probe->request(first);
    ASSERT_TRUE(test::waitUntil([&] { return scans->load() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return probe->lastReading() && probe->timeshiftReading(); }))
        << "the hung driver scan held a folder's reading";
    EXPECT_EQ(probe->lastReading()->freeBytes, first.size());
    EXPECT_EQ(*probe->timeshiftReading(), std::optional<std::int64_t>(11));
    EXPECT_FALSE(probe->driversReading());
    // Asked again, with another folder: that folder is read, the scan is not
    // asked twice while it hangs.
    probe->request(second);
    probe->request(second);
    ASSERT_TRUE(test::waitUntil([&] { return probe->lastReading()->folder == second; }));
    EXPECT_EQ(probe->lastReading()->freeBytes, second.size());
    EXPECT_EQ(scans->load(), 1);
    probe.reset();
    EXPECT_FALSE(ended->load());
    answer();
    EXPECT_TRUE(test::waitUntil([&] { return ended->load() && readsHeld.use_count() == 1; }));
    test::processEvents();
}

// The show-ready check opened and closed ten times while a driver call
// hangs: every probe's request joins the one scan under way (one stuck
// thread, not one per opening), and every probe still open is answered once
// it returns, with at most one more scan for the requests made meanwhile.
TEST(PreflightDiskProbe, ProbesOpenedWhileTheDriverScanHangsJoinTheOneScan)
{
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto answered = std::make_shared<std::once_flag>();
    const auto answer = [release, answered] { std::call_once(*answered, [&] { release->set_value(); }); };
    const auto back = qScopeGuard(answer);
    auto scans = std::make_shared<std::atomic<int>>(0);
    auto hanging = std::make_shared<std::atomic<int>>(0);
    ManualScheduler scheduler;
    const auto open = [&] {
        PreflightDiskProbe::Readers readers;
        readers.folder = [](const QString& folder) { return PreflightDiskProbe::Reading{folder}; };
        readers.timeshift = [] { return std::optional<std::int64_t>(11); };
        readers.timeshiftFolder = QStringLiteral("/srv/timeshift");
        readers.drivers = [released, scans, hanging] {
            ++*scans;
            ++*hanging;
            released.wait();
            --*hanging;
            return CaptureDriverCheck::Status{};
        };
        auto probe = std::make_unique<PreflightDiskProbe>(std::move(readers), nullptr, &scheduler.clock());
        probe->request(QStringLiteral("/srv/takes"));
        return probe;
    };
    std::vector<std::unique_ptr<PreflightDiskProbe>> stillOpen;
    for (int opening = 0; opening < 10; ++opening) {
        auto probe = open();
        ASSERT_TRUE(test::waitUntil([&] { return probe->lastReading() && probe->timeshiftReading(); }));
        // Every third one stays open; the others are closed at once.
        if (opening % 3 == 0)
            stillOpen.push_back(std::move(probe));
    }
    EXPECT_EQ(hanging->load(), 1) << "each opening of the check left one more hung driver scan";
    for (const auto& probe : stillOpen)
        EXPECT_FALSE(probe->driversReading());
    answer();
    ASSERT_TRUE(test::waitUntil([&] {
        return hanging->load() == 0
               && std::all_of(stillOpen.begin(), stillOpen.end(), [](const auto& probe) {
                      return probe->driversReading().has_value() && !probe->isReading();
                  });
    })) << "a probe waiting on the scan was not answered";
    EXPECT_LE(scans->load(), 2);
    stillOpen.clear();
    test::processEvents();
}

TEST(PreflightPanel, AHungReadOutlivesThePanelWithoutHoldingItsClose)
{
    PanelWorld world;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto reader = [released, started, finished](const QString& folder) {
        *started = true;
        released.wait();
        *finished = true;
        return PreflightDiskProbe::Reading{folder};
    };
    auto panel = std::make_unique<PreflightPanel>(world.sources(QStringLiteral("/srv/hung"), reader));
    ASSERT_TRUE(test::waitUntil([&] { return started->load(); }));
    panel.reset();
    // Closed while the read still hangs; the read ends later on its own.
    EXPECT_FALSE(finished->load());
    release.set_value();
    EXPECT_TRUE(test::waitUntil([&] { return finished->load(); }));
    test::processEvents();
}

TEST(PreflightPanel, AMissingFolderIsNotThereAndItsFreeSpaceUnknown)
{
    PanelWorld world;
    const QString folder = test::makeTempDir(QStringLiteral("preflight-missing")) + QStringLiteral("/Unplugged/Takes");
    PreflightPanel panel(world.sources(folder));
    ASSERT_TRUE(test::waitUntil([&] { return panel.diskProbe()->lastReading().has_value(); }));
    const Line* destination = diskLine(panel, QStringLiteral("Destination"));
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->status, CheckStatus::failure);
    EXPECT_EQ(destination->detail, QStringLiteral("Not there, if it's on a drive or share, reconnect it"));
    EXPECT_EQ(diskLine(panel, QStringLiteral("Free space"))->status, CheckStatus::inactive);
    EXPECT_EQ(diskLine(panel, QStringLiteral("Free space"))->value, QStringLiteral("\u2014"));
    // The dots: red for the failure, grey for the unknown space.
    const QList<QWidget*> rows = panel.rowWidgets(QStringLiteral("DISK"));
    ASSERT_GE(rows.size(), 2);
    const auto dotCentre = [](QWidget* row) {
        auto* dot = row->findChild<StatusDot*>();
        const QImage image = dot->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const QColor failure = dotCentre(rows[0]);
    EXPECT_EQ(failure.rgb(), PreflightPanel::statusColor(CheckStatus::failure).rgb());
    const QColor inactive = dotCentre(rows[1]);
    EXPECT_TRUE(inactive.red() == inactive.green() && inactive.green() == inactive.blue() && inactive.red() > 60)
        << inactive.name().toStdString();
    EXPECT_EQ(PreflightPanel::statusColor(static_cast<CheckStatus>(7)), PreflightPanel::statusColor(CheckStatus::failure));
}

// A read-only file system (as root a folder's mode does not stop writes).
TEST(PreflightPanel, AReadOnlyDestinationCannotBeWrittenToButItsSpaceIsRead)
{
    const char* marker = "CORVALLET_PREFLIGHT_RO";
    if (qEnvironmentVariable(marker).isEmpty()) {
        const QString folder = test::makeTempDir(QStringLiteral("preflight-ro"));
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-m"), QStringLiteral("mount"), QStringLiteral("mount -t tmpfs -o ro,size=256k tmpfs \"$2\""),
            {folder}, marker, folder);
        if (!run.ran || run.output.contains(QStringLiteral("mount: ")))
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    const QString folder = qEnvironmentVariable(marker);
    PanelWorld world;
    world.inputs.recordingBytesPerSecond = 1'000'000;
    PreflightPanel panel(world.sources(folder));
    ASSERT_TRUE(test::waitUntil([&] { return panel.diskProbe()->lastReading().has_value(); }));
    EXPECT_EQ(panel.diskProbe()->lastReading()->folderState, 1);
    EXPECT_EQ(diskLine(panel, QStringLiteral("Destination"))->detail, QStringLiteral("Can't be written to, check permissions"));
    EXPECT_EQ(diskLine(panel, QStringLiteral("Free space"))->status, CheckStatus::warning);
}

// A small destination: a few hundred kilobytes give minutes, a warning.
TEST(PreflightPanel, ANearlyFullDestinationWarnsWithItsMinutes)
{
    CORVALLET_RUN_ON_SMALL_DISK(2048);
    const QString folder = test::smallDiskFolder();
    PanelWorld world;
    world.inputs.recordingBytesPerSecond = 1'000;
    PreflightPanel panel(world.sources(folder));
    ASSERT_TRUE(test::waitUntil([&] { return panel.diskProbe()->lastReading().has_value(); }));
    const Line* free = diskLine(panel, QStringLiteral("Free space"));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(diskLine(panel, QStringLiteral("Destination"))->status, CheckStatus::pass);
    EXPECT_EQ(free->status, CheckStatus::warning);
    EXPECT_TRUE(free->detail->startsWith(QStringLiteral("~"))) << free->detail->toStdString();
    EXPECT_TRUE(free->detail->endsWith(QStringLiteral("m"))) << free->detail->toStdString();
    EXPECT_TRUE(free->value.endsWith(QStringLiteral("MB")) || free->value.endsWith(QStringLiteral("KB")))
        << free->value.toStdString();
}

// The recording folder on a drive that stops answering: its rows stay
// checking, and the time-shift folder's room, read on that folder's own
// queue, is shown all the same, from the disk.
TEST(PreflightPanel, TheTimeWarpRoomIsReadWhileTheRecordingFolderHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::optional<std::int64_t> room = timeshiftFreeBytes();
    if (!room)
        CORVALLET_MISSING() << "the time-shift folder's free space cannot be read";
    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });
    PanelWorld world;
    world.inputs.now = QDateTime::currentDateTime();
    world.inputs.timeWarpEnabled = true;
    auto panel = std::make_unique<PreflightPanel>(world.sources(folder));
    // The room as the disk has it (to the tenth of a GB the line shows).
    const QString shown = QString::asprintf("%.1f GB", double(*room) / 1'000'000'000.0);
    ASSERT_TRUE(test::waitUntil([&] {
        return diskLine(*panel, QStringLiteral("TimeWarp space")) != nullptr;
    })) << "the recording folder's hung read held the time-shift folder's";
    EXPECT_EQ(diskLine(*panel, QStringLiteral("TimeWarp space"))->value, shown);
    // The recording folder's read is still held by its drive.
    EXPECT_TRUE(panel->diskProbe()->isReading());
    EXPECT_FALSE(panel->diskProbe()->lastReading().has_value());
    EXPECT_EQ(diskLine(*panel, QStringLiteral("Destination"))->status, CheckStatus::inactive);
    // Once it answers, its own rows follow.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return diskLine(*panel, QStringLiteral("Destination"))->status == CheckStatus::pass; },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil([&] { return !panel->diskProbe()->isReading(); }));
}

}  // namespace PreflightPanelTest_cpp
