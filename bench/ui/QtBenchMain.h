// The main of a bench of views: a widgets application on the offscreen
// platform (unless the caller chose one), then Google Benchmark's run.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace corvallet::bench {

inline int runQtBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace corvallet::bench
