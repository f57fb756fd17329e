#include "CueTestSupport.h"

#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "support/SmallDisk.h"
#include "support/ThreadReadingASocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CueJournalTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Appends and waits for the journal's answer: the record is in the file.
bool appendAndWait(CueJournal& journal, const CueEvent& cue)
{
    std::optional<bool> answered;
    journal.appendCue(cue, [&](const Expected<void>& written) { answered = bool(written); });
    return waitUntil([&] { return answered.has_value(); }, std::chrono::seconds(30)) && *answered;
}

// What the next launch replays from a journal holding `bytes`.
CueJournal::Replay replayOf(const QByteArray& bytes)
{
    const QString path = makeTempDir() + QStringLiteral("/.Take.tindamar-cues-journal.jsonl");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "could not write " << path.toStdString();
    file.close();
    return CueJournal::replay(std::nullopt, path, QStringLiteral("Take.mp4"));
}

QList<double> cueTimes(const SidecarData& record)
{
    QList<double> times;
    for (const CueEvent& cue : record.cues)
        times.append(cue.videoTimestamp);
    return times;
}

// The voluntary context switches so far of each of this process's threads
// named `name`, by thread id: each is one wait the thread went into.
std::map<QByteArray, long> waitsOfThreadsNamed(const QByteArray& name)
{
    std::map<QByteArray, long> waits;
    for (const QByteArray& id : threadsNamed(name)) {
        QFile status(QStringLiteral("/proc/self/task/") + QString::fromUtf8(id) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                waits[id] = line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return waits;
}

struct ReplayCase {
    const char* name;
    // How many of the four cues the recovery file holds (-1: no recovery
    // file), and whether its write's mark reached the journal.
    int inRecovery;
    bool marked;
    // Bytes of a line cut short by the kill, after the last whole line.
    QByteArray tornTail;
};

class CueJournalReplay : public ::testing::TestWithParam<ReplayCase> {};

const ReplayCase replayCases[] = {
    {"noRecoveryFile", -1, false, {}},
    {"noRecoveryFileAndATornLine", -1, false, QByteArray(R"({"seq":5,"cues":[{"cueNum)")},
    {"recoveryFileHoldsTheFirstTwo", 2, true, {}},
    {"recoveryFileLandedBeforeItsMark", 2, false, {}},
    {"recoveryFileHoldsAll", 4, true, QByteArray(R"({"cove)")},
};

INSTANTIATE_TEST_SUITE_P(Cases, CueJournalReplay, ::testing::ValuesIn(replayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the next launch rebuilds holds every cue, note and show event the
// journal took, each once, and the recovery file's own edits win.
TEST_P(CueJournalReplay, TheNextLaunchGetsEveryRecordOnce)
{
    const ReplayCase& c = GetParam();
    const QString folder = makeTempDir();
    const QString path = CueJournal::pathFor(folder + QStringLiteral("/.Take.tindamar-cues-recovery.json"));
    EXPECT_EQ(path, folder + QStringLiteral("/.Take.tindamar-cues-journal.jsonl"));
    SidecarData take = takeRecord();
    ShowEvent start;
    start.id = QUuid::createUuid();
    start.title = QStringLiteral("Recording started");
    start.wallClock = take.recordingDate;
    take.showEvents = QList<ShowEvent>{start};

    QList<CueEvent> cues;
    for (int i = 1; i <= 4; ++i)
        cues.append(cueAt(i, CueSource::eos, i, 1));
    const NoteEvent note = noteWith(QStringLiteral("Late on the blackout"), 3);
    SidecarData recovery = take;
    {
        CueJournal journal(mainThreadScheduler());
        journal.open(path, take);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(appendAndWait(journal, cues[i])) << i;
            if (i + 1 == c.inRecovery && c.marked)
                journal.markCovered(journal.generation(), journal.lastEntry());
        }
        journal.appendNote(note);
        journal.close();
    }  // the journal's queue drains here
    if (c.inRecovery >= 0) {
        recovery.cues = cues.mid(0, c.inRecovery);
        // An edit the recovery file holds.
        if (!recovery.cues.isEmpty())
            recovery.cues[0].cueLabel = QStringLiteral("Edited");
    }
    if (!c.tornTail.isEmpty()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(c.tornTail);
    }

    const CueJournal::Replay replayed =
        CueJournal::replay(c.inRecovery >= 0 ? std::optional<SidecarData>(recovery) : std::nullopt, path,
                           QStringLiteral("Take.mp4"));
    ASSERT_TRUE(replayed.record);
    EXPECT_EQ(cueTimes(*replayed.record), (QList<double>{1, 2, 3, 4}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(replayed.record->cues[i].id, cues[i].id) << i;
        EXPECT_EQ(replayed.record->cues[i].eosCueList, std::optional<int>(1)) << i;
    }
    EXPECT_EQ(replayed.record->cues[0].cueLabel,
              c.inRecovery > 0 ? QStringLiteral("Edited") : cues[0].cueLabel);
    ASSERT_TRUE(replayed.record->notes);
    ASSERT_EQ(replayed.record->notes->size(), 1);
    EXPECT_EQ(replayed.record->notes->first().id, note.id);
    EXPECT_EQ(replayed.record->notes->first().text, note.text);
    ASSERT_TRUE(replayed.record->showEvents);
    ASSERT_EQ(replayed.record->showEvents->size(), 1);
    EXPECT_EQ(replayed.record->showEvents->first().id, start.id);
    EXPECT_EQ(replayed.record->showName, take.showName);
    // Without a recovery file everything came from the journal; with one,
    // only what it did not hold yet.
    EXPECT_EQ(replayed.added, c.inRecovery < 0 ? 4 + 1 + 1 : 4 - c.inRecovery + 1);
}

TEST(CueJournal, NoJournalLeavesTheRecoveryFileAsItIs)
{
    const QString folder = makeTempDir();
    SidecarData recovery = takeRecord();
    recovery.cues = {cueAt(1)};
    const CueJournal::Replay none = CueJournal::replay(std::nullopt, folder + QStringLiteral("/none.jsonl"), {});
    EXPECT_FALSE(none.record);
    const CueJournal::Replay kept = CueJournal::replay(recovery, folder + QStringLiteral("/none.jsonl"), {});
    ASSERT_TRUE(kept.record);
    EXPECT_EQ(*kept.record, recovery);
    EXPECT_EQ(kept.added, 0);
}

// A journal that cannot be opened says so for every cue it is asked to take.
TEST(CueJournal, AFolderThatRefusesTheJournalFailsEachAppend)
{
    CueJournal journal(mainThreadScheduler());
    journal.open(makeTempDir() + QStringLiteral("/missing/.Take.tindamar-cues-journal.jsonl"), takeRecord());
    std::optional<Expected<void>> answer;
    journal.appendCue(cueAt(1), [&](const Expected<void>& written) { answer = written; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
    ASSERT_FALSE(*answer);
    EXPECT_TRUE(answer->error().message.contains(QStringLiteral("could not be opened")))
        << answer->error().message.toStdString();
}

// The cue's RECORDED line and its signal come once the take's journal holds
// it; the next launch finds it there before any recovery write.
TEST(CueJournal, ACueIsInTheJournalWhenItIsCalledRecorded)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/.Take.tindamar-cues-recovery.json");
    manager.beginTake(takeRecord(), recovery);
    QSignalSpy recorded(&manager, &CueManager::cueRecorded);
    manager.addCue({.cue = lxCue(1, 7, QStringLiteral("Storm")), .timecode = QStringLiteral("01:00:00:00"),
                    .source = CueSource::eos, .videoTime = 4.5, .cueList = 1});
    ASSERT_EQ(manager.cues().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return recorded.count() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(recorded.first().first().toUuid(), manager.cues().first().id);
    EXPECT_EQ(loggedLines(QStringLiteral("cue"), QStringLiteral("RECORDED #1: Page 1 Cue 7")).size(), 1);
    EXPECT_FALSE(QFile::exists(recovery));

    const CueJournal::Replay replayed = CueJournal::replay(std::nullopt, CueJournal::pathFor(recovery), {});
    ASSERT_TRUE(replayed.record);
    ASSERT_EQ(replayed.record->cues.size(), 1);
    EXPECT_EQ(replayed.record->cues.first().id, manager.cues().first().id);
    EXPECT_EQ(replayed.record->cues.first().cueLabel, QStringLiteral("Storm"));
    EXPECT_DOUBLE_EQ(replayed.record->cues.first().videoTimestamp, 4.5);
}

// A cue a reader hands over with the queue's wake owed (it wakes the queue
// once after its batch) is written once the wake is paid: by the reader
// after its batch, or, should that never come (its input stopped), by the
// main thread as it takes the cue in.
struct OwedWakeCase {
    const char* name;
    bool paidByReader;
};

class CueJournalOwedWake : public ::testing::TestWithParam<OwedWakeCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, CueJournalOwedWake,
                         ::testing::Values(OwedWakeCase{"paidByTheReader", true},
                                           OwedWakeCase{"paidAsTheMainThreadTakesItIn", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CueJournalOwedWake, TheCueIsWrittenOnceTheWakeIsPaid)
{
    struct Heard final : CueJournal::WriteListener {
        std::optional<bool> outcome;
        void written(const Expected<void>& written) override { outcome = bool(written); }
    };
    const QString path = CueJournal::pathFor(makeTempDir() + QStringLiteral("/.Take.tindamar-cues-recovery.json"));
    const CueEvent cue = cueAt(1, CueSource::eos, 7, 1);
    CueJournal journal(mainThreadScheduler());
    journal.open(path, takeRecord());
    const auto heard = std::make_shared<Heard>();
    std::optional<CueJournal::Ticket> ticket;
    std::thread reader([&] {
        ticket = journal.appendCueAhead(std::make_shared<const CueEvent>(cue), heard, true);
        if (GetParam().paidByReader)
            journal.wakeIfOwed();
    });
    reader.join();
    ASSERT_TRUE(ticket);
    if (!GetParam().paidByReader)
        journal.takenIn(*ticket);
    ASSERT_TRUE(waitUntil([&] { return heard->outcome.has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(*heard->outcome);
    const CueJournal::Replay replayed = CueJournal::replay(std::nullopt, path, {});
    ASSERT_TRUE(replayed.record);
    ASSERT_EQ(replayed.record->cues.size(), 1);
    EXPECT_EQ(replayed.record->cues.first().id, cue.id);
}

// A journal whose folder stops taking writes is said within the stall limit
// of the first cue waiting, and the cue's RECORDED line follows once the
// write lands. (The journal here is a pipe no one reads yet: its opening
// waits as a hung folder's would.)
TEST(CueJournal, AJournalThatTakesNoWriteIsSaidAtOnce)
{
    ManualScheduler scheduler;
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/.Take.tindamar-cues-recovery.json");
    const QByteArray journal = QFile::encodeName(CueJournal::pathFor(recovery));
    ASSERT_EQ(::mkfifo(journal.constData(), 0600), 0);
    int reader = -1;
    const auto openReader = [&] {
        if (reader < 0)
            reader = ::open(journal.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    };
    {
        CueManager manager(scheduler);
        // However the test ends, the journal's queue is let go before the
        // manager waits for it.
        const std::unique_ptr<void, std::function<void(void*)>> unblock(&reader, [&](void*) { openReader(); });
        manager.beginTake(takeRecord(), recovery);
        QSignalSpy recorded(&manager, &CueManager::cueRecorded);
        manager.addCue({.cue = lxCue(1, 3), .source = CueSource::eos, .videoTime = 2, .cueList = 1});
        processEvents(50);
        EXPECT_TRUE(loggedLines(QStringLiteral("cue"), QStringLiteral("has taken no write")).isEmpty());
        QSignalSpy health(&manager, &CueManager::cueJournalHealthChanged);
        EXPECT_FALSE(manager.cueJournalHealth().troubled());
        scheduler.advance(CueJournal::kStallLimit);
        const QStringList said = loggedLines(QStringLiteral("cue"), QStringLiteral("has taken no write"));
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said.first().contains(QStringLiteral("1 cue(s)"))) << said.first().toStdString();
        EXPECT_EQ(recorded.count(), 0);
        EXPECT_TRUE(loggedLines(QStringLiteral("cue"), QStringLiteral("RECORDED #1")).isEmpty());
        // Said to the banner and Show Ready as well.
        EXPECT_EQ(health.count(), 1);
        EXPECT_TRUE(manager.cueJournalHealth().stalled);
        EXPECT_EQ(manager.cueJournalHealth().waiting, 1);
        manager.addCue({.cue = lxCue(1, 4), .source = CueSource::eos, .videoTime = 3, .cueList = 1});
        EXPECT_EQ(manager.cueJournalHealth().waiting, 2);

        openReader();
        ASSERT_GE(reader, 0);
        ASSERT_TRUE(waitUntil([&] { return recorded.count() == 2; }, std::chrono::seconds(30)));
        EXPECT_EQ(loggedLines(QStringLiteral("cue"), QStringLiteral("RECORDED #1: Page 1 Cue 3")).size(), 1);
        EXPECT_FALSE(manager.cueJournalHealth().troubled());
        EXPECT_EQ(loggedLines(QStringLiteral("cue"), QStringLiteral("takes writes again")).size(), 1);
        manager.stopRecoveryAutosave();
    }  // the journal's last writes land while the pipe is still read
    if (reader >= 0)
        ::close(reader);
}

// Records further apart than half the journal's linger each wake its queue
// once, and nothing more: no look is timed after each, to go off beside the
// next one's arrival (a timer on the processor that a cue input's reader is
// being woken on). A burst is still written as it comes, and a lone record
// after it, and every record is in the file.
TEST(CueJournal, RecordsFarApartWakeItsQueueOnceEach)
{
    const QString path = CueJournal::pathFor(makeTempDir() + QStringLiteral("/.Take.tindamar-cues-recovery.json"));
    CueJournal journal(mainThreadScheduler());
    journal.open(path, takeRecord());
    int number = 0;
    const auto nextCue = [&number] {
        ++number;
        return cueAt(number, CueSource::eos, number, 1);
    };
    ASSERT_TRUE(appendAndWait(journal, nextCue()));
    // The journal's queue thread, and any other journal's still about,
    // which wait on without waking.
    const QByteArray queueThread = threadName(QStringLiteral("com.corvallet.cue-journal"));
    const std::map<QByteArray, long> before = waitsOfThreadsNamed(queueThread);
    ASSERT_FALSE(before.empty());
    constexpr int apart = 20;
    for (int i = 0; i < apart; ++i) {
        // Five times the linger apart at least (a loaded machine only
        // spreads them further).
        std::this_thread::sleep_for(5 * CueJournal::kLinger);
        ASSERT_TRUE(appendAndWait(journal, nextCue()));
    }
    const std::map<QByteArray, long> after = waitsOfThreadsNamed(queueThread);
    long waits = 0;
    for (const auto& [thread, count] : after)
        if (const auto it = before.find(thread); it != before.end())
            waits += count - it->second;
    // At most one wait per record; a look timed after each would make it
    // two. (A record can find the queue not yet back in its wait, when its
    // thread was put off after the last answer, and cost no wait at all, so
    // fewer waits say nothing against it; some there must be, or the count
    // read another thread.)
    EXPECT_GT(waits, 0);
    EXPECT_LT(waits, apart + apart / 2);

    std::vector<bool> answered;
    constexpr int burst = 200;
    for (int i = 0; i < burst; ++i) {
        const size_t at = answered.size();
        answered.push_back(false);
        journal.appendCue(nextCue(),
                          [&answered, at](const Expected<void>& written) { answered[at] = bool(written); });
    }
    ASSERT_TRUE(waitUntil([&] { return std::all_of(answered.begin(), answered.end(), [](bool each) { return each; }); },
                          std::chrono::seconds(30)));
    std::this_thread::sleep_for(5 * CueJournal::kLinger);
    ASSERT_TRUE(appendAndWait(journal, nextCue()));
    journal.close();

    const CueJournal::Replay replayed = CueJournal::replay(std::nullopt, path, {});
    ASSERT_TRUE(replayed.record);
    ASSERT_EQ(replayed.record->cues.size(), number);
    for (int i = 0; i < number; ++i)
        EXPECT_DOUBLE_EQ(replayed.record->cues.at(i).cueNumber, double(i + 1));
}

// A burst of records asked for while the journal's file takes nothing is
// written in one go once it does, and the main thread gets every answer of
// the burst in one call: a flood of cues costs it one turn per burst, not
// one per cue. (The journal is a pipe read slowly, so it holds only part of
// the burst at a time.)
TEST(CueJournal, ABurstIsAnsweredInOneTurnOnceWritten)
{
    const QString folder = makeTempDir();
    const QString path = CueJournal::pathFor(folder + QStringLiteral("/.Take.tindamar-cues-recovery.json"));
    const QByteArray pipe = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    std::atomic<bool> start{false};
    QByteArray written;
    std::thread reader([&] {
        while (!start)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int fd = ::open(pipe.constData(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            written.append(buffer, qsizetype(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd >= 0)
            ::close(fd);
    });
    constexpr int burst = 40;
    QList<CueEvent> cues;
    std::vector<int> answered;
    std::optional<int> answeredByNextTurn;
    {
        CueJournal journal(mainThreadScheduler());
        journal.open(path, takeRecord());
        for (int i = 1; i <= burst; ++i) {
            CueEvent cue = cueAt(i, CueSource::eos, i, 1);
            // Far more than the pipe holds, all told.
            cue.cueLabel = QString(4000, QLatin1Char('x'));
            cues.append(cue);
            journal.appendCue(cue, [&, i](const Expected<void>& outcome) {
                EXPECT_TRUE(outcome) << outcome.error().message.toStdString();
                answered.push_back(i);
                if (answered.size() == 1)
                    runOnMain([&] { answeredByNextTurn = int(answered.size()); });
            });
        }
        start = true;
        EXPECT_TRUE(waitUntil([&] { return answeredByNextTurn.has_value(); }, std::chrono::seconds(30)));
        journal.close();
    }  // lets the journal's queue finish while the pipe is still read
    reader.join();
    EXPECT_EQ(answeredByNextTurn, burst);
    std::vector<int> inOrder(burst);
    std::iota(inOrder.begin(), inOrder.end(), 1);
    EXPECT_EQ(answered, inOrder);
    const CueJournal::Replay replayed = replayOf(written);
    ASSERT_TRUE(replayed.record);
    ASSERT_EQ(replayed.record->cues.size(), burst);
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(replayed.record->cues.at(i).id, cues.at(i).id);
}

// Answers held back for a bound (the main thread hears of a burst's writes
// once) all come, in order, also when the take ends before the bound: what
// the take's close found held goes to the main thread with the close.
TEST(CueJournal, AnswersHeldForTheirBoundAllComeWhenTheTakeEndsFirst)
{
    const QString path = CueJournal::pathFor(makeTempDir() + QStringLiteral("/.Take.tindamar-cues-recovery.json"));
    constexpr int burst = 50;
    QList<CueEvent> cues;
    std::vector<int> answered;
    {
        CueJournal journal(mainThreadScheduler());
        // Far longer than the test runs: only the close lets them go.
        journal.setAnswersWithin(std::chrono::hours(1));
        journal.open(path, takeRecord());
        for (int i = 1; i <= burst; ++i) {
            cues.append(cueAt(i, CueSource::eos, i, 1));
            journal.appendCue(cues.back(), [&, i](const Expected<void>& outcome) {
                EXPECT_TRUE(outcome) << outcome.error().message.toStdString();
                answered.push_back(i);
            });
        }
        journal.close();
        EXPECT_TRUE(waitUntil([&] { return int(answered.size()) == burst; }, std::chrono::seconds(30)))
            << answered.size();
    }
    std::vector<int> inOrder(burst);
    std::iota(inOrder.begin(), inOrder.end(), 1);
    EXPECT_EQ(answered, inOrder);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const CueJournal::Replay replayed = replayOf(file.readAll());
    ASSERT_TRUE(replayed.record);
    ASSERT_EQ(replayed.record->cues.size(), burst);
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(replayed.record->cues.at(i).id, cues.at(i).id);
}

// A journal whose writes fail (its folder cannot take the file) says how
// many records it could not write, and why, until the next take's journal.
TEST(CueJournal, AJournalWhoseWritesFailSaysHowManyAndWhy)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString recovery = makeTempDir() + QStringLiteral("/gone/.Take.tindamar-cues-recovery.json");
    manager.beginTake(takeRecord(), recovery);
    QSignalSpy recorded(&manager, &CueManager::cueRecorded);
    manager.addCue({.cue = lxCue(1, 3), .source = CueSource::eos, .videoTime = 2, .cueList = 1});
    manager.addCue({.cue = lxCue(1, 4), .source = CueSource::eos, .videoTime = 3, .cueList = 1});
    ASSERT_TRUE(waitUntil([&] { return manager.cueJournalHealth().failed == 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(manager.cueJournalHealth().troubled());
    EXPECT_TRUE(manager.cueJournalHealth().lastFailure.contains(CueJournal::pathFor(recovery)))
        << manager.cueJournalHealth().lastFailure.toStdString();
    EXPECT_EQ(recorded.count(), 0);
    manager.stopRecoveryAutosave();
}

// A journal line cut short by the disk (a real short write: the file system
// fills in the middle of the line) hides none of the records written after
// it: the record whose write was answered is replayed, each once.
TEST(CueJournal, ARecordWrittenAfterAShortWriteIsReplayed)
{
    CORVALLET_RUN_ON_SMALL_DISK(64);
    const QString folder = smallDiskFolder();
    const QString path = CueJournal::pathFor(folder + QStringLiteral("/.Take.tindamar-cues-recovery.json"));
    QList<CueEvent> cues;
    for (int i = 1; i <= 3; ++i)
        cues.append(cueAt(i, CueSource::eos, i, 1));
    // Longer than the page the journal's file has room in: the disk takes
    // only part of it.
    cues[1].cueLabel = QString(6000, QLatin1Char('x'));
    QList<bool> answers;
    qint64 beforeShort = 0;
    qint64 afterShort = 0;
    {
        CueJournal journal(mainThreadScheduler());
        journal.open(path, takeRecord());
        ASSERT_TRUE(appendAndWait(journal, cues[0]));
        answers.append(true);
        beforeShort = QFileInfo(path).size();
        const QString filler = fillDisk(folder);
        ASSERT_FALSE(filler.isEmpty());
        answers.append(appendAndWait(journal, cues[1]));
        afterShort = QFileInfo(path).size();
        ASSERT_TRUE(QFile::remove(filler));
        answers.append(appendAndWait(journal, cues[2]));
        journal.close();
    }
    EXPECT_EQ(answers, (QList<bool>{true, false, true}));
    // The write was short: part of the line is in the file.
    EXPECT_GT(afterShort, beforeShort);
    EXPECT_LT(afterShort - beforeShort, 6000);

    const CueJournal::Replay replayed = CueJournal::replay(std::nullopt, path, QStringLiteral("Take.mp4"));
    ASSERT_TRUE(replayed.record);
    ASSERT_EQ(replayed.record->cues.size(), 2) << readAll(path).toStdString();
    EXPECT_EQ(replayed.record->cues.at(0).id, cues[0].id);
    EXPECT_EQ(replayed.record->cues.at(1).id, cues[2].id);
}

// The journal a short write left before its records were kept apart: the
// record appended to the torn line, its write answered, is replayed.
TEST(CueJournal, TheRecordBehindATornLineIsReplayed)
{
    const QString repro = QStringLiteral(CORVALLET_SOURCE_DIR "/tests/fixtures/cue-journal/short-write-then-append.jsonl");
    const QByteArray bytes = readAll(repro);
    ASSERT_FALSE(bytes.isEmpty()) << repro.toStdString();
    const CueJournal::Replay replayed = replayOf(bytes);
    ASSERT_TRUE(replayed.record);
    QList<double> numbers;
    for (const CueEvent& cue : replayed.record->cues)
        numbers.append(cue.cueNumber);
    EXPECT_EQ(numbers, (QList<double>{1, 3}));
}

// A journal whose first line a short write cut, then three cues each
// answered as written: the next launch gets all three back, with a
// recovery file and without one, and the journal is known to be damaged.
TEST(CueJournal, AFirstLineCutShortHidesNoRecord)
{
    const QString repro = QStringLiteral(CORVALLET_SOURCE_DIR "/tests/fixtures/cue-journal/header-cut-then-3-cues.jsonl");
    const QByteArray bytes = readAll(repro);
    ASSERT_FALSE(bytes.isEmpty()) << repro.toStdString();
    const QString path = makeTempDir() + QStringLiteral("/.Take.tindamar-cues-journal.jsonl");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    for (const bool withRecovery : {false, true}) {
        SCOPED_TRACE(withRecovery ? "with a recovery file" : "without a recovery file");
        const CueJournal::Replay replayed =
            CueJournal::replay(withRecovery ? std::optional<SidecarData>(takeRecord()) : std::nullopt, path,
                               QStringLiteral("Take.mp4"));
        ASSERT_TRUE(replayed.record);
        QStringList labels;
        for (const CueEvent& cue : replayed.record->cues)
            labels.append(cue.cueLabel);
        EXPECT_EQ(labels, (QStringList{"LX 1", "LX 2", "LX 3"}));
        EXPECT_EQ(replayed.added, 3);
        EXPECT_FALSE(replayed.fullyRead);
        // What is written from it is read again as it is.
        const Expected<QByteArray> saved = replayed.record->encodedJSON();
        ASSERT_TRUE(saved) << saved.error().message.toStdString();
        const Expected<SidecarData> reread = SidecarData::decode(*saved);
        ASSERT_TRUE(reread);
        EXPECT_EQ(*reread, *replayed.record);
        if (withRecovery) {
            EXPECT_EQ(replayed.record->showName, takeRecord().showName);
        }
    }
}

// A first line the disk took only part of is written again before the
// next record; while it cannot be, no record is answered as written, and
// every record that was answered so is replayed, in the take's own record.
TEST(CueJournal, NoRecordIsWrittenBehindAFirstLineCutShort)
{
    CORVALLET_RUN_ON_SMALL_DISK(64);
    const QString folder = smallDiskFolder();
    const QString path = CueJournal::pathFor(folder + QStringLiteral("/.Take.tindamar-cues-recovery.json"));
    // Two pages the disk gives back one at a time; the first line is
    // longer than one.
    const auto spare = [&](int n) {
        const QString name = folder + QStringLiteral("/spare-%1").arg(n);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(100, 's')) == 100);
        return name;
    };
    const QString spares[2] = {spare(1), spare(2)};
    SidecarData take = takeRecord();
    take.sessionNote = QString(6000, QLatin1Char('n'));
    QList<CueEvent> cues;
    for (int i = 1; i <= 3; ++i)
        cues.append(cueAt(i, CueSource::eos, i, 1));
    QList<bool> answers;
    {
        CueJournal journal(mainThreadScheduler());
        const QString filler = fillDisk(folder);
        ASSERT_FALSE(filler.isEmpty());
        ASSERT_TRUE(QFile::remove(spares[0]));
        journal.open(path, take);
        // The first line is cut where the page ends; the record asked for
        // next finds the disk full.
        answers.append(appendAndWait(journal, cues[0]));
        const qint64 cut = QFileInfo(path).size();
        EXPECT_GT(cut, 0);
        EXPECT_LT(cut, 6000);
        // Room for a record, not for the first line.
        ASSERT_TRUE(QFile::remove(spares[1]));
        answers.append(appendAndWait(journal, cues[1]));
        ASSERT_TRUE(QFile::remove(filler));
        answers.append(appendAndWait(journal, cues[2]));
        EXPECT_EQ(journal.health().failed, 2);
        journal.close();
    }
    EXPECT_EQ(answers, (QList<bool>{false, false, true}));
    const CueJournal::Replay replayed = CueJournal::replay(std::nullopt, path, QStringLiteral("Take.mp4"));
    ASSERT_TRUE(replayed.record) << readAll(path).left(200).toStdString();
    ASSERT_EQ(replayed.record->cues.size(), 1);
    EXPECT_EQ(replayed.record->cues.first().id, cues[2].id);
    EXPECT_EQ(replayed.record->sessionNote, take.sessionNote);
    EXPECT_EQ(replayed.record->showName, take.showName);
}

struct NumberCase {
    const char* name;
    // The journal's lines after its header; the recovery file holds cue 1.
    QByteArray lines;
    QList<double> replayed;
    friend void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }
};

class CueJournalNumbers : public ::testing::TestWithParam<NumberCase> {};

QByteArray cueLine(double number, const char* seq)
{
    CueEvent cue = cueAt(number, CueSource::eos, number, 1);
    cue.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(int(number), 12, 10, QLatin1Char('0')));
    SidecarData shell = takeRecord();
    shell.cues = {cue};
    const QJsonValue list = shell.toJson().value(QStringLiteral("cues"));
    return QByteArray(R"({"cues":)") + QJsonDocument(list.toArray()).toJson(QJsonDocument::Compact)
        + R"(,"seq":)" + seq + "}\n";
}

// Numbers past what a journal counts (damage) are read as damage: a mark
// past the 64-bit range covers nothing, and a record whose place is past it
// is still replayed.
const NumberCase numberCases[] = {
    {"coveredPastTheRange", cueLine(1, "1") + cueLine(2, "2") + R"({"covered":1e300})" "\n", {1, 2}},
    {"coveredNegative", cueLine(1, "1") + cueLine(2, "2") + R"({"covered":-1e300})" "\n", {1, 2}},
    {"coveredAFraction", cueLine(1, "1") + cueLine(2, "2") + R"({"covered":1.5})" "\n", {1, 2}},
    {"seqPastTheRange", cueLine(1, "1") + R"({"covered":1})" "\n" + cueLine(2, "1e300"), {1, 2}},
    {"seqJustPastTheRange", cueLine(1, "1") + R"({"covered":1})" "\n" + cueLine(2, "9223372036854775808"), {1, 2}},
    {"seqNegative", cueLine(1, "1") + R"({"covered":1})" "\n" + cueLine(2, "-1e300"), {1, 2}},
    {"aWholeMark", cueLine(1, "1") + cueLine(2, "2") + R"({"covered":1})" "\n", {1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CueJournalNumbers, ::testing::ValuesIn(numberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CueJournalNumbers, ADamagedNumberHidesNoRecord)
{
    const NumberCase& c = GetParam();
    const QString path = makeTempDir() + QStringLiteral("/.Take.tindamar-cues-journal.jsonl");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("journal"), 1}, {QStringLiteral("take"), takeRecord().toJson()}})
                   .toJson(QJsonDocument::Compact)
               + '\n' + c.lines);
    file.close();
    SidecarData recovery = takeRecord();
    recovery.cues = {cueAt(1, CueSource::eos, 1, 1)};
    recovery.cues[0].id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    const CueJournal::Replay replayed = CueJournal::replay(recovery, path, QStringLiteral("Take.mp4"));
    ASSERT_TRUE(replayed.record);
    QList<double> numbers;
    for (const CueEvent& cue : replayed.record->cues)
        numbers.append(cue.cueNumber);
    EXPECT_EQ(numbers, c.replayed);
}

// While changes keep coming less than the flush's delay apart, the recovery
// file is still written within the bound from the first of them.
TEST(CueJournal, AStreamOfChangesNeverHoldsTheRecoveryWritePastTheBound)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    const QString folder = makeTempDir();
    const QString recovery = folder + QStringLiteral("/.Take.tindamar-cues-recovery.json");
    manager.beginTake(takeRecord(), recovery);
    ASSERT_TRUE(settleRecoverySaves(manager));
    QFile::remove(recovery);
    const auto step = std::chrono::milliseconds(300);
    std::chrono::nanoseconds waited{0};
    for (int i = 1; waited < CueManager::kRecoveryFlushBound; ++i) {
        manager.addCue({.cue = lxCue(1, i), .source = CueSource::eos, .videoTime = 0.3 * i, .cueList = 1});
        scheduler.advance(step);
        waited += step;
    }
    ASSERT_TRUE(settleRecoverySaves(manager));
    const Expected<SidecarData> written = SidecarData::decode(readAll(recovery));
    ASSERT_TRUE(written);
    EXPECT_GE(written->cues.size(), 6);
}

}  // namespace

// Two takes' journals let go one after the other: each lane's queue ends
// once its file is closed, whichever ends first.
TEST(CueJournal, TwoJournalsLetGoInARowBothEnd)
{
    // The main thread would wait for a queue that never ends: said, not hung.
    std::atomic<bool> over{false};
    std::thread([&over] {
        for (int i = 0; i < 600 && !over.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!over.load()) {
            std::fprintf(stderr, "the main thread still waits for a journal's queue after 60 s\n");
            std::_Exit(1);
        }
    }).detach();
    const QString folder = makeTempDir();
    const QString queueName = QStringLiteral("let.cue-journal");
    const std::size_t before = threadIdsNamed(queueName).size();
    {
        CueJournal journal(mainThreadScheduler());
        journal.open(folder + QStringLiteral("/.A.tindamar-cues-journal.jsonl"), takeRecord());
        journal.close();
        journal.open(folder + QStringLiteral("/.B.tindamar-cues-journal.jsonl"), takeRecord());
        journal.close();
        EXPECT_TRUE(waitUntil([&] { return threadIdsNamed(queueName).size() <= before; }, std::chrono::seconds(30)));
    }
    over = true;
}

}  // namespace CueJournalTest_cpp
