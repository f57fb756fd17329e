/*
 * Feeds a memory watchdog scripted footprint and resident readings, then checks the lines it logs,
 * the warnings it raises at thresholds and the category tables it condenses. A test queues one
 * reading, calls sample() and waits until samplesApplied() has grown by one, because the readers
 * run on the watchdog's own queue. A manual clock supplies the time, so the hour rule needs no
 * real waiting. Warnings are waited for on their own, as a sample being applied does not promise
 * that its report has arrived. The ProcessMemory tests parse fixed status and smaps text first and
 * then measure the running process.
 */
#include "diagnostics/MemoryWatchdog.h"
#include "platform/diagnostics/ProcessMemory.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <deque>

#include <sys/mman.h>

namespace MemoryWatchdogTest_cpp {

using namespace corvallet;

namespace {

// Binary megabyte. The expected texts count in this unit, so a queued 312 * 1048576 bytes must
// read as "312 MB".
constexpr std::uint64_t MB = 1048576;

// A watchdog over footprints handed out in turn, its lines collected.
struct WatchdogRig {
    // Holds one entry per coming sample; std::nullopt stands for a reading that failed. The reader
    // takes the front without checking for an empty list, so an entry must be pushed before the
    // watchdog samples.
    std::deque<std::optional<std::uint64_t>> footprints;
    QString table;
    QStringList info;
    QStringList warnings;
    ManualClock clock;
    // Declared last on purpose: its callbacks use the lists and the table above, and it is given
    // the clock. Members are destroyed in reverse order, so the watchdog goes first, while
    // everything it refers to still exists.
    MemoryWatchdog watchdog{MemoryWatchdog::Readers{[this] {
                                                        // The reader runs on the watchdog's queue; the test
                                                        // fills the list before each sample.
                                                        auto next = footprints.front();
                                                        footprints.pop_front();
                                                        return next;
                                                    },
                                                    [this] { return table; }},
                            MemoryWatchdog::Sinks{[this](const QString& m) { info.append(m); },
                                                  [this](const QString& m) { warnings.append(m); }},
                            clock};

    // One sample of `mb` megabytes, waited for.
    void sample(std::optional<double> mb)
    {
        // The product is cut to whole bytes. An empty argument passes through as a failed reading.
        footprints.push_back(mb ? std::optional<std::uint64_t>(std::uint64_t(*mb * double(MB))) : std::nullopt);
        // Read before sampling. Taken afterwards, the count might already include this sample, and
        // the wait for one more would time out.
        const int before = watchdog.samplesApplied();
        watchdog.sample();
        // A failed ASSERT returns from this helper only, so the calling test carries on with its
        // next line.
        ASSERT_TRUE(test::waitUntil([&] { return watchdog.samplesApplied() == before + 1; }));
    }
};

}  // namespace

// A line is due when the footprint has moved at least 50 MB from the last logged value, or when an
// hour has passed since that line. The distance is not measured from the previous sample: 252 is
// only 48 below 300, but 60 below the logged 312.
TEST(MemoryWatchdog, FootprintLinesFollowTheStepAndTheHour)
{
    WatchdogRig rig;
    rig.sample(312);
    rig.sample(300);  // within 50 MB: no line
    rig.sample(252);  // -60 since the last line
    // One second short of the hour, and 240 is only 12 MB from the logged 252, so neither rule
    // fires. The further second makes 3600, and the same 240 is then logged.
    rig.clock.advance(std::chrono::seconds(3599));
    rig.sample(240);  // still within the hour and the step
    rig.clock.advance(std::chrono::seconds(1));
    rig.sample(240);  // an hour since the last line
    // It still counts in samplesApplied(), or the helper's wait would fail, but it leaves the peak
    // and the last logged value alone.
    rig.sample(std::nullopt);  // an unreadable sample changes nothing
    EXPECT_EQ(rig.info, (QStringList{"Footprint 312 MB (+312 MB since last, peak 312 MB)",
                                     "Footprint 252 MB (-60 MB since last, peak 312 MB)",
                                     "Footprint 240 MB (-12 MB since last, peak 312 MB)"}));
    EXPECT_DOUBLE_EQ(rig.watchdog.peakMB(), 312);
    EXPECT_DOUBLE_EQ(rig.watchdog.lastLoggedMB(), 240);

    // The provider's text follows the closing bracket after a comma. With an empty text the comma
    // is dropped too, which the endsWith check below relies on.
    rig.watchdog.setContextProvider([] { return QStringLiteral("mode live, recording"); });
    rig.sample(290);  // a change of exactly 50 MB writes a line
    EXPECT_EQ(rig.info.last(), QStringLiteral("Footprint 290 MB (+50 MB since last, peak 312 MB), mode live, recording"));
    rig.watchdog.setContextProvider([] { return QString(); });
    // 62 MB above the logged 290, so a new line is certain and info.last() is not the old one with
    // the context still in it.
    rig.sample(352);
    EXPECT_TRUE(rig.info.last().endsWith(u')'));
    EXPECT_TRUE(rig.warnings.isEmpty());
}

// nextCategory() is the index of the first threshold not yet reported. It moves from 1 to 3 when a
// single sample passes two thresholds, and to 4 after the last one tested here.
TEST(MemoryWatchdog, ThresholdsReportOnceEachAndTogether)
{
    WatchdogRig rig;
    // Set before sampling, because the report reads the table on the watchdog's side.
    rig.table = QStringLiteral("Dirty      Clean      Swapped    Regions Category\n"
                               "---------- ---------- ---------- ------- --------\n"
                               "412 MB     0 B        0 B        3       anonymous\n");
    rig.sample(1400);
    rig.sample(1520);  // past the first threshold by a line of its own
    ASSERT_TRUE(test::waitUntil([&] { return rig.warnings.size() == 1; }));
    EXPECT_EQ(rig.warnings[0], QStringLiteral("Footprint 1520 MB, top categories: 412 MB anonymous"));
    EXPECT_EQ(rig.watchdog.nextCategory(), 1);

    // Changed only after the first warning has arrived, so that report cannot pick up the empty
    // table. With no rows to name, the next report says so in place of the categories.
    rig.table.clear();
    rig.sample(6500);  // 3,000 and 6,000 at once: one report
    ASSERT_TRUE(test::waitUntil([&] { return rig.warnings.size() == 2; }));
    EXPECT_EQ(rig.warnings[1], QStringLiteral("Footprint 6500 MB, top categories: (footprint unavailable)"));
    EXPECT_EQ(rig.watchdog.nextCategory(), 3);
    rig.sample(11990);
    rig.sample(12020);  // past 12,000 but within 50 MB of the last line: no line, no report
    EXPECT_EQ(rig.warnings.size(), 2);
    // 110 MB above the 11990 logged last, so a line is written and the 12,000 threshold, passed
    // silently at 12020, is reported with it.
    rig.sample(12100);
    ASSERT_TRUE(test::waitUntil([&] { return rig.warnings.size() == 3; }));
    EXPECT_TRUE(rig.warnings[2].startsWith(QStringLiteral("Footprint 12100 MB")));
    EXPECT_EQ(rig.watchdog.nextCategory(), 4);
}

// A row needs three sizes of two words each, a whole region count and a name. The result keeps the
// first size and the name, and joins rows with semicolons.
TEST(MemoryWatchdog, TopCategoriesTable)
{
    struct Case {
        const char* name;
        QString text;
        QString rows;
    };
    // The third heading differs from the "Swapped" of the other tables here; both forms are
    // accepted as a header.
    const QString header = QStringLiteral("  Dirty      Clean  Reclaimable    Regions    Category\n    ---        ---          ---        ---    ---\n");
    QString ten = header;
    // Sizes grow from row to row, so the expected list starting at 1 MB shows that the table's
    // order is kept and not sorted by size.
    for (int i = 1; i <= 10; ++i)
        ten += QStringLiteral("%1 MB 0 B 0 B 1 C%1\n").arg(i);
    // A blank line is skipped before the first row but ends the table after one, which is why B is
    // missing in "blankBeforeFirstRow". A repeated header without a blank line lets reading go on.
    // "x.5" is no whole region count, so that row is dropped.
    const QList<Case> cases{
        {"row", header + "412 MB 0 B 0 B 3 MALLOC_SMALL\n", "412 MB MALLOC_SMALL"},
        {"twoWordName", header + "96 MB 0 B 0 B 12 Image IO\n", "96 MB Image IO"},
        {"sixWordsSkipped", header + "1 MB 0 B 0 B\n2 MB 0 B 0 B 1 X\n", "2 MB X"},
        {"blankBeforeFirstRow", header + "\n5 MB 0 B 0 B 1 A\n\n6 MB 0 B 0 B 1 B\n", "5 MB A"},
        {"secondHeader", header + "5 MB 0 B 0 B 1 A\n" + header + "6 MB 0 B 0 B 1 B\n", "5 MB A; 6 MB B"},
        {"beforeHeaderIgnored", "7 MB 0 B 0 B 1 Z\n" + header + "8 MB 0 B 0 B 1 Y\n", "8 MB Y"},
        {"noWholeNumber", header + "9 MB 0 B 0 B x.5 Q\n", ""},
        {"firstEight", ten, "1 MB C1; 2 MB C2; 3 MB C3; 4 MB C4; 5 MB C5; 6 MB C6; 7 MB C7; 8 MB C8"},
        {"noTable", "footprint: no such process\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryWatchdog::topCategories(c.text, 8), c.rows) << c.name;
}

TEST(ProcessMemory, FootprintAndCategoriesFromProc)
{
    // Anonymous, shared and swapped memory add up: 2048 + 1024 + 512 = 3584 kB. The 999 kB of
    // RssFile stay out.
    EXPECT_EQ(ProcessMemory::footprintFromStatus(QStringLiteral("Name:\tx\nRssAnon:\t  2048 kB\nRssFile:\t 999 kB\n"
                                                                "RssShmem:\t  1024 kB\nVmSwap:\t 512 kB\n")),
              std::uint64_t(3584) * 1024);
    EXPECT_FALSE(ProcessMemory::footprintFromStatus(QStringLiteral("Name:\tx\n")));

    const QString smaps = QStringLiteral(
        "55d0c0000000-55d0c0021000 rw-p 00000000 00:00 0                          [heap]\n"
        "Private_Dirty:      2048 kB\nShared_Clean:  0 kB\nSwap: 0 kB\n"
        "7f0000000000-7f0000100000 r-xp 00000000 08:01 1234    /usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2\n"
        "Private_Clean:  4096 kB\nPrivate_Dirty: 8 kB\n"
        "7f0000200000-7f0000300000 rw-p 00000000 00:00 0\nPrivate_Dirty: 1024 kB\nSwap: 4096 kB\n"
        "7f0000400000-7f0000500000 rw-p 00000000 00:00 0\nPrivate_Dirty: 1024 kB\n");
    // The size shown is the private dirty one. The two unnamed regions merge into 1024 + 1024 kB =
    // 2 MB, without the 4096 kB of swap, and the library shows 8 KB despite its 4096 kB of clean
    // pages. Paths are cut to the file name.
    EXPECT_EQ(MemoryWatchdog::topCategories(ProcessMemory::categoryTableFromSmaps(smaps), 8),
              QStringLiteral("2 MB anonymous; 2 MB [heap]; 8 KB libQt6Core.so.6.4.2"));

    // This process, once, for real.
    const auto footprint = ProcessMemory::footprintBytes();
    ASSERT_TRUE(footprint);
    // A loose bound, since the real figure depends on the machine and on the tests run before.
    EXPECT_GT(*footprint, MB);
    EXPECT_FALSE(MemoryWatchdog::topCategories(ProcessMemory::categoryTable(), 8).isEmpty());
}

// A process can hold far more than its footprint in pages of mapped files:
// the watchdog's lines and thresholds see what is resident too.
TEST(MemoryWatchdog, WhatIsResidentBesidesTheFootprintIsLoggedAndWarned)
{
    std::deque<ProcessMemory::Resident> residents;
    QStringList info;
    QStringList warnings;
    ManualClock clock;
    // The footprint is held at 419 MB, so only the resident reading can cause the second line and
    // the warning.
    MemoryWatchdog watchdog{MemoryWatchdog::Readers{[] { return std::optional<std::uint64_t>(419 * MB); },
                                                    [] {
                                                        // Sizes in different units must be brought to one
                                                        // scale: 12 KB dirty plus 2 GB clean is given as
                                                        // 2048 MB and ranks above 380 MB. By dirty size
                                                        // alone the movie would come last.
                                                        return QStringLiteral(
                                                            "Dirty      Clean      Swapped    Regions Category\n"
                                                            "---------- ---------- ---------- ------- --------\n"
                                                            "380 MB     0 B        0 B        3       anonymous\n"
                                                            "12 KB      2 GB       0 B        1       Take 1.mov\n");
                                                    }},
                            MemoryWatchdog::Sinks{[&](const QString& m) { info.append(m); },
                                                  [&](const QString& m) { warnings.append(m); }},
                            clock};
    watchdog.setResidentReader([&residents] {
        // On the watchdog's queue; filled before each sample.
        auto next = residents.front();
        residents.pop_front();
        return std::optional<ProcessMemory::Resident>(next);
    });
    // Each pair used below differs by 419 MB, matching the fixed footprint: 630 - 211, 660 - 241
    // and 2470 - 2051.
    const auto sample = [&](std::uint64_t residentMB, std::uint64_t filesMB) {
        residents.push_back({residentMB * MB, filesMB * MB});
        const int before = watchdog.samplesApplied();
        watchdog.sample();
        ASSERT_TRUE(test::waitUntil([&] { return watchdog.samplesApplied() == before + 1; }));
    };
    sample(630, 211);
    sample(660, 241);  // both within 50 MB of the last line
    sample(2470, 2051);  // the footprint stays, the resident pages rise
    // The change in brackets is that of the footprint, hence +0 MB, although the resident rise
    // from 630 to 2470 is what wrote the line.
    EXPECT_EQ(info, (QStringList{"Footprint 419 MB (+419 MB since last, peak 419 MB), resident 630 MB (211 MB of mapped files)",
                                 "Footprint 419 MB (+0 MB since last, peak 419 MB), resident 2470 MB (2051 MB of mapped files)"}));
    ASSERT_TRUE(test::waitUntil([&] { return warnings.size() == 1; }));
    // Named by what they hold resident: the mapped file first.
    EXPECT_EQ(warnings[0],
              QStringLiteral("Resident 2470 MB (footprint 419 MB), top categories: 2048 MB Take 1.mov; 380 MB anonymous"));
    EXPECT_EQ(watchdog.nextCategory(), 1);
}

TEST(ProcessMemory, AMappedFileReadCountsAsResidentButNotInTheFootprint)
{
    EXPECT_EQ(ProcessMemory::residentFromStatus(QStringLiteral("VmRSS:\t 4096 kB\nRssAnon:\t 1024 kB\nRssFile:\t 3072 kB\n"))
                  .value_or(ProcessMemory::Resident{})
                  .fileBytes,
              std::uint64_t(3072) * 1024);
    // Without VmRSS there is no total, so the file part alone gives no result.
    EXPECT_FALSE(ProcessMemory::residentFromStatus(QStringLiteral("RssFile:\t 3072 kB\n")));

    // A file of 96 MB, mapped and read through.
    const QString path = test::makeTempDir(QStringLiteral("resident")) + QStringLiteral("/pages");
    constexpr std::size_t size = 96 * MB;
    {
        // The inner scope closes the file, which flushes Qt's write buffer before the file is
        // mapped below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(int(MB), 'x');
        for (std::size_t i = 0; i < size / MB; ++i)
            ASSERT_EQ(file.write(block), qint64(MB));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Both baselines come before the mapping, so that its pages count only in the later readings.
    const auto before = ProcessMemory::residentBytes();
    const auto footprintBefore = ProcessMemory::footprintBytes();
    ASSERT_TRUE(before && footprintBefore);
    // A shared, read-only mapping keeps the pages clean and backed by the file, so they count as
    // resident file pages and not as anonymous memory.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.handle(), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::uint64_t sum = 0;
    // Mapping alone loads nothing; one read in every 4096 bytes brings each page in. Checking the
    // sum, 120 * 24576, also keeps the reads from being optimised away.
    for (std::size_t at = 0; at < size; at += 4096)
        sum += static_cast<const unsigned char*>(mapped)[at];
    EXPECT_EQ(sum, std::uint64_t('x') * (size / 4096));
    // Taken while the file is still mapped, as is the table below; after munmap the pages would no
    // longer count for this process.
    const auto after = ProcessMemory::residentBytes();
    const auto footprintAfter = ProcessMemory::footprintBytes();
    // The table names the file by what it holds resident.
    const QString top = MemoryWatchdog::topResidentCategories(ProcessMemory::categoryTable(), 3);
    ::munmap(mapped, size);
    EXPECT_TRUE(top.contains(QStringLiteral("96 MB pages"))) << top.toStdString();
    ASSERT_TRUE(after && footprintAfter);
    // 90 of the 96 MB are required, leaving 6 MB for file pages the process may lose meanwhile.
    EXPECT_GE(after->fileBytes, before->fileBytes + 90 * MB);
    EXPECT_GE(after->bytes, before->bytes + 90 * MB);
    // The footprint does not count them (a few MB of other work at most).
    EXPECT_LT(*footprintAfter, *footprintBefore + 30 * MB);
}

}  // namespace MemoryWatchdogTest_cpp
