// Chat's inline Markdown on lines a stranger could send: openers that never
// close ("**x " repeated), brackets that never make a link, and a line of
// closed spans, from 2 KB to 128 KB. The time should grow with the length,
// not with its square.
#include "chat/ChatMarkdown.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvallet;

void runMarkdown(benchmark::State& state, const QString& unit)
{
    const QString line = unit.repeated(int(state.range(0)) / int(unit.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatMarkdown::inlineHtml(line));
    state.SetBytesProcessed(qint64(state.iterations()) * line.size());
}

void BM_ChatMarkdownOpeners(benchmark::State& state)
{
    runMarkdown(state, QStringLiteral("**x "));
}

void BM_ChatMarkdownBrackets(benchmark::State& state)
{
    runMarkdown(state, QStringLiteral("[a]("));
}

void BM_ChatMarkdownClosedSpans(benchmark::State& state)
{
    runMarkdown(state, QStringLiteral("**x** _y_ "));
}

BENCHMARK(BM_ChatMarkdownOpeners)->RangeMultiplier(4)->Range(2 << 10, 128 << 10);
BENCHMARK(BM_ChatMarkdownBrackets)->RangeMultiplier(4)->Range(2 << 10, 128 << 10);
BENCHMARK(BM_ChatMarkdownClosedSpans)->RangeMultiplier(4)->Range(2 << 10, 128 << 10);

}  // namespace

BENCHMARK_MAIN();
