/*
 * Checks the CSV timecode report, the short duration text, and the choice of folder and length for
 * the timeshift ring. Report tests build sections and cues with small helpers, render the whole
 * report to a string, split it at line feeds and compare lines by index, so a new header line
 * would shift the indexes. The budget tests pass in free bytes and work at exact thresholds. Parts
 * of the folder test and the free-space test ask the running system instead, so they need a
 * readable mount table and a volume with space left.
 */
#include "timecode/TimecodeReport.h"
#include "timecode/TimeshiftBudget.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace TimecodeReportTest_cpp {

using namespace corvallet;

namespace {

// Each call makes a new id, so a name lookup can tell two sections apart by id even when their
// times match.
LTCSection ltcSection(double start, double end, const char* from, const char* to)
{
    return LTCSection{QUuid::createUuid(), start, end, QString::fromLatin1(from), QString::fromLatin1(to)};
}

TimecodeReportCue cue(double at, const char* tc, bool lighting, const char* title, const char* label)
{
    return TimecodeReportCue{at, QString::fromLatin1(tc), lighting, QString::fromLatin1(title),
                             QString::fromLatin1(label)};
}

// A stand-in with the cue record's fields, to check the record adapter.
struct FakeCue {
    // The records below are filled by position, so the order of these four fields matters.
    double videoTimestamp = 0;
    QString ltcTimecode;
    CueSource source = CueSource::eos;
    QString title;
    QString displayTitle() const { return title; }
    // The prefix keeps label and title distinct, so a report that put one in the other's column
    // would show it.
    QString cleanLabel() const { return QStringLiteral("label of ") + title; }
};

TEST(TimecodeReport, ShortDurations)
{
    // Seconds are rounded before they are split into units: 59.6 becomes 60 and prints as "1m
    // 00s", not "60s". Units below the leading one are padded to two digits, hours run past 24,
    // and negative, NaN and infinite input all give "0s".
    const std::pair<double, const char*> cases[] = {
        {45, "45s"},          {59.4, "59s"},        {59.6, "1m 00s"},       {65, "1m 05s"},
        {3600, "1h 00m 00s"}, {3723, "1h 02m 03s"}, {-5, "0s"},             {std::nan(""), "0s"},
        {std::numeric_limits<double>::infinity(), "0s"}, {360000, "100h 00m 00s"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatDurationShort(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(TimecodeReport, NoSectionsGivesTheBareReport)
{
    // An empty session name and a missing date drop their lines altogether, while an empty section
    // list still yields one placeholder row with a cue count of 0. Quotes inside a field are
    // doubled, as CSV requires.
    EXPECT_EQ(makeTimecodeReportCSV({}, {}, QList<TimecodeReportCue>{}, QStringLiteral("Show \"X\""), QString(),
                                    std::nullopt),
              QStringLiteral("\"Corvallet Timecode Report\"\n"
                             "\"Show\",\"Show \"\"X\"\"\"\n"
                             "\n"
                             "\"TYPE\",\"SEGMENT\",\"NAME\",\"START\",\"END\",\"DURATION\",\"LX CUES\",\"CUE\",\"LABEL\"\n"
                             "\"SEGMENT\",\"\",\"No timecode blocks in this recording\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"));
}

TEST(TimecodeReport, BlocksListTheirLightingCues)
{
    // Listed out of time order: the block numbers follow the list.
    const LTCSection second = ltcSection(100, 159.6, "10:01:40:00", "10:02:39:15");
    const LTCSection first = ltcSection(0, 50, "10:00:00:00", "10:00:50:00");
    // The cues are out of time order on purpose, as rows must come out sorted within their block.
    // Those at 100 and 159.6 sit exactly on the second block's edges and count as inside; the one
    // at 75 falls in neither block and the one at 130 is not lighting, so neither is written.
    const QList<TimecodeReportCue> cues{
        cue(120, "10:02:00:00", true, "LX 12", "Storm"),
        cue(100, "10:01:40:00", true, "LX 11", "Start edge"),
        cue(159.6, "10:02:39:15", true, "LX 13", "End edge"),
        cue(130, "10:02:10:00", false, "Q 4", "Sound"),
        cue(25, "10:00:25:00", true, "LX 1", ""),
        cue(75, "10:01:15:00", true, "LX 5", "Between blocks"),
    };
    const QDateTime recorded(QDate(2026, 3, 7), QTime(19, 30), Qt::LocalTime);
    const QString csv = makeTimecodeReportCSV(
        {second, first},
        [&](const LTCSection& s) { return s.id == second.id ? std::optional<QString>(QStringLiteral("Act 2")) : std::nullopt; },
        cues, QStringLiteral("Tempest"), QStringLiteral("Dress Rehearsal 2"), recorded);
    // Index 0 is the title, 1 to 3 the show, session and date, 4 the blank line, 5 the column
    // names; blocks start at 6.
    const QStringList lines = csv.split(u'\n');
    ASSERT_GE(lines.size(), 11);
    EXPECT_EQ(lines[2], QStringLiteral("\"Session\",\"Dress Rehearsal 2\""));
    // Only the day, year and time are compared, so the check holds whatever way the month is
    // written.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("\"Recorded\",\"7 ")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" 2026 19:30\"")));
    EXPECT_EQ(lines[4], QString());
    // The block lasts 59.6 s, which rounds up to "1m 00s"; its count of 3 matches the three cue
    // rows that follow.
    EXPECT_EQ(lines[6], QStringLiteral("\"SEGMENT\",\"TC1\",\"Act 2\",\"10:01:40:00\",\"10:02:39:15\",\"1m 00s\",\"3\",\"\",\"\""));
    EXPECT_EQ(lines[7], QStringLiteral("\"CUE\",\"TC1\",\"Act 2\",\"10:01:40:00\",\"\",\"\",\"\",\"LX 11\",\"Start edge\""));
    EXPECT_EQ(lines[8], QStringLiteral("\"CUE\",\"TC1\",\"Act 2\",\"10:02:00:00\",\"\",\"\",\"\",\"LX 12\",\"Storm\""));
    EXPECT_EQ(lines[9], QStringLiteral("\"CUE\",\"TC1\",\"Act 2\",\"10:02:39:15\",\"\",\"\",\"\",\"LX 13\",\"End edge\""));
    EXPECT_EQ(lines[10], QStringLiteral("\"SEGMENT\",\"TC2\",\"\",\"10:00:00:00\",\"10:00:50:00\",\"50s\",\"1\",\"\",\"\""));
    EXPECT_EQ(lines[11], QStringLiteral("\"CUE\",\"TC2\",\"\",\"10:00:25:00\",\"\",\"\",\"\",\"LX 1\",\"\""));
    EXPECT_EQ(lines.size(), 13);
    EXPECT_EQ(lines.last(), QString());  // the text ends in a line feed

    // The cue-record form keeps lighting consoles and unknown sources only.
    const QList<FakeCue> records{{10, QStringLiteral("10:00:10:00"), CueSource::grandMA3, QStringLiteral("LX 1")},
                                 {11, QStringLiteral("10:00:11:00"), CueSource::qlab, QStringLiteral("2")},
                                 {12, QStringLiteral("10:00:12:00"), CueSource::unknown, QStringLiteral("LX 3")}};
    const QString fromRecords =
        makeTimecodeReportCSV({first}, {}, records, QStringLiteral("S"), QString(), std::nullopt);
    // All three records lie within the block's 0 to 50 s, so the count of 2 comes from the source
    // filter alone.
    EXPECT_TRUE(fromRecords.contains(QStringLiteral("\"50s\",\"2\"")));
    EXPECT_TRUE(fromRecords.contains(QStringLiteral("\"LX 3\",\"label of LX 3\"")));
    EXPECT_FALSE(fromRecords.contains(QStringLiteral("10:00:11:00")));
}

// Names and labels come from people and consoles: one that a spreadsheet
// would run as a formula is written as text; numbers stay numbers.
TEST(TimecodeReport, FormulaTextsAreWrittenAsText)
{
    const LTCSection block = ltcSection(0, 50, "10:00:00:00", "10:00:50:00");
    const QString csv = makeTimecodeReportCSV(
        {block}, [](const LTCSection&) { return std::optional<QString>(QStringLiteral("=HYPERLINK(\"x\")")); },
        QList<TimecodeReportCue>{cue(10, "--:--:--:--", true, "-5", "@SUM(A1)")}, QStringLiteral("+Show"), QString(),
        std::nullopt);
    const QStringList lines = csv.split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[1], QStringLiteral("\"Show\",\"'+Show\""));
    EXPECT_EQ(lines[4], QStringLiteral("\"SEGMENT\",\"TC1\",\"'=HYPERLINK(\"\"x\"\")\",\"10:00:00:00\",\"10:00:50:00\",\"50s\",\"1\",\"\",\"\""));
    // A leading minus does not decide by itself: "-5" reads as a number and stays bare, while
    // "--:--:--:--" does not and gets the apostrophe.
    EXPECT_EQ(lines[5], QStringLiteral("\"CUE\",\"TC1\",\"'=HYPERLINK(\"\"x\"\")\",\"'--:--:--:--\",\"\",\"\",\"\",\"-5\",\"'@SUM(A1)\""));
}

TEST(TimeshiftBudget, TheRingLeavesAMemoryBackedTemporaryFolder)
{
    const QString var = test::makeTempDir(QStringLiteral("var-tmp"));
    const auto tmpfsAt = [](const QString& tmpfsPath) {
        // The path is captured by value because the returned predicate outlives the call that made
        // it.
        return [tmpfsPath](const QString& path) { return path == tmpfsPath; };
    };
    struct Row {
        QString tmpfs;
        QString fallback;
        QString expected;
    };
    const QList<Row> rows = {
        {QStringLiteral("/tmp"), var, var},                              // tmpfs: the disk folder
        {QString(), var, QStringLiteral("/tmp")},                        // on disk: stays
        {QStringLiteral("/tmp"), var + QStringLiteral("/missing"), QStringLiteral("/tmp")},  // no fallback folder
    };
    for (const Row& row : rows)
        EXPECT_EQ(timeshiftTemporaryFolderFor(QStringLiteral("/tmp"), tmpfsAt(row.tmpfs), row.fallback), row.expected)
            << row.fallback.toStdString();
    // A fallback on tmpfs too is no better.
    EXPECT_EQ(timeshiftTemporaryFolderFor(QStringLiteral("/tmp"), [](const QString&) { return true; }, var),
              QStringLiteral("/tmp"));

    // The probe against the real mount table.
    QFile mounts(QStringLiteral("/proc/mounts"));
    ASSERT_TRUE(mounts.open(QIODevice::ReadOnly));
    QString tmpfsMount;
    // Files under /proc report a size of 0, so the table is read in one go rather than by looping
    // until atEnd().
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Fields 1 and 2 are the mount point and the file system type. The size test skips the
        // empty piece after the last line feed, and isDir() passes over mount points that cannot
        // be reached under the name as listed.
        if (fields.size() > 2 && fields[2] == "tmpfs" && QFileInfo(QString::fromUtf8(fields[1])).isDir()) {
            tmpfsMount = QString::fromUtf8(fields[1]);
            break;
        }
    }
    // A system with no usable tmpfs mount skips this check instead of failing.
    if (!tmpfsMount.isEmpty()) {
        EXPECT_TRUE(timeshiftIsTmpfs(tmpfsMount)) << tmpfsMount.toStdString();
    }
    // /proc is not on disk either, yet it is not tmpfs, so the probe must look at the type itself.
    EXPECT_FALSE(timeshiftIsTmpfs(QStringLiteral("/proc")));
}

TEST(TimeshiftBudget, Decisions)
{
    using B = TimeshiftBudget;
    EXPECT_EQ(timeshiftBudget(240, 2, 2'000'000'000), B::off());
    EXPECT_EQ(timeshiftBudget(0, 2, 2'000'000'001), B::full());
    // With two tracks a minute takes 39,000,000 bytes, and 2,000,000,000 stay reserved: 240 x
    // 39,000,000 + 2,000,000,000 = 11,360,000,000. One byte less leaves room for 239 whole
    // minutes.
    EXPECT_EQ(timeshiftBudget(240, 2, 11'360'000'000), B::full());
    EXPECT_EQ(timeshiftBudget(240, 2, 11'359'999'999), B::limited(239));
    // One byte short of 15 minutes (15 x 39,000,000 = 585,000,000 above the reserve) turns the
    // ring off rather than limiting it to 14.
    EXPECT_EQ(timeshiftBudget(240, 2, 2'584'999'999), B::off());
    EXPECT_EQ(timeshiftBudget(240, 2, 2'585'000'000), B::limited(15));
    // Negative counts are 0; more than 4096 tracks count as 4096.
    EXPECT_EQ(timeshiftBudget(-10, -3, 2'000'000'001), B::full());
    // With no tracks the rate is 266,000 bytes a second; the two tracks above add 192,000 each,
    // giving 650,000 a second.
    EXPECT_EQ(timeshiftBudget(60, -3, std::int64_t{2'000'000'000} + 60 * 60 * std::int64_t{266'000}), B::full());
    EXPECT_EQ(timeshiftBudget(1, 100000, std::numeric_limits<std::int64_t>::max()),
              timeshiftBudget(1, 4096, std::numeric_limits<std::int64_t>::max()));
    // The longest request (held at 1,000,000 minutes) on the largest disk still fits.
    EXPECT_EQ(timeshiftBudget(std::numeric_limits<std::int64_t>::max(), 4096, std::numeric_limits<std::int64_t>::max()),
              B::full());
    EXPECT_EQ(timeshiftBudget(10, 2, -1), B::off());
}

TEST(TimeshiftBudget, FreeBytesOfTheTemporaryFolder)
{
    const auto free = timeshiftFreeBytes();
    // This has to stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0);
}

}  // namespace

}  // namespace TimecodeReportTest_cpp
