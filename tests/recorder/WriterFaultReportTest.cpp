// The classes of writer faults, the texts the operator and the log get, the
// restart plan of an encoder fault, and which broken takes go to the Bin.
#include "recorder/UnplayableTakeBin.h"
#include "recorder/WriterFaultReport.h"

#include "foundation/AppPaths.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvallet {
namespace WriterFaultReportTest_cpp {

namespace {

using FaultClass = WriterFaultReport::FaultClass;

// One row pairs the writer's error with the class it must get and the analytics reason of that
// class. An empty error stands for a writer that reported none.
struct ClassCase {
    const char* name;
    std::optional<Error> error;
    FaultClass expected;
    // Empty only where no reason is reported at all, as for noWriterError; that differs from an
    // empty string.
    std::optional<QString> reason;
};

class WriterFaultClassTest : public ::testing::TestWithParam<ClassCase> {};

// Domain and code decide together, and the message text takes no part. Code 4 means an encoder
// fault only under media.writer: under file the same 4 sorts as writerError. Under posix, 28 and
// 122 count as a full disk, while 5 does not.
TEST_P(WriterFaultClassTest, SortsTheWritersErrorIntoOneClass)
{
    const ClassCase& c = GetParam();
    EXPECT_EQ(WriterFaultReport::classify(c.error), c.expected);
    // The reason is looked up from the expected class, not from what classify returned, so a wrong
    // class and a wrong reason fail separately.
    EXPECT_EQ(WriterFaultReport::analyticsReason(c.expected), c.reason);
}

// The lambda turns the row's name into the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Classes, WriterFaultClassTest,
    ::testing::Values(
        // The movie writer's codes: 6 disk full, 4 encoder failed, 5 write failed, 3 input refused.
        ClassCase{"writerDiskFull", Error{"media.writer", 6, "No space left on device"}, FaultClass::diskFull,
                  QString("disk_full")},
        ClassCase{"posixNoSpace", Error{"posix", 28, "No space left on device"}, FaultClass::diskFull,
                  QString("disk_full")},
        ClassCase{"posixQuota", Error{"posix", 122, "Disk quota exceeded"}, FaultClass::diskFull,
                  QString("disk_full")},
        ClassCase{"encoder", Error{"media.writer", 4, "Video encoding failed: Invalid argument"},
                  FaultClass::encoderFault, QString("encoder")},
        ClassCase{"writeFailed", Error{"media.writer", 5, "Writing /x.mp4: I/O error"}, FaultClass::writerError,
                  QString("writer")},
        ClassCase{"inputRefused", Error{"media.writer", 3, "Input 0 is not ready"}, FaultClass::writerError,
                  QString("writer")},
        // Another domain's code 4 or 6 is no encoder or disk fault.
        ClassCase{"otherDomainEncoderCode", Error{"file", 4, "x"}, FaultClass::writerError, QString("writer")},
        ClassCase{"otherDomainDiskCode", Error{"file", 6, "x"}, FaultClass::writerError, QString("writer")},
        ClassCase{"posixOther", Error{"posix", 5, "I/O error"}, FaultClass::writerError, QString("writer")},
        ClassCase{"noError", std::nullopt, FaultClass::noWriterError, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The braces in expected read: restart or not, pause in seconds, number of this restart. So {true,
// 4, 3} is the third restart, after a pause of 4 s.
struct PlanCase {
    const char* name;
    // Restarts already spent in the current run, so 0 at its first fault; a granted restart
    // carries this number plus one.
    int attemptsUsed;
    // How far into the take the fault came. 30 still belongs to the run, 31 begins a new one and
    // the count starts again from nothing.
    double elapsed;
    // When false no restart is planned, even for a first fault with no attempt used.
    bool hook;
    WriterFaultReport::EncoderFaultPlan expected;
};

class EncoderFaultPlanTest : public ::testing::TestWithParam<PlanCase> {};

// The pause doubles with each attempt used: 0 used gives 1 s, 3 used gives 8 s, 4 used gives 16 s.
// The five pauses add up to 31 s. With 5 used, a fault at 30 is refused, but one at 31 is planned
// like a first fault: 1 s, restart 1.
TEST_P(EncoderFaultPlanTest, RestartsFiveTimesInARunWithGrowingPauses)
{
    const PlanCase& c = GetParam();
    EXPECT_EQ(WriterFaultReport::planEncoderFault(c.attemptsUsed, c.elapsed, c.hook), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EncoderFaultPlanTest,
    ::testing::Values(PlanCase{"first", 0, 2, true, {true, 1, 1}},
                      PlanCase{"second", 1, 3, true, {true, 2, 2}},
                      PlanCase{"third", 2, 3, true, {true, 4, 3}},
                      PlanCase{"fourth", 3, 3, true, {true, 8, 4}},
                      PlanCase{"fifth", 4, 30, true, {true, 16, 5}},
                      // The sixth fault of a run ends the take and the run.
                      PlanCase{"sixth", 5, 30, true, {false, 0, 0}},
                      // A fault late in its take starts a new run.
                      PlanCase{"lateInTheTake", 5, 31, true, {true, 1, 1}},
                      PlanCase{"noHook", 0, 2, false, {false, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriterFaultReport, TheEncoderMessagesAddTheProResHintOnlyAfterAnH264Take)
{
    // Begins with a space because it is appended straight after the full stop of either message.
    const QString hint =
        " If it keeps happening, try ProRes LT as the Video Codec in Settings, or a lower quality.";
    const QString keptFailing =
        "Recording failed, the video encoder kept failing (code 4) through repeated restarts over about 30 seconds. "
        "Quit and relaunch Corvallet, then record again; if it still fails, restart this computer. Footage captured "
        "up to the failure has been saved.";
    // The first argument appears only as the number in brackets; the codec decides whether the
    // hint follows.
    EXPECT_EQ(WriterFaultReport::keptFailingMessage(4, "h264"), keptFailing + hint);
    EXPECT_EQ(WriterFaultReport::keptFailingMessage(4, "proResLT"), keptFailing);
    EXPECT_EQ(WriterFaultReport::keptFailingMessage(4, "hevc"), keptFailing);
    const QString gaveUp = "Recording stopped: the video encoder failed and repeated restarts over about 30 seconds "
                           "did not start a new take. Quit and relaunch Corvallet, then record again.";
    EXPECT_EQ(WriterFaultReport::restartsGaveUpMessage("h264"), gaveUp + hint);
    EXPECT_EQ(WriterFaultReport::restartsGaveUpMessage("proResLT"), gaveUp);
    // The restart's number comes first and the pause second, the reverse of their order in the
    // plan.
    EXPECT_EQ(WriterFaultReport::restartText(3, 4), "restart 3 in 4 s");
}

// Times are written with three decimals, a missing time as none, and the error's message is left
// out.
TEST(WriterFaultReport, TheDiagnosticLineCarriesTheWritersStateAtTheFault)
{
    WriterFaultReport::Timing timing;
    // 1.2800001 must come out as 1.280, which shows the rounding; 1.2 is padded to 1.200.
    timing.recentVideoPTS = {1.2, 1.24, 1.2800001};
    timing.lastAudioPTS = 1.3;
    timing.mapper = "scale=1.0000";
    EXPECT_EQ(WriterFaultReport::diagnosticLine(Error{"media.writer", 4, "x"}, "h264", "1920x1080", timing),
              "[diag] writer.error domain=media.writer code=4 underlying=none codec=h264 size=1920x1080 "
              "videoPTS=[1.200,1.240,1.280] lastAudioPTS=1.300 lastLTCPTS=none mapper=scale=1.0000");
    // A default Timing still yields each key, so the line keeps its shape: empty brackets for the
    // pictures, none for the two times and nothing after mapper=.
    EXPECT_EQ(WriterFaultReport::diagnosticLine(Error{"media.writer", 6, "x"}, "?", "?", {}),
              "[diag] writer.error domain=media.writer code=6 underlying=none codec=? size=? videoPTS=[] "
              "lastAudioPTS=none lastLTCPTS=none mapper=");
}

// Files in the Bin with this name.
int inTrash(const QString& fileName)
{
    int found = 0;
    // The freedesktop home trash keeps the files themselves in Trash/files, under the user's data
    // folder.
    QDirIterator it(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Trash/files"),
                    QDir::Files);
    while (it.hasNext()) {
        it.next();
        // Compares only the start of the name, since a file may be renamed in the trash when its
        // name is already taken there. The bool adds 0 or 1.
        found += it.fileName().startsWith(QFileInfo(fileName).completeBaseName());
    }
    return found;
}

// One take as it is found on disk when the decision falls.
struct BinCase {
    const char* name;
    int bytes;  // -1: no file
    bool writerFailed;
    double elapsed;
    // The expected return value. It is true for the missing file as well, although nothing can be
    // moved then.
    bool binned;
};

class UnplayableTakeBinTest : public ::testing::TestWithParam<BinCase> {};

// An empty file goes whatever its age, here after 40 s. A file with content goes only if the
// writer failed and the take ran less than 5 s: 3 is binned, exactly 5 is kept.
TEST_P(UnplayableTakeBinTest, OnlyEmptyTakesAndEarlyWriterFailuresGoToTheBin)
{
    const BinCase& c = GetParam();
    const QDir dir(test::makeTempDir(QStringLiteral("bin")));
    const QString fileName = QStringLiteral("bin_%1.mp4").arg(QString::fromLatin1(c.name));
    const QString path = dir.filePath(fileName);
    // With 0 the file is created but stays empty, which is a different case from -1, where the
    // path does not exist.
    if (c.bytes >= 0) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(c.bytes, 'x'));
    }
    test::LogCapture log(QStringLiteral("recording"));
    // Counted before the call, because copies from earlier runs may still lie in the trash; only
    // the difference is judged.
    const int trashedBefore = inTrash(fileName);
    EXPECT_EQ(UnplayableTakeBin::discardUnplayableTake(path, c.writerFailed, c.elapsed), c.binned);
    EXPECT_EQ(QFileInfo::exists(path), c.bytes >= 0 && !c.binned);
    // The condition groups as (bytes >= 0 && binned) ? 1 : 0, so the missing take adds nothing to
    // the trash.
    EXPECT_EQ(inTrash(fileName) - trashedBefore, c.bytes >= 0 && c.binned ? 1 : 0);
    if (c.binned) {
        // The missing take is logged with 0 bytes, not -1. Its 1.25 s lies halfway between two
        // decimals, so the expected text is built with QString::number to follow the same
        // rounding.
        const QString line = QStringLiteral("INFO Moved unplayable take to the Bin: %1 (%2 bytes, %3 s).")
                                 .arg(fileName)
                                 .arg(std::max(c.bytes, 0))
                                 .arg(QString::number(c.elapsed, 'f', 1));
        EXPECT_TRUE(log.waitForLine(line)) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Takes, UnplayableTakeBinTest,
    ::testing::Values(BinCase{"empty", 0, false, 40, true},
                      BinCase{"failedEarly", 5000, true, 3, true},
                      BinCase{"failedLate", 5000, true, 40, false},
                      BinCase{"healthyEarly", 5000, false, 3, false},
                      BinCase{"failedAtFive", 5000, true, 5, false},
                      BinCase{"missing", -1, true, 1.25, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a path the answer is false, even for a writer failure at 1 s that would bin an existing
// file.
TEST(UnplayableTakeBin, NoFileNoDecision)
{
    EXPECT_FALSE(UnplayableTakeBin::discardUnplayableTake(std::nullopt, true, 1));
}

}  // namespace

}  // namespace WriterFaultReportTest_cpp
}  // namespace corvallet
