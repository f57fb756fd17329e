/*
 * Checks that logged lines reach the day's file, the in-memory list of entries and the tail texts,
 * and that thrown platform errors come back as error values. A log is built on a folder of its own
 * and, where the file name matters, on a fixed launch time. The order in the tests is to log, then
 * flush(), then read the file back through the helpers below. The list of entries may lag behind
 * flush(), so it is polled with waitUntil before its contents are compared. The last test uses the
 * process-wide shared log instead, from a worker thread and from the dialog tracker.
 */
#include "log/AppLogManager.h"
#include "appstate/PlatformExceptionCatcher.h"
#include "foundation/DialogTracker.h"

#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace AppLogManagerTest_cpp {

using namespace corvallet;

namespace {

// A file that cannot be opened gives the same empty list as an empty file, so callers check the
// size before they index. Empty parts are skipped because the last line ends in a newline too: 501
// written lines split into 502 parts, the last one empty. Blank lines inside the file are hidden
// the same way.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ASSERT_TRUE returns only from this helper: the failure is recorded, but the calling test goes
// on. The file is closed when the helper returns, so its text is on disk before a log opens the
// same path.
void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// "category: message" of each file line; a line that is not a whole log
// line (a piece of one) shows as "broken: <line>".
QStringList fileMessages(const QString& path)
{
    // The capture drops the date and the level: "2026-03-09 10:00:00.000 [INFO] t: failing 7"
    // becomes "t: failing 7". That makes lines comparable although their times differ from run to
    // run.
    static const QRegularExpression wholeLine(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\w+\] (.*)$)"));
    QStringList messages;
    for (const QString& line : fileLines(path)) {
        const QRegularExpressionMatch match = wholeLine.match(line);
        messages.append(match.hasMatch() ? match.captured(1) : QStringLiteral("broken: ") + line);
    }
    return messages;
}

// One string instead of a list, so that a failed comparison of thousands of lines is printed as
// readable text.
std::string joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// The range is half open: (0, 3) gives failing 0, 1 and 2, and (0, 0) gives nothing. The texts
// have to match what the failed-write test logs under category "t".
QStringList failingMessages(int from, int to)
{
    QStringList messages;
    for (int i = from; i < to; ++i)
        messages.append(QStringLiteral("t: failing %1").arg(i));
    return messages;
}

}  // namespace

TEST(AppLogManager, WritesDailyFileAndKeepsNewest500Entries)
{
    const QString dir = test::makeTempDir(QStringLiteral("log"));
    // The launch time is one second before midnight and the nested folder does not exist yet, so
    // the log has to create it. The file name must come from this time, not from the clock at the
    // time of writing.
    AppLogManager log(dir + QStringLiteral("/Corvallet/Logs"), QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59)));
    EXPECT_TRUE(log.fileURL().endsWith(QStringLiteral("/Corvallet/Logs/Corvallet-2026-03-09.log")));

    for (int i = 0; i < 500; ++i)
        log.info(QStringLiteral("test"), QStringLiteral("line %1").arg(i));
    log.flush();
    ASSERT_TRUE(test::waitUntil([&] { return log.entries().size() == 500 && log.entries().last().message == "line 499"; }));

    // The launch marker was pushed out of the list but not out of the file.
    EXPECT_EQ(log.entries().first().message, QStringLiteral("line 0"));
    const QStringList lines = fileLines(log.fileURL());
    // One launch marker and 500 lines; the limit of 500 applies to the list only.
    ASSERT_EQ(lines.size(), 501);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" [INFO] app: Logger ready: ") + log.fileURL())) << lines[0].toStdString();
    // "yyyy-MM-dd HH:mm:ss.SSS [LEVEL] category: message"
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO\] test: line 499$)"))
                    .match(lines.last())
                    .hasMatch())
        << lines.last().toStdString();
    // A run past midnight keeps the launch day's file.
    EXPECT_EQ(QDir(log.logDirectory()).entryList(QDir::Files).size(), 1);
}

TEST(AppLogManager, MultiLineMessageSpansFileLinesAndDisplayLineHasNoDate)
{
    const QString dir = test::makeTempDir(QStringLiteral("log"));
    AppLogManager log(dir);
    log.warn(QStringLiteral("recovery"), QStringLiteral("first\nsecond"));
    log.flush();
    const QStringList lines = fileLines(log.fileURL());
    // The marker takes the first line and the message the other two. The second half has no time
    // or level of its own, so a reader of the file cannot tell it from a stray line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[WARN] recovery: first")));
    EXPECT_EQ(lines[2], QStringLiteral("second"));

    // Marker and warning: the message with a line break is still a single entry.
    ASSERT_TRUE(test::waitUntil([&] { return log.entries().size() == 2; }));
    const QString display = log.entries().last().displayLine();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} \[WARN\] recovery: first\nsecond$)"))
                    .match(display)
                    .hasMatch())
        << display.toStdString();
}

TEST(AppLogManager, RecentEntriesTextCountsAndCutsFromTheEnd)
{
    const QString dir = test::makeTempDir(QStringLiteral("log"));
    AppLogManager log(dir);
    log.info(QStringLiteral("a"), QStringLiteral("one"));
    log.info(QStringLiteral("a"), QStringLiteral("two"));
    log.flush();
    ASSERT_TRUE(test::waitUntil([&] { return log.entries().size() == 3; }));

    // The first argument limits the entries, the second the characters. A limit of no entries
    // gives an empty text, not the whole list.
    EXPECT_EQ(log.recentEntriesText(0, 1000), QString());
    const QString all = log.recentEntriesText(50, 100000);
    EXPECT_EQ(all.split(QLatin1Char('\n')).size(), 3);
    EXPECT_FALSE(all.endsWith(QLatin1Char('\n')));
    const QString two = log.recentEntriesText(2, 100000);
    EXPECT_TRUE(two.endsWith(QStringLiteral("a: one\n") + log.entries().last().displayLine()));
    // The text ends in "a: two", six characters, so a limit of five cuts off the "a".
    EXPECT_EQ(log.recentEntriesText(2, 5), QStringLiteral(": two"));  // may begin mid-line

    // User-perceived characters: a flag and a combining accent count once each.
    const QString text = QStringLiteral("ab\U0001F1EB\U0001F1F7e\u0301");
    // The text counts as four characters, a, b, the flag and the accented e, though it takes eight
    // UTF-16 units. The last two are six units long; cutting by units would split the flag or drop
    // the accent.
    EXPECT_EQ(AppLogManager::lastCharacters(text, 2), QStringLiteral("\U0001F1EB\U0001F1F7e\u0301"));
    EXPECT_EQ(AppLogManager::lastCharacters(text, 10), text);
}

TEST(AppLogManager, PreviousLaunchTailReadsEarlierLaunchesOfTheDay)
{
    const QString dir = test::makeTempDir(QStringLiteral("log"));
    const QDateTime launch(QDate(2026, 5, 1), QTime(18, 0));
    // This has to be the name the log derives from the launch date, so that the log appends to
    // this file and must find where its own launch begins.
    const QString path = dir + QStringLiteral("/Corvallet-2026-05-01.log");
    writeText(path, QStringLiteral("2026-05-01 09:00:00.000 [INFO] app: Logger ready: x\n"
                                   "2026-05-01 09:00:01.000 [INFO] a: morning 1\n\n"
                                   "2026-05-01 09:00:02.000 [INFO] a: morning 2\n"
                                   "2026-05-01 12:00:00.000 [INFO] app: Logger ready: x\n"
                                   "2026-05-01 12:00:01.000 [WARN] a: noon\n"));
    AppLogManager log(dir, launch);
    // Not flushed here, so the tail has to leave this line out whether or not it has reached the
    // file.
    log.info(QStringLiteral("a"), QStringLiteral("this launch"));

    const QString tail = log.previousLaunchLogTail(600, 110000);
    QStringList lines = tail.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << tail.toStdString();  // both earlier launches, blank line dropped, no marker of ours
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("a: noon")));
    EXPECT_FALSE(tail.contains(QStringLiteral("this launch")));
    // With two lines allowed, the tail is the 12:00 marker and the noon line: markers of earlier
    // launches count as ordinary lines.
    EXPECT_EQ(log.previousLaunchLogTail(2, 110000).split(QLatin1Char('\n')).first(),
              QStringLiteral("2026-05-01 12:00:00.000 [INFO] app: Logger ready: x"));
    EXPECT_EQ(log.previousLaunchLogTail(600, 4), QStringLiteral("noon"));
}

TEST(AppLogManager, PreviousLaunchTailOnFirstLaunchOfDayReadsNewestOtherFile)
{
    const QString dir = test::makeTempDir(QStringLiteral("log"));
    {
        AppLogManager empty(dir, QDateTime(QDate(2026, 5, 3), QTime(8, 0)));
        EXPECT_EQ(empty.previousLaunchLogTail(600, 110000), QString());
    }
    // The first log ends with its scope before the folder is wiped. A day's file left behind would
    // pass for an earlier launch of 3 May, and the other files would not be looked at.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);

    // The time is set after writeText has closed the file, since a later write would move it
    // again. ReadWrite without Truncate keeps the text just written.
    const auto make = [&](const QString& name, const QString& text, const QDateTime& modified) {
        writeText(dir + QLatin1Char('/') + name, text);
        QFile file(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    make(QStringLiteral("Corvallet-2026-04-29.log"), QStringLiteral("older\n"), QDateTime(QDate(2026, 4, 29), QTime(23, 0)));
    make(QStringLiteral("Corvallet-2026-04-30.log"),
         QStringLiteral("x [INFO] app: Logger ready: p\nnewest a\nnewest b\n"), QDateTime(QDate(2026, 4, 30), QTime(23, 0)));
    // This file has the latest modification time of the three, so it would be chosen if the ".log"
    // ending were not checked.
    make(QStringLiteral("notes.txt"), QStringLiteral("not a log\n"), QDateTime(QDate(2026, 5, 2), QTime(23, 0)));

    AppLogManager log(dir, QDateTime(QDate(2026, 5, 3), QTime(8, 0)));
    // The whole newest other ".log" file, marker included (no marker search).
    EXPECT_EQ(log.previousLaunchLogTail(600, 110000), QStringLiteral("x [INFO] app: Logger ready: p\nnewest a\nnewest b"));
    EXPECT_EQ(log.previousLaunchLogTail(1, 110000), QStringLiteral("newest b"));
}

TEST(AppLogManager, LinesThatCannotBeAppendedAreKeptAndWrittenLater)
{
    const QString dir = test::makeTempDir(QStringLiteral("log"));
    AppLogManager log(dir);
    // Puts the marker into the file that is removed next. Still waiting, it would be written later
    // with the other two lines and make the count three.
    log.flush();
    // A folder standing where the day's file is: it exists but cannot be opened.
    QFile::remove(log.fileURL());
    ASSERT_TRUE(QDir().mkpath(log.fileURL()));
    log.error(QStringLiteral("x"), QStringLiteral("while blocked"));
    log.flush();
    ASSERT_TRUE(QDir(log.fileURL()).removeRecursively());
    log.info(QStringLiteral("x"), QStringLiteral("after"));
    log.flush();
    const QStringList lines = fileLines(log.fileURL());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[ERROR] x: while blocked")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[INFO] x: after")));
    // The entry reached the list although the write failed.
    ASSERT_TRUE(test::waitUntil([&] { return log.entries().size() == 3; }));
}

// A write that fails (here: the disk is full) is no more "written" than a
// line whose file cannot be opened: the lines wait, the newest 2,000 of them,
// and reach the file whole and in order, once, when it takes them again.
TEST(AppLogManager, AFailedWriteKeepsTheLinesLikeAFileThatCannotBeOpened)
{
    CORVALLET_RUN_ON_SMALL_DISK(512);
    struct Case {
        const char* name;
        // Whether the launch marker, written before the block, is still in the file afterwards:
        // replacing the file by a folder loses it, filling the disk does not.
        bool markerStays;
        // Makes writes fail; returns what lets them succeed again.
        std::function<std::function<void()>(const QString& folder, const QString& file)> block;
    };
    const Case cases[] = {
        {"a folder stands where the day's file is", false,
         [](const QString&, const QString& file) -> std::function<void()> {
             // The file has to go first, because mkpath cannot create a folder where a file
             // stands.
             QFile::remove(file);
             EXPECT_TRUE(QDir().mkpath(file));
             // Captured by value: the argument is a temporary from fileURL() that is gone by the
             // time the returned function runs.
             return [file] { EXPECT_TRUE(QDir(file).removeRecursively()); };
         }},
        {"the disk is full", true,
         [](const QString& folder, const QString&) -> std::function<void()> {
             const QString filler = test::fillDisk(folder);
             EXPECT_FALSE(filler.isEmpty());
             return [filler] { EXPECT_TRUE(QFile::remove(filler)); };
         }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that no file of one case is taken up by the next.
        const QString folder = test::smallDiskFolder() + QStringLiteral("/row%1").arg(++row);
        {
            AppLogManager log(folder, QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
            // The marker must be on disk before the block, or it would be one of the waiting lines
            // and change the counts below.
            log.flush();
            const QString marker = QStringLiteral("app: Logger ready: ") + log.fileURL();
            const std::function<void()> unblock = c.block(folder, log.fileURL());

            for (int i = 0; i < 2500; ++i)
                log.info(QStringLiteral("t"), QStringLiteral("failing %1").arg(i));
            log.flush();
            // Only whole lines are in the file: those that fitted before the
            // disk ran full (none when the file cannot be opened).
            QStringList during = fileMessages(log.fileURL());
            if (c.markerStays) {
                // takeFirst() needs a list that is not empty. Taking the marker off leaves only
                // "failing" lines to be counted as fitted.
                ASSERT_FALSE(during.isEmpty());
                EXPECT_EQ(during.takeFirst(), marker);
            }
            const int fitted = int(during.size());
            // With fewer than 500 lines on disk, more than 2,000 of the 2,500 are waiting, so the
            // oldest of them must be dropped. It also keeps the two ranges expected below from
            // overlapping.
            ASSERT_LT(fitted, 500);
            EXPECT_EQ(joined(during), joined(failingMessages(0, fitted)));

            unblock();
            log.info(QStringLiteral("t"), QStringLiteral("after"));
            log.flush();
            // The newest 2,000 lines waited: 1,999 of the failed ones and the new one.
            QStringList expected;
            if (c.markerStays)
                expected.append(marker);
            expected += failingMessages(0, fitted);
            // Starts at failing 501. If 37 lines fitted, the file holds the marker, failing 0 to
            // 36, failing 501 to 2499 and "after", 2,038 lines in all. With the folder in the way
            // it is exactly 2,000.
            expected += failingMessages(2500 - 1999, 2500);
            expected.append(QStringLiteral("t: after"));
            EXPECT_EQ(joined(fileMessages(log.fileURL())), joined(expected));
        }
        QDir(folder).removeRecursively();
    }
}

TEST(PlatformExceptionCatcher, TurnsPlatformExceptionsIntoErrors)
{
    // No exception means no error value; the caller tests the result, not a code.
    EXPECT_FALSE(PlatformExceptionCatcher::catching([] {}).has_value());

    QString name;
    auto error = PlatformExceptionCatcher::catching([] { throw PlatformException(QStringLiteral("AVDeviceBusy")); }, &name);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, PlatformExceptionCatcher::errorDomain());
    EXPECT_EQ(error->code, 0);
    EXPECT_EQ(error->message, QStringLiteral("AVDeviceBusy"));  // no reason: the name
    EXPECT_EQ(name, QStringLiteral("AVDeviceBusy"));

    error = PlatformExceptionCatcher::catching(
        [] { throw PlatformException(QStringLiteral("AudioEngine"), QStringLiteral("format mismatch")); }, &name);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, QStringLiteral("format mismatch"));

    // For a standard exception the message is what() and the name is the type's. The name still
    // held "AVDeviceBusy" or "AudioEngine" from before, so this also shows that it is overwritten.
    error = PlatformExceptionCatcher::catching([] { throw std::runtime_error("device vanished"); }, &name);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, QStringLiteral("device vanished"));
    EXPECT_EQ(name, QStringLiteral("std::runtime_error"));

    // Anything outside the standard hierarchy is not the catcher's business.
    EXPECT_THROW(PlatformExceptionCatcher::catching([] { throw 42; }), int);
}

TEST(AppLogManager, SharedLogStartsFromAnyThreadAndTakesDialogLines)
{
    // The worker asks for the shared log before this test does on its own thread. join() makes
    // sure that its line has been handed over before the checks start.
    std::thread([] { AppLogManager::shared().info(QStringLiteral("worker"), QStringLiteral("from a worker")); }).join();
    AppLogManager& log = AppLogManager::shared();
    // Keeps test runs out of the user's real log folder.
    EXPECT_TRUE(log.logDirectory().startsWith(test::isolatedRoot()));
    EXPECT_TRUE(log.logDirectory().endsWith(QStringLiteral("/Corvallet/Logs")));
    DialogTracker::shared().opened(QStringLiteral("confirm: Stage Hold"));
    DialogTracker::shared().closed(QStringLiteral("confirm: Stage Hold"));
    // The two iterators must belong to one list, so entries() has to hand out the list itself and
    // not a fresh copy at each call.
    const auto has = [&](const QString& category, const QString& message) {
        return std::any_of(log.entries().begin(), log.entries().end(),
                           [&](const AppLogEntry& e) { return e.category == category && e.message == message; });
    };
    ASSERT_TRUE(test::waitUntil([&] {
        return has(QStringLiteral("worker"), QStringLiteral("from a worker"))
            && has(QStringLiteral("dialog"), QStringLiteral("closed: confirm: Stage Hold"));
    }));
}

}  // namespace AppLogManagerTest_cpp
