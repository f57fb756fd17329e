/*
 * Runs Google Benchmark inside a Qt application and a prepared environment. Options stored during
 * static initialisation are read when runBenchmarks starts, which sets the environment first
 * because the application reads it while being constructed. The application lives only inside run,
 * so it is gone before the isolated home is removed.
 */
#include "BenchMain.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>

namespace corvallet::bench {

namespace {

MainOptions& options()
{
    // Built on first call, so static initialisers in other files can store options whatever their
    // order.
    static MainOptions shared;
    return shared;
}

// Qt keeps the reference to argc, so the caller's variable must outlive the application.
std::unique_ptr<QCoreApplication> makeApplication(Application kind, int& argc, char** argv)
{
    switch (kind) {
    case Application::core:
        return std::make_unique<QCoreApplication>(argc, argv);
    case Application::gui:
        return std::make_unique<QGuiApplication>(argc, argv);
    case Application::widgets:
        return std::make_unique<QApplication>(argc, argv);
    }
    return nullptr;
}

int run(int argc, char** argv, Application kind)
{
    const MainOptions& given = options();
    std::unique_ptr<QCoreApplication> application = makeApplication(kind, argc, argv);
    if (given.runElsewhere) {
        if (const std::optional<int> exitCode = given.runElsewhere(argc, argv))
            return *exitCode;
    }
    // Strips the flags it recognises from argv; anything left over ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (given.beforeRuns && !given.beforeRuns())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (given.afterRuns)
        given.afterRuns();
    return 0;
}

}  // namespace

bool setMainOptions(MainOptions given)
{
    options() = std::move(given);
    return true;
}

int runBenchmarks(int argc, char** argv, Application kind)
{
    // A child that dies shows as a failed write, not a dead bench.
    ::signal(SIGPIPE, SIG_IGN);
    const MainOptions& given = options();
    if (given.isolatedHome)
        test::isolateEnvironment();
    if (given.testing)
        qputenv("CORVALLET_TESTING", "1");
    // A variable set but empty counts as unset; any other value is kept.
    if (kind != Application::core && !given.windowSystem && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int exitCode = run(argc, argv, kind);
    if (given.isolatedHome)
        test::removeIsolatedRoot();
    return exitCode;
}

}  // namespace corvallet::bench
