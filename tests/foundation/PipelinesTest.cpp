/*
 * Pushes values through the pipeline stages and compares what comes out, and for timed stages also
 * when. A stage wraps the next sink and is itself a sink, so stages nest and each carries its own
 * state. Timed stages run on a ManualScheduler and so give exact times, while delivery to the main
 * thread needs a real thread and event loop. The later tests cover who ends pending work: a
 * subscription bag, a destroyed target or the debouncer itself.
 */
#include "foundation/Pipelines.h"
#include "foundation/Subscriptions.h"
#include "foundation/TrailingDebouncer.h"

#include "support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace PipelinesTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The setter emits even when the level is unchanged, and levelChanged carries no value, so an
// observer has to read it through the getter.
class Source : public QObject {
    Q_OBJECT
public:
    int level() const { return m_level; }
    void setLevel(int level)
    {
        m_level = level;
        emit levelChanged();
    }
    void send(int value) { emit value_(value); }

signals:
    void levelChanged();
    void value_(int value);

private:
    // The value an observer is given on subscribing, before any change.
    int m_level = 5;
};

// Feeds `inputs` at the given times (ms from start) into a stage and records
// what comes out and when.
struct Timed {
    int at;
    int value;
    bool operator==(const Timed&) const = default;
};

// Puts a recorder behind the stage, moves the clock to each input's time, sends the value, then
// runs on to `until` so that trailing output also appears. Inputs must be in ascending order of
// time, since each advance is the difference from now.
std::vector<Timed> runTimed(const std::function<pipeline::Sink<int>(Scheduler&, pipeline::Sink<int>)>& make,
                            const std::vector<Timed>& inputs, int until)
{
    // Declared before the sink, so the stage and whatever it has pending are destroyed while the
    // scheduler still exists.
    ManualScheduler scheduler;
    const auto start = scheduler.clock().now();
    std::vector<Timed> out;
    const auto now = [&] { return int((scheduler.clock().now() - start) / 1ms); };
    pipeline::Sink<int> sink = make(scheduler, [&](const int& v) { out.push_back({now(), v}); });
    for (const Timed& input : inputs) {
        // The clock moves first, so work due up to this moment comes out before the new value goes
        // in.
        scheduler.advance(std::chrono::milliseconds(input.at - now()));
        sink(input.value);
    }
    scheduler.advance(std::chrono::milliseconds(until - now()));
    return out;
}

}  // namespace

TEST(Pipelines, DropFirstAndRemoveDuplicates)
{
    struct Case {
        const char* name;
        std::function<pipeline::Sink<int>(pipeline::Sink<int>)> make;
        std::vector<int> in;
        std::vector<int> out;
    };
    // Only neighbours count as duplicates, so a 1 after a 2 passes again. In the combined case the
    // first 7 is dropped before the duplicate check sees it, so the second 7 still passes. The
    // custom equality compares tens: 15 matches 11 and 29 matches 21, but the last 11 differs.
    const std::vector<Case> cases{
        {"dropFirst", [](auto next) { return pipeline::dropFirst<int>(next); }, {1, 2, 3}, {2, 3}},
        {"dropFirstThree", [](auto next) { return pipeline::dropFirst<int>(next, 3); }, {1, 2, 3, 4, 5}, {4, 5}},
        {"removeDuplicates", [](auto next) { return pipeline::removeDuplicates<int>(next); },
         {1, 1, 2, 2, 2, 1, 3, 3}, {1, 2, 1, 3}},
        // "Changes only" over a signal that also fires on subscribe.
        {"dropFirstThenDuplicates",
         [](auto next) { return pipeline::dropFirst<int>(pipeline::removeDuplicates<int>(next)); },
         {7, 7, 8, 8, 7}, {7, 8, 7}},
        {"customEquality",
         [](auto next) { return pipeline::removeDuplicates<int>(next, [](int a, int b) { return a / 10 == b / 10; }); },
         {11, 15, 21, 29, 11}, {11, 21, 11}},
    };
    for (const Case& c : cases) {
        std::vector<int> out;
        // Built anew for each case, because a stage remembers how many values it dropped or which
        // came last.
        auto sink = c.make([&](const int& v) { out.push_back(v); });
        for (int v : c.in)
            sink(v);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(Pipelines, DebounceAndThrottleFollowTheManualClock)
{
    struct Case {
        const char* name;
        std::function<pipeline::Sink<int>(Scheduler&, pipeline::Sink<int>)> make;
        std::vector<Timed> in;
        int until;
        std::vector<Timed> out;
    };
    // Each value restarts the wait: values at 0, 100 and 200 give one output at 200 + 250 = 450.
    // In the second case the 1 comes out at 250, before the 2 arrives at 300.
    const auto debounce = [](Scheduler& s, pipeline::Sink<int> next) { return pipeline::debounce<int>(s, 250ms, next); };
    // The 1 passes at once and opens a 100 ms window; of 2 and 3 the later comes out at 100, which
    // opens the next window. The 4 from 150 therefore waits until 200, while the 5 at 500 finds no
    // window open and passes at once.
    const auto latest = [](Scheduler& s, pipeline::Sink<int> next) { return pipeline::throttle<int>(s, 100ms, true, next); };
    // Keeps the earliest value waiting in a window, so 2 comes out at 100 and not 3, and 4 at 200
    // and not 6.
    const auto first = [](Scheduler& s, pipeline::Sink<int> next) { return pipeline::throttle<int>(s, 100ms, false, next); };
    const std::vector<Case> cases{
        {"debounceLastOnce", debounce, {{0, 1}, {100, 2}, {200, 3}}, 1000, {{450, 3}}},
        {"debounceSeparateBursts", debounce, {{0, 1}, {300, 2}, {400, 3}}, 1000, {{250, 1}, {650, 3}}},
        {"throttleLatest", latest, {{0, 1}, {10, 2}, {20, 3}, {150, 4}, {500, 5}}, 1000,
         {{0, 1}, {100, 3}, {200, 4}, {500, 5}}},
        {"throttleFirst", first, {{0, 1}, {10, 2}, {20, 3}, {150, 4}, {160, 6}}, 1000,
         {{0, 1}, {100, 2}, {200, 4}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runTimed(c.make, c.in, c.until), c.out) << c.name;
}

TEST(Pipelines, CombineLatestWaitsForBothThenEmitsOnEither)
{
    std::vector<std::pair<int, QString>> out;
    // Both sinks feed one shared pair of latest values. The 1 is overwritten by 2 before any name
    // exists, so it never appears in a pair.
    auto [numbers, names] = pipeline::combineLatest<int, QString>(
        [&](const int& n, const QString& s) { out.emplace_back(n, s); });
    numbers(1);
    numbers(2);
    EXPECT_TRUE(out.empty());
    names(QStringLiteral("a"));
    numbers(3);
    names(QStringLiteral("b"));
    EXPECT_EQ(out, (std::vector<std::pair<int, QString>>{{2, "a"}, {3, "a"}, {3, "b"}}));
}

TEST(Pipelines, DeliverOnMainMovesValuesToTheMainThreadAndDropsForADeadContext)
{
    // Needs no lock: the worker only posts, and the vector is written and read on the main thread.
    std::vector<int> received;
    bool allOnMain = true;
    auto context = std::make_unique<QObject>();
    pipeline::Sink<int> onMain = pipeline::deliverOnMain<int>([&](const int& v) {
        allOnMain = allOnMain && isMainThread();
        received.push_back(v);
    });
    // Negates its value, so a delivery that slipped through would show as -9.
    pipeline::Sink<int> bound = pipeline::deliverOnMain<int>([&](const int& v) { received.push_back(-v); }, context.get());

    std::thread([&] {
        for (int i = 1; i <= 3; ++i)
            onMain(i);
        bound(9);
    }).join();
    EXPECT_TRUE(received.empty()) << "delivery happens on a later turn";
    // The context goes after the 9 was posted but before the event loop has run, so work already
    // queued must be dropped too.
    context.reset();
    ASSERT_TRUE(test::waitUntil([&] { return received.size() >= 3; }));
    // The wait ends at three values, and the 9 was posted last; this gives a stray delivery the
    // chance to show before the comparison.
    test::processEvents();
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnMain);
}

TEST(Pipelines, ObserveCurrentValueOrChangesOnly)
{
    Source source;
    std::vector<int> withCurrent;
    std::vector<int> changesOnly;
    Subscriptions subscriptions;
    subscriptions += pipeline::observe(&source, &Source::levelChanged, &Source::level, &source,
                                       [&](int v) { withCurrent.push_back(v); });
    subscriptions += pipeline::observe(&source, &Source::levelChanged, &Source::level, &source,
                                       [&](int v) { changesOnly.push_back(v); }, pipeline::Initial::ChangesOnly);
    source.setLevel(6);
    source.setLevel(7);
    EXPECT_EQ(withCurrent, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(changesOnly, (std::vector<int>{6, 7}));
}

TEST(Subscriptions, DisconnectOnClearAndDestructionEndingPendingWork)
{
    Source source;
    ManualScheduler scheduler;
    std::vector<int> direct;
    std::vector<int> debounced;
    // Held by pointer so that the bag can be destroyed midway while the source and the scheduler
    // live on.
    auto subscriptions = std::make_unique<Subscriptions>();
    subscriptions->add(QObject::connect(&source, &Source::value_, [&](int v) { direct.push_back(v); }));
    *subscriptions += QObject::connect(&source, &Source::value_,
                                       pipeline::debounce<int>(scheduler, 100ms, [&](const int& v) { debounced.push_back(v); }));
    EXPECT_EQ(subscriptions->size(), 2u);

    source.send(1);
    // Longer than the 100 ms debounce, so the 1 comes out of both connections before the 2 is
    // sent.
    scheduler.advance(200ms);
    source.send(2);  // its debounce is pending when the bag goes away
    subscriptions.reset();
    source.send(3);
    scheduler.advance(1s);
    EXPECT_EQ(direct, (std::vector<int>{1, 2}));
    EXPECT_EQ(debounced, (std::vector<int>{1})) << "pending debounce must end with its subscription";

    Subscriptions bag;
    int count = 0;
    bag += QObject::connect(&source, &Source::value_, [&] { ++count; });
    // Moving hands over the connection, so clearing the emptied bag must not cut it: the 4 is
    // counted. The 5 comes after the new owner was cleared and is not.
    Subscriptions moved = std::move(bag);
    bag.clear();
    source.send(4);
    moved.clear();
    source.send(5);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(moved.isEmpty());
}

TEST(TrailingDebouncer, RunsOnlyTheLastWorkOnceAfterQuiet)
{
    ManualScheduler scheduler;
    std::vector<int> ran;
    auto target = std::make_unique<QObject>();
    {
        TrailingDebouncer debouncer(250ms, scheduler);
        // Work is scheduled at 0, 200 and 400, each time before the previous 250 ms are over, so
        // each replaces the last. The loop ends at 600, and 50 ms more reach 400 + 250 = 650, when
        // the third runs.
        for (int i = 1; i <= 3; ++i) {
            debouncer.schedule([&, i] { ran.push_back(i); });
            scheduler.advance(200ms);
        }
        EXPECT_TRUE(ran.empty());
        EXPECT_TRUE(debouncer.isPending());
        scheduler.advance(50ms);
        EXPECT_EQ(ran, (std::vector<int>{3}));
        EXPECT_FALSE(debouncer.isPending());

        debouncer.schedule(target.get(), [&] { ran.push_back(4); });
        // The target goes while its work is waiting, and the second that follows passes the delay.
        target.reset();
        scheduler.advance(1s);
        EXPECT_EQ(ran, (std::vector<int>{3})) << "work for a destroyed target is skipped";

        // Still waiting when the block ends and the debouncer goes; the scheduler outlives it, so
        // the advance below would run any work left behind.
        debouncer.call([&] { ran.push_back(5); });
    }
    scheduler.advance(1s);
    EXPECT_EQ(ran, (std::vector<int>{3})) << "destroying the debouncer cancels its work";
}

}  // namespace PipelinesTest_cpp

#include "PipelinesTest.moc"
