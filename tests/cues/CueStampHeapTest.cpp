// A console cue stamped on its input's real-time thread and handed to the
// take's journal takes nothing from the heap there once warm: its event and
// answer come from the lane's blocks (back from wherever they were let go
// of), the journal's entry and lists fill room kept, and its queue is woken
// through an eventfd. Each take from the heap is a chance to wait for the
// heap's lock, held by a thread of normal scheduling that may be preempted.

#include "CueTestSupport.h"

#include "appstate/TakeTimestamp.h"
#include "cues/CueJournal.h"
#include "cues/LiveCueLane.h"
#include "foundation/MainThread.h"
#include "support/HeapTakeCount.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

namespace CueStampHeapTest_cpp {

using namespace corvallet;

TEST(CueStampHeap, ACueStampedIntoTheJournalTakesNothingFromTheHeapOnceWarm)
{
    {
        const std::uint64_t before = test::heapTakesOnThisThread();
        const QByteArray bytes(100, 'x');
        ASSERT_GT(test::heapTakesOnThisThread(), before) << "this program's malloc does not stand in for the C library's";
    }
    const QString folder = test::makeTempDir();
    CueJournal journal(mainThreadScheduler());
    SidecarData take;
    take.recordingDate = QDateTime::currentDateTimeUtc();
    journal.open(CueJournal::pathFor(folder + QStringLiteral("/.Take.tindamar-cues-recovery.json")), take);
    TakeTimestamp clock;
    LiveCueLane lane([] { return QDateTime::currentDateTimeUtc(); });
    lane.setClock(clock.reader());
    lane.setTimecode(QStringLiteral("01:00:00:00"));
    lane.setRecording(true);
    lane.setJournal(&journal);

    constexpr int rounds = 8;
    constexpr int perRound = 40;
    constexpr int warmRounds = 4;
    std::vector<CueIntake> intakes;
    for (int n = 1; n <= perRound; ++n) {
        LXCue cue;
        cue.page = 1;
        cue.cueNumber = n;
        cue.label = QStringLiteral("Scene %1").arg(n);
        intakes.push_back({.cue = cue, .source = CueSource::eos, .cueList = 1});
    }
    // One stamping thread for every round, as the input's reader is.
    std::vector<LiveCueLane::Stamped> stamped(perRound);
    std::vector<std::uint64_t> takesInRound(rounds, 0);
    std::binary_semaphore go(0), done(0);
    std::atomic<int> round{0};
    std::thread stamper([&] {
        for (int r = 0; r < rounds; ++r) {
            go.acquire();
            const std::uint64_t before = test::heapTakesOnThisThread();
            for (int i = 0; i < perRound; ++i)
                stamped[size_t(i)] = lane.take(intakes[size_t(i)], std::nullopt);
            takesInRound[size_t(r)] = test::heapTakesOnThisThread() - before;
            round.store(r + 1);
            done.release();
        }
    });
    for (int r = 0; r < rounds; ++r) {
        // Far enough apart that no cue repeats one of the round before.
        clock = 10.0 * (r + 1);
        go.release();
        done.acquire();
        // The main thread takes them in, as the take's list would, and lets
        // go of them once the journal has answered.
        for (const LiveCueLane::Stamped& each : stamped) {
            ASSERT_EQ(each.kind, LiveCueLane::Stamped::Kind::recorded);
            ASSERT_TRUE(each.ticket && each.answer);
            lane.takenIn(each);
            journal.takenIn(*each.ticket);
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(stamped.begin(), stamped.end(),
                               [](const LiveCueLane::Stamped& each) { return each.answer->outcome.has_value(); });
        })) << "round " << r + 1 << ": the journal did not answer";
        for (LiveCueLane::Stamped& each : stamped) {
            EXPECT_TRUE(*each.answer->outcome);
            each = {};
        }
    }
    stamper.join();
    std::uint64_t warm = 0;
    for (int r = warmRounds; r < rounds; ++r)
        warm += takesInRound[size_t(r)];
    EXPECT_EQ(warm, 0u) << "heap takes on the stamping thread over " << (rounds - warmRounds) * perRound
                        << " cues once warm (the first round took " << takesInRound[0] << ")";
}

}  // namespace CueStampHeapTest_cpp
