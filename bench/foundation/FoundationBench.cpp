// Costs of the pieces every subsystem leans on: handing work to a serial
// queue, a round trip through sync(), and reading a cue-sized JSON document.
#include "foundation/Json.h"
#include "foundation/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>

#include <atomic>

using namespace corvallet;

// Times posting a closure, waiting for one to return a value, and parsing JSON, each as its own
// benchmark. Setup stays outside the timed loops, and results go to DoNotOptimize so the compiler
// can't discard the work.
static void SerialQueueAsync(benchmark::State& state)
{
    SerialQueue queue(QStringLiteral("com.corvallet.bench.async"));
    std::atomic<long> counter{0};
    for (auto _ : state)
        queue.async([&counter] { counter.fetch_add(1, std::memory_order_relaxed); });
    // Waits for closures still queued, which refer to counter, before it is read and goes out of
    // scope; after the loop, this wait is untimed.
    queue.sync([] {});
    benchmark::DoNotOptimize(counter.load());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SerialQueueAsync);

static void SerialQueueSyncRoundTrip(benchmark::State& state)
{
    SerialQueue queue(QStringLiteral("com.corvallet.bench.sync"));
    int value = 0;
    // Each result is copied into the next closure, so value ends equal to the iteration count.
    for (auto _ : state)
        value = queue.sync([value] { return value + 1; });
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SerialQueueSyncRoundTrip);

static QByteArray cueDocument(int cues)
{
    QJsonArray list;
    for (int i = 0; i < cues; ++i) {
        // Cue 4, for example, gets number 4.5 and time 5.0.
        list.append(QJsonObject{{"number", i + 0.5},
                                {"label", QStringLiteral("Cue %1").arg(i)},
                                {"time", i * 1.25},
                                {"timecode", "01:02:03:04"},
                                {"date", "2024-05-01T19:30:00Z"}});
    }
    return jsonCompact(QJsonObject{{"cues", list}});
}

static void JsonReaderCues(benchmark::State& state)
{
    const QByteArray bytes = cueDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto object = parseJsonObject(bytes);
        JsonReader reader(*object);
        // The sum only makes use of four converted fields and has no meaning as a quantity;
        // timecode is not read.
        auto cues = reader.array(u"cues", [](const JsonValueReader& value) {
            JsonReader cue = value.toObject();
            return cue.real(u"number") + cue.real(u"time") + cue.string(u"label").size()
                + cue.isoDate(u"date").toSecsSinceEpoch();
        });
        benchmark::DoNotOptimize(cues);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(JsonReaderCues)->Arg(100)->Arg(5000);

BENCHMARK_MAIN();
