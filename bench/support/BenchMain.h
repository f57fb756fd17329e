// The shared main of the benches that need a Qt application or a home of
// their own. A bench links one of the three mains (corvallet_add_bench's MAIN
// core, gui or widgets) and, when it needs more than the application and
// Google Benchmark's runs, says what at namespace scope:
//
//   [[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({.isolatedHome = true});
#pragma once

#include <functional>
#include <optional>

namespace corvallet::bench {

enum class Application { core, gui, widgets };

struct MainOptions {
    // HOME, the XDG folders and TMPDIR point into a private folder made
    // before the application and removed after it, as in the test programs.
    bool isolatedHome = false;
    // CORVALLET_TESTING=1: animations off, as in the test programs.
    bool testing = false;
    // The program draws through OpenGL on a real or virtual X server
    // (tests/support/run-gl), so the offscreen platform is never chosen.
    bool windowSystem = false;
    // Runs this program again somewhere else (a private namespace) and gives
    // its exit code, or none to run here. Called with the application made
    // and the arguments as given, before Google Benchmark reads them.
    std::function<std::optional<int>(int argc, char** argv)> runElsewhere{};
    // Before the runs, with the arguments read: fixtures, benchmarks
    // registered at run time. False ends the program with 1 (say why).
    std::function<bool()> beforeRuns{};
    // After the runs, with the application still there: figures and
    // clean-up.
    std::function<void()> afterRuns{};
};

// The options of this program; at most one call, during static initialisation.
bool setMainOptions(MainOptions options);

// The whole program: the application of `kind`, then the runs.
int runBenchmarks(int argc, char** argv, Application kind);

}  // namespace corvallet::bench
