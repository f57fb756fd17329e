// The live take's recovery file is written off the main thread, on the
// metadata queue, and the last write asked for before the take stops lands.

#include "CueTestSupport.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueBackupStore.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "cues/CueLog.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataWriter.h"
#include "cues/RecoveryFileEncoder.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "support/LogCapture.h"
#include "support/TestProgramRerun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace RecoverySaveQueueTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

// The write is held just before its file is put in place until the test
// lets it go: a write on the main thread would hold the test's thread there
// until the hold gives up waiting.
TEST(RecoverySaveQueue, TheFlushNeverWaitsForTheDiskOnTheMainThread)
{
    ManualScheduler scheduler;
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/take.recovery.json");

    std::atomic<bool> released{false};
    std::atomic<bool> stop{false};
    // Lets the held write go on when told, or after a long wait at the latest.
    const AtomicWriteFailureInjection holding(
        [&](const QString& path) {
            if (QFileInfo(path).fileName() != QFileInfo(recovery).fileName())
                return false;
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (!stop && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(5ms);
            released = true;
            return false;
        },
        QStringLiteral("never fails"));

    {
        CueManager manager(scheduler);
        manager.beginTake(takeRecord(), recovery);
        manager.addCue({.cue = lxCue(1, 7), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
        scheduler.advance(900ms);
        // Back on the main thread while the write is still held.
        EXPECT_FALSE(released.load());
        stop = true;
        EXPECT_TRUE(settleRecoverySaves(manager));
    }
    EXPECT_TRUE(released.load());
    const QByteArray written = readAll(recovery);
    const Expected<SidecarData> record = SidecarData::decode(written);
    ASSERT_TRUE(record) << written.toStdString();
    ASSERT_EQ(record->cues.size(), 1);
    EXPECT_EQ(record->cues.first().cueNumber, 7);
}

// The take stops: its last write is asked for and the manager goes at once,
// as at quit; the write still lands, after the earlier ones.
TEST(RecoverySaveQueue, TheLastWriteBeforeTheStopIsOnDisk)
{
    ManualScheduler scheduler;
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/take.recovery.json");
    {
        CueManager manager(scheduler);
        manager.beginTake(takeRecord(), recovery);
        for (int n = 1; n <= 3; ++n) {
            manager.addCue({.cue = lxCue(1, n), .source = CueSource::eos, .videoTime = double(n), .cueList = 1});
            scheduler.advance(900ms);
        }
        manager.addCue({.cue = lxCue(1, 4), .source = CueSource::eos, .videoTime = 4, .cueList = 1});
        manager.writeRecoveryFile(recovery);
        manager.stopRecoveryAutosave();
    }
    const Expected<SidecarData> record = SidecarData::decode(readAll(recovery));
    ASSERT_TRUE(record);
    ASSERT_EQ(record->cues.size(), 4);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(record->cues[n - 1].cueNumber, n);
}

// Each recovery write holds the whole take as it is then, while cues only
// come in (each write sends the new ones) and after a cue already taken is
// changed (the write sends the list again).
TEST(RecoverySaveQueue, EachWriteHoldsTheWholeTakeAsItGrowsAndChanges)
{
    ManualScheduler scheduler;
    const QString recovery = makeTempDir() + QStringLiteral("/take.recovery.json");
    CueManager manager(scheduler);
    manager.beginTake(takeRecord(), recovery);
    const auto onDisk = [&]() -> QList<CueEvent> {
        scheduler.advance(CueManager::kRecoveryFlushBound);
        EXPECT_TRUE(settleRecoverySaves(manager));
        const Expected<SidecarData> record = SidecarData::decode(readAll(recovery));
        EXPECT_TRUE(record);
        return record ? record->cues : QList<CueEvent>{};
    };
    int number = 0;
    const auto addLX = [&](int count) {
        for (int i = 0; i < count; ++i, ++number)
            manager.addCue({.cue = lxCue(1, number + 1), .source = CueSource::eos, .videoTime = 3.0 * number,
                            .cueList = 1});
    };
    addLX(3);
    EXPECT_EQ(cueIds(onDisk()), cueIds(manager.cues()));
    manager.addCue({.cue = lxCue(1, 50), .source = CueSource::qlab, .uniqueID = QStringLiteral("m1"),
                    .videoTime = 10});
    addLX(2);
    EXPECT_EQ(cueIds(onDisk()), cueIds(manager.cues()));
    ASSERT_EQ(manager.cues().size(), 6);
    manager.setMediaCueDuration(QStringLiteral("m1"), 5);
    addLX(1);
    const QList<CueEvent> changed = onDisk();
    EXPECT_EQ(cueIds(changed), cueIds(manager.cues()));
    ASSERT_EQ(changed.size(), 7);
    EXPECT_EQ(changed.at(3).endVideoTimestamp, std::optional<double>(15));
    addLX(2);
    EXPECT_EQ(cueIds(onDisk()), cueIds(manager.cues()));
    manager.stopRecoveryAutosave();
}

// A write that builds on cues its queue does not hold (another file's, or
// more than its last write held) writes nothing and says so.
TEST(RecoverySaveQueue, AWriteOnCuesTheQueueDoesNotHoldChangesNothing)
{
    const QString recovery = makeTempDir() + QStringLiteral("/take.recovery.json");
    CueMetadataWriter writer;
    const auto write = [&](const std::function<void(std::function<void(const Expected<void>&)>)>& ask) {
        std::optional<Expected<void>> outcome;
        ask([&](const Expected<void>& written) { outcome = written; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
        return outcome.value_or(Expected<void>{});
    };
    SidecarData take = takeRecord();
    take.cues = {cueAt(1), cueAt(2)};
    const QList<CueEvent> more = {cueAt(3)};
    EXPECT_FALSE(write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 0, more, done); }));
    EXPECT_FALSE(QFile::exists(recovery));
    EXPECT_TRUE(write([&](auto done) { writer.writeRecovery(take, recovery, done); }));
    EXPECT_TRUE(write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 2, more, done); }));
    const QList<QUuid> three = cueIds(take.cues + more);
    EXPECT_EQ(cueIds(SidecarData::decode(readAll(recovery))->cues), three);
    const Expected<void> refused = write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 2, more, done); });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(recovery)) << refused.error().message.toStdString();
    EXPECT_EQ(cueIds(SidecarData::decode(readAll(recovery))->cues), three);
    // Refused once, it takes only a whole list again.
    EXPECT_FALSE(write([&](auto done) { writer.writeRecovery(takeRecord(), recovery, 3, more, done); }));
    EXPECT_TRUE(write([&](auto done) { writer.writeRecovery(take, recovery, done); }));
    EXPECT_EQ(cueIds(SidecarData::decode(readAll(recovery))->cues), cueIds(take.cues));
}

// What must be on disk before a record's write (a deleted note's id) holds
// the writes asked after it: a recovery write waits until the hold is
// released, then lands; one whose hold is never released lands once the
// hold's bound has passed, and that is said, as it is for a write asked only
// after an unreleased hold's bound passed.
TEST(RecoverySaveQueue, AWriteAskedDuringAHoldWaitsForItsReleaseOrItsBound)
{
    LogCapture log(cuelog::kMetadataCategory);
    const QString recovery = makeTempDir() + QStringLiteral("/take.recovery.json");
    CueMetadataWriter writer;
    SidecarData take = takeRecord();
    take.cues = {cueAt(1)};
    struct Case {
        const char* name;
        bool released;
        // The hold's bound passes before the write is asked.
        bool boundPassedFirst;
    };
    for (const Case& c : {Case{"released", true, false}, Case{"never released", false, false},
                          Case{"bound passed before the write", false, true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(recovery);
        log.clear();
        const std::chrono::milliseconds bound =
            c.released ? std::chrono::milliseconds(std::chrono::minutes(10)) : std::chrono::milliseconds(200);
        const auto heldUntil = std::chrono::steady_clock::now() + bound;
        const std::function<void()> release = writer.holdWrites(bound, {recovery});
        if (c.boundPassedFirst)
            ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() > heldUntil; }));
        std::optional<Expected<void>> outcome;
        writer.writeRecovery(take, recovery, [&](const Expected<void>& written) { outcome = written; });
        if (c.released) {
            processEvents();
            EXPECT_FALSE(QFile::exists(recovery)) << "written before what had to go first";
            EXPECT_FALSE(outcome.has_value());
            release();
        }
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(*outcome);
        EXPECT_EQ(cueIds(SidecarData::decode(readAll(recovery))->cues), cueIds(take.cues));
        const bool said = std::any_of(log.lines().cbegin(), log.lines().cend(), [](const QString& line) {
            return line.contains(QStringLiteral("waited its whole bound"));
        });
        EXPECT_EQ(said, !c.released);
    }
}

// A hold is the held record's folders' own: a take recording or finishing
// on another folder while a deletion waits for its id (the defaults' folder
// hung) writes at once, whichever kind of write it asks for; the held
// folder's write still waits for its release.
TEST(RecoverySaveQueue, AHoldOnOneFoldersRecordHoldsNoOtherFoldersWrites)
{
    const QString held = makeTempDir() + QStringLiteral("/deleted-from.mov");
    const QString healthy = makeTempDir();
    CueMetadataWriter writer;
    SidecarData take = takeRecord();
    take.cues = {cueAt(1)};
    const std::function<void()> release = writer.holdWrites(std::chrono::minutes(10), {held});
    // A failed step still lets the held queue go before the writer ends.
    const auto releasedAtEnd = qScopeGuard(release);
    std::optional<Expected<void>> heldOutcome;
    const QString heldRecovery = QFileInfo(held).absolutePath() + QStringLiteral("/held.recovery.json");
    writer.writeRecovery(take, heldRecovery, [&](const Expected<void>& written) { heldOutcome = written; });
    struct Case {
        const char* name;
        std::function<void(std::function<void(bool)>)> write;
        QString file;
    };
    const QString recovery = healthy + QStringLiteral("/take 2.recovery.json");
    const QString sidecar = healthy + QStringLiteral("/take 2.json");
    const std::vector<Case> cases = {
        {"a live take's recovery write", [&](auto done) {
             writer.writeRecovery(take, recovery, [done](const Expected<void>& written) { done(bool(written)); });
         }, recovery},
        {"a finished take's record save", [&](auto done) {
             CueMetadataWriter::SaveRequest request;
             request.record = take;
             request.label = QStringLiteral("notes");
             request.sidecar = sidecar;
             writer.save(std::move(request), [done](const CueMetadataWriter::SaveOutcome&) { done(true); });
         }, sidecar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool> outcome;
        c.write([&](bool ok) { outcome = ok; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)))
            << "held by another folder's hold";
        EXPECT_TRUE(*outcome);
        EXPECT_TRUE(QFile::exists(c.file));
        EXPECT_FALSE(heldOutcome.has_value()) << "the held folder's write went before its release";
    }
    EXPECT_FALSE(QFile::exists(heldRecovery));
    release();
    ASSERT_TRUE(waitUntil([&] { return heldOutcome.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*heldOutcome);
}

// ---- Encoding only what a write adds -----------------------------------------------

struct EncodingStep {
    // The record's fields other than its cues as they are at this write.
    std::function<void(SidecarData&)> fields;
    QList<CueEvent> added;
    bool whole = false;  // the whole list sent again
};

struct EncodingCase {
    const char* name;
    std::vector<EncodingStep> steps;
    // Whether the last write still built on the cues it kept encoded.
    bool keptEncoded = true;
};

CueEvent labelledCue(int number, const QString& label)
{
    CueEvent cue = cueAt(number, CueSource::eos, number, 1);
    cue.cueLabel = label;
    return cue;
}

QList<CueEvent> numberedCues(int from, int count)
{
    QList<CueEvent> cues;
    for (int n = from; n < from + count; ++n)
        cues.append(cueAt(0.5 * n, n % 2 ? CueSource::eos : CueSource::grandMA3, n, 1));
    return cues;
}

const auto sameFields = [](SidecarData&) {};

// Texts the printer must escape or carry as they are: quotes, backslashes,
// every control character, line breaks, non-ASCII text and surrogates with
// and without their pair.
QList<CueEvent> cuesWithEveryKindOfText()
{
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    controls.append(QChar(0x7f));
    const QString pair = QString::fromUtf16(u"\U0001F3AD");
    const QList<QString> texts{
        QStringLiteral("Go \"now\" \\ back\\slash \\\""),
        controls,
        QStringLiteral("line\nbreak\r\nand\rreturn\u2028\u2029"),
        QStringLiteral("é ü ß Ω 中文 ﻿"),
        pair + QStringLiteral(" masks ") + pair,
        QString(QChar(0xD83C)) + QStringLiteral(" lone high, lone low ") + QString(QChar(0xDFAD)),
        QStringLiteral("high at the end ") + QChar(0xD83C),
        QString(QChar(0xDFAD)) + QChar(0xD83C),
        QString(),
        QStringLiteral("</script> & <b>not markup</b> \\u0041 %1 {}[],:"),
    };
    QList<CueEvent> cues;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        CueEvent cue = cueAt(0.25 * double(i + 1), allCueSources()[i % allCueSources().size()], double(i), int(i));
        cue.cueLabel = texts[i];
        cue.ltcTimecode = texts[(i + 1) % texts.size()];
        cue.cueNumberText = texts[(i + 2) % texts.size()];
        cue.ma3SequenceName = texts[(i + 3) % texts.size()];
        cue.uniqueID = texts[(i + 4) % texts.size()];
        cue.qlabInstanceID = texts[(i + 5) % texts.size()];
        cue.qlabInstanceLabel = texts[(i + 6) % texts.size()];
        cue.ma3SequenceNumber = int(i) - 3;
        cue.endVideoTimestamp = 0.25 * double(i + 2);
        cue.pastMovieEnd = i % 2 == 0;
        cues.append(cue);
    }
    // Every source's name, each member left out once.
    for (const CueSource source : allCueSources())
        cues.append(cueAt(1, source, 1));
    return cues;
}

// Numbers at the edges of the printer's forms: integers and the doubles
// around 2^53 (whole ones with fewer digits than places among them), signed
// zeros, the largest and smallest doubles, fractions with the shortest text
// that reads back, and the integers' limits.
QList<CueEvent> cuesWithNumbersAtTheirLimits()
{
    constexpr double exact = 9007199254740992.0;  // 2^53
    const QList<double> numbers{0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.1,
                                0.5,
                                1.0 / 3.0,
                                2.0 / 3.0,
                                123456789.125,
                                1e15 + 0.5,
                                exact - 1,
                                exact,
                                exact + 2,
                                -exact,
                                -exact - 2,
                                1e16,
                                1e15,
                                -1e15,
                                1e10,
                                4503599627370496.0,
                                1e20,
                                1e21,
                                1e22,
                                -1e21,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                1e-7,
                                1e-5,
                                123e-20,
                                9.2233720368547758e18,
                                -9.2233720368547758e18,
                                4294967296.0,
                                2147483648.5};
    const QList<int> integers{0, 1, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    QList<CueEvent> cues;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        CueEvent cue = cueAt(numbers[i], CueSource::eos, numbers[(i + 1) % numbers.size()],
                             integers[i % integers.size()]);
        cue.endVideoTimestamp = numbers[(i + 2) % numbers.size()];
        cue.pageNumber = integers[(i + 1) % integers.size()];
        cue.ma3SequenceNumber = integers[(i + 2) % integers.size()];
        cues.append(cue);
    }
    return cues;
}

void PrintTo(const EncodingCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class RecoveryEncoding : public ::testing::TestWithParam<EncodingCase> {};

// After each write, the bytes are those of the whole record encoded at
// once (or the same error), whatever changed around the cues.
TEST_P(RecoveryEncoding, EachWriteGivesTheBytesOfTheWholeRecord)
{
    RecoveryFileEncoder encoder;
    SidecarData record = takeRecord();
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        SCOPED_TRACE(i);
        const EncodingStep& step = GetParam().steps[i];
        step.fields(record);
        record.cues.append(step.added);
        Expected<QByteArray> bytes = QByteArray();
        if (i == 0 || step.whole) {
            bytes = encoder.encode(record);
        } else {
            SidecarData fields = record;
            fields.cues.clear();
            bytes = encoder.append(fields, step.added);
        }
        const Expected<QByteArray> whole = record.encodedJSON();
        ASSERT_EQ(bool(bytes), bool(whole)) << (bytes ? whole.error() : bytes.error()).message.toStdString();
        if (whole)
            EXPECT_EQ(bytes->toStdString(), whole->toStdString());
        else
            EXPECT_EQ(bytes.error().message, whole.error().message);
        EXPECT_EQ(encoder.cueCount(), record.cues.size());
    }
    EXPECT_EQ(encoder.holdsEncodedCues(), GetParam().keptEncoded);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RecoveryEncoding,
    ::testing::Values(
        EncodingCase{"CuesOnlyGrow",
                     {{sameFields, numberedCues(1, 3)},
                      {sameFields, numberedCues(4, 5)},
                      {sameFields, {}},
                      {sameFields, numberedCues(9, 1)}}},
        EncodingCase{"AnEmptyTakeGrows", {{sameFields, {}}, {sameFields, {}}, {sameFields, numberedCues(1, 2)}}},
        EncodingCase{
            "TheFieldsAroundTheCuesChange",
            {{sameFields, numberedCues(1, 2)},
             {[](SidecarData& r) {
                  r.notes = QList<NoteEvent>{noteWith(QStringLiteral("Late \"cues\": [\n    ] on the fly"), 3)};
                  r.sessionNote = QStringLiteral("\n    \"cues\": [\n    ]");
              },
              numberedCues(3, 2)},
             {[](SidecarData& r) {
                  TimecodeSegment run;
                  run.id = QUuid::createUuid();
                  run.duration = 4;
                  run.startLTC = QStringLiteral("01:00:00:00");
                  run.endLTC = QStringLiteral("01:00:04:00");
                  r.timecodeSegments = QList<TimecodeSegment>{run};
                  r.clockSegments = QList<ClockSegment>{{0, r.recordingDate}, {2, r.recordingDate.addSecs(-60)}};
                  r.showName = QStringLiteral("Hamlet, second cast");
              },
              numberedCues(5, 3)},
             {[](SidecarData& r) { r.notes.reset(); }, {labelledCue(8, QStringLiteral("Blackout \"go\"\n\tend é"))}}}},
        EncodingCase{"ACueWithoutItsOwnDate",
                     {{sameFields, numberedCues(1, 2)},
                      {sameFields,
                       [] {
                           CueEvent undated = cueAt(7, CueSource::eos, 3, 1);
                           undated.wallClockTime = QDateTime();
                           return QList<CueEvent>{undated};
                       }()},
                      {[](SidecarData& r) { r.clockSegments = QList<ClockSegment>{{5, r.recordingDate.addSecs(90)}}; },
                       numberedCues(4, 2)}},
                     false},
        EncodingCase{"TheWholeListAgainAfterAnEdit",
                     {{sameFields, numberedCues(1, 3)},
                      {[](SidecarData& r) { r.cues[1].endVideoTimestamp = 9; }, numberedCues(4, 1), true},
                      {sameFields, numberedCues(5, 2)}}},
        EncodingCase{"NoUsableRecordingDate",
                     {{[](SidecarData& r) { r.recordingDate = QDateTime(); }, numberedCues(1, 2)},
                      {sameFields, numberedCues(3, 2)}},
                     false},
        EncodingCase{"CuesHoldingEveryKindOfText",
                     {{sameFields, cuesWithEveryKindOfText()}, {sameFields, cuesWithEveryKindOfText()}}},
        EncodingCase{"NumbersAtTheirLimits",
                     {{sameFields, cuesWithNumbersAtTheirLimits()}, {sameFields, cuesWithNumbersAtTheirLimits()}}},
        EncodingCase{"ANumberTheFileCannotHold",
                     {{sameFields, numberedCues(1, 2)},
                      {sameFields,
                       [] {
                           CueEvent broken = cueAt(3, CueSource::eos, 3, 1);
                           broken.endVideoTimestamp = std::nan("");
                           return QList<CueEvent>{broken};
                       }()},
                      {sameFields, numberedCues(4, 1)}},
                     false}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// Writes one recovery file through the queue, each write waited for.
class RecoveryWrites {
public:
    explicit RecoveryWrites(QString path) : m_path(std::move(path)) {}

    Expected<void> whole(const SidecarData& record) { return wait([&](auto done) { m_writer.writeRecovery(record, m_path, done); }); }
    Expected<void> append(qsizetype kept, const QList<CueEvent>& added)
    {
        return wait([&](auto done) { m_writer.writeRecovery(takeRecord(), m_path, kept, added, done); });
    }

    // The take's final save, with this file as its recovery file.
    CueMetadataWriter::FinalOutcome finalize(CueMetadataWriter::FinalRequest request)
    {
        request.recoveryFile = m_path;
        std::optional<CueMetadataWriter::FinalOutcome> outcome;
        m_writer.finalize(std::move(request), [&](const CueMetadataWriter::FinalOutcome& done) { outcome = done; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
        return outcome.value_or(CueMetadataWriter::FinalOutcome{});
    }

private:
    Expected<void> wait(const std::function<void(std::function<void(const Expected<void>&)>)>& ask)
    {
        std::optional<Expected<void>> outcome;
        ask([&](const Expected<void>& written) { outcome = written; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
        return outcome.value_or(Expected<void>{});
    }

    QString m_path;
    CueMetadataWriter m_writer;
};

SidecarData withCues(const QList<CueEvent>& cues)
{
    SidecarData record = takeRecord();
    record.cues = cues;
    return record;
}

// A write that does not land (its file put in place fails, as when the disk
// fills or the process dies first) leaves the file of the write before it
// as it was; a torn one beside it from an earlier process does not count;
// and the next write still holds every cue.
TEST(RecoverySaveQueue, AWriteThatDoesNotLandLeavesTheLastOneWhole)
{
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/take.recovery.json");
    const QList<CueEvent> cues = numberedCues(1, 9);
    const QByteArray whole = *withCues(cues.mid(0, 3)).encodedJSON();
    const QString leftover = folder + QStringLiteral("/.tmp_take.recovery.json");
    ASSERT_TRUE(writeFileViaNamedTemp(leftover, whole.left(whole.size() / 2)));
    RecoveryWrites writes(recovery);
    ASSERT_TRUE(writes.whole(withCues(cues.mid(0, 3))));
    EXPECT_EQ(readAll(recovery).toStdString(), whole.toStdString());
    {
        const AtomicWriteFailureInjection failing(recovery);
        EXPECT_FALSE(writes.append(3, cues.mid(3, 4)));
    }
    EXPECT_EQ(readAll(recovery).toStdString(), whole.toStdString());
    // The write that did not land took its own temporary away; the torn one
    // of the earlier process is left.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QFileInfo(leftover).fileName(), QFileInfo(recovery).fileName()}));
    ASSERT_TRUE(writes.append(7, cues.mid(7)));
    EXPECT_EQ(readAll(recovery).toStdString(), withCues(cues).encodedJSON()->toStdString());
}

constexpr auto kKilledWriteFile = "CORVALLET_KILLED_RECOVERY_WRITE_FILE";
constexpr int kKilledFirstCues = 2000;
constexpr int kKilledAddedCues = 4000;
constexpr int kKilledWrites = 40;

// Run by AKillDuringAWriteLeavesTheLastOneWhole in a process of its own:
// recovery writes of a growing take, the process killed by its own hand as
// soon as a write has begun to fill the file it puts in place. It runs only
// when that test asks for it by name.
TEST(RecoveryKilledChild, DISABLED_WritesUntilKilledDuringAWrite)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kKilledWriteFile))
        << "runs only as the child of RecoverySaveQueue.AKillDuringAWriteLeavesTheLastOneWhole, which gives it the "
           "recovery file";
    const QString recovery = qEnvironmentVariable(kKilledWriteFile);
    const QByteArray folder = QFile::encodeName(QFileInfo(recovery).absolutePath());
    const QByteArray tempStem = ".tmp_" + QFile::encodeName(QFileInfo(recovery).fileName()) + '.';
    RecoveryWrites writes(recovery);
    ASSERT_TRUE(writes.whole(withCues(numberedCues(1, kKilledFirstCues))));
    // Any temporary of the recovery file's writes (each has a name of its
    // own) that has begun to fill.
    std::thread killer([folder, tempStem] {
        for (;;) {
            DIR* dir = ::opendir(folder.constData());
            for (const dirent* entry; dir && (entry = ::readdir(dir));) {
                struct stat info {};
                if (QByteArray(entry->d_name).startsWith(tempStem)
                    && ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && info.st_size > 0)
                    ::kill(::getpid(), SIGKILL);
            }
            if (dir)
                ::closedir(dir);
        }
    });
    killer.detach();
    qsizetype kept = kKilledFirstCues;
    for (int n = 0; n < kKilledWrites; ++n, kept += kKilledAddedCues)
        EXPECT_TRUE(writes.append(kept, numberedCues(int(kept) + 1, kKilledAddedCues)));
    ADD_FAILURE() << "not killed during any of " << kKilledWrites << " writes";
}

// A process killed while it writes the recovery file leaves the file of its
// last write that landed, whole: a prefix of the take that a relaunch reads,
// and writes again from.
TEST(RecoverySaveQueue, AKillDuringAWriteLeavesTheLastOneWhole)
{
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/take.recovery.json");
    QProcessEnvironment environment;
    const TestProgramRun child =
        rerunTestProgram(QStringLiteral("RecoveryKilledChild.DISABLED_WritesUntilKilledDuringAWrite"),
                         QString::fromLatin1(kKilledWriteFile), recovery, std::chrono::minutes(3));
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << child.output.toStdString();
    ASSERT_EQ(child.exitStatus, QProcess::CrashExit) << child.output.toStdString();

    const Expected<SidecarData> onDisk = SidecarData::decode(readAll(recovery));
    ASSERT_TRUE(onDisk) << onDisk.error().message.toStdString();
    const qsizetype held = onDisk->cues.size();
    EXPECT_GE(held, kKilledFirstCues);
    EXPECT_EQ((held - kKilledFirstCues) % kKilledAddedCues, 0) << held;
    for (qsizetype i = 0; i < held; ++i)
        ASSERT_EQ(onDisk->cues[i].cueNumber, double(i + 1)) << i;

    // The relaunch writes the take it recovered, and more after it.
    RecoveryWrites relaunched(recovery);
    ASSERT_TRUE(relaunched.whole(*onDisk));
    const QList<CueEvent> more = numberedCues(int(held) + 1, 3);
    ASSERT_TRUE(relaunched.append(held, more));
    const Expected<SidecarData> after = SidecarData::decode(readAll(recovery));
    ASSERT_TRUE(after);
    EXPECT_EQ(cueIds(after->cues), cueIds(onDisk->cues + more));
}

// ---- The final save at the take's stop ------------------------------------------

// A movie that cannot take an embedded item: the final save's last place is
// then the sidecar.
class NoEmbedStore : public EmbeddedCueMetadataStore {
public:
    Expected<void> write(const SidecarData&, const QString&) const override
    {
        return commandFailedError(QStringLiteral("MP4Box exited with code 1."));
    }
    Expected<SidecarData> read(const QString&) const override { return itemNotFoundError(); }
};

struct FinalSaveCase {
    const char* name;
    // The cues of the recovery file's writes before the stop: the first
    // written whole, the rest appended (none: no write).
    std::vector<int> writes;
    // The record at the stop, from the one the last write held.
    std::function<void(SidecarData&)> atStop;
    // The movie already holds a save with more cues than the take.
    bool earlierSaveHoldsMore = false;
};

void PrintTo(const FinalSaveCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class FinalSave : public ::testing::TestWithParam<FinalSaveCase> {};

// The movie's new save and each backup hold the bytes of the whole record
// encoded at once, however much of it the recovery file's writes had
// encoded; the recovery file goes only once the save is in the movie as
// written and is the one a reader takes; a movie whose reader would take an
// earlier save (with more cues) gets the record in its sidecar instead.
TEST_P(FinalSave, TheMovieAndTheBackupsHoldTheBytesOfTheWholeRecord)
{
    const FinalSaveCase& c = GetParam();
    const QString folder = makeTempDir();
    const QString movie = makeMovie(folder, QStringLiteral("Take.mp4"));
    ASSERT_FALSE(movie.isEmpty());
    const QString recovery = CueManager::recoveryURLForTake(movie);
    if (c.earlierSaveHoldsMore) {
        ASSERT_TRUE(AppendedCueMetadata().append(withCues(numberedCues(1, 700)), movie));
    }
    const QByteArray before = readAll(movie);

    RecoveryWrites writes(recovery);
    SidecarData record = takeRecord();
    for (size_t i = 0; i < c.writes.size(); ++i) {
        const QList<CueEvent> added = numberedCues(int(record.cues.size()) + 1, c.writes[i]);
        const qsizetype kept = record.cues.size();
        record.cues.append(added);
        ASSERT_TRUE(i == 0 ? writes.whole(record) : writes.append(kept, added));
    }
    c.atStop(record);
    const QByteArray whole = *record.encodedJSON();

    const QString root = makeTempDir();
    CueMetadataWriter::FinalRequest request;
    request.record = record;
    request.movie = movie;
    request.backupStore = CueBackupStore(root);
    request.embeddedStore = std::make_shared<NoEmbedStore>();
    const CueMetadataWriter::FinalOutcome outcome = writes.finalize(std::move(request));

    // The save went behind the movie as it was, byte for byte.
    const QByteArray after = readAll(movie);
    ASSERT_TRUE(after.startsWith(before));
    const QByteArray box = after.sliced(before.size());
    ASSERT_GE(box.size(), 24);
    EXPECT_EQ(box.sliced(24).toStdString(), whole.toStdString());
    if (c.earlierSaveHoldsMore) {
        EXPECT_EQ(outcome.kind, CueMetadataWriter::FinalOutcome::Kind::sidecar);
        EXPECT_EQ(readAll(outcome.sidecar).toStdString(), whole.toStdString());
    } else {
        EXPECT_EQ(outcome.kind, CueMetadataWriter::FinalOutcome::Kind::embedded);
        EXPECT_EQ(AppendedCueMetadata().latestVersion(movie)->value(), *SidecarData::decode(whole));
    }
    EXPECT_FALSE(QFile::exists(recovery));
    // The take's own backup in each folder.
    for (const QString& backups :
         {CueBackupStore::applicationFolder(movie, root), CueBackupStore::recordingFolder(movie)}) {
        SCOPED_TRACE(backups.toStdString());
        const QStringList own = QDir(backups).entryList(
            {QStringLiteral("Take__*__%1cues.json").arg(record.cues.size())}, QDir::Files);
        ASSERT_EQ(own.size(), 1);
        EXPECT_EQ(readAll(QDir(backups).filePath(own.first())).toStdString(), whole.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FinalSave,
    ::testing::Values(
        FinalSaveCase{"CuesAddedSinceTheLastWrite", {100, 200},
                      [](SidecarData& r) {
                          r.cues.append(cuesWithEveryKindOfText());
                          r.notes = QList<NoteEvent>{noteWith(QStringLiteral("after the last write \"cues\": ["), 4)};
                      }},
        FinalSaveCase{"TheCuesOfTheLastWrite", {100, 200},
                      [](SidecarData& r) { r.sessionNote = QStringLiteral("stopped"); }},
        FinalSaveCase{"ACueEditedSinceTheLastWrite", {100, 200},
                      [](SidecarData& r) {
                          r.cues[5].cueLabel = QStringLiteral("edited \"after\" the write");
                          r.cues.append(numberedCues(400, 3));
                      }},
        FinalSaveCase{"ACueRemovedSinceTheLastWrite", {100, 200}, [](SidecarData& r) { r.cues.removeAt(7); }},
        FinalSaveCase{"NoRecoveryWrite", {}, [](SidecarData& r) { r.cues = cuesWithNumbersAtTheirLimits(); }},
        FinalSaveCase{"AnEarlierSaveHoldsMoreCues", {100, 200}, [](SidecarData&) {}, true}),
    [](const ::testing::TestParamInfo<FinalSaveCase>& info) { return std::string(info.param.name); });

}  // namespace RecoverySaveQueueTest_cpp
