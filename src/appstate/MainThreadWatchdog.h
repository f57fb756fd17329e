#pragma once

#include "foundation/Clock.h"
#include "foundation/Expected.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace corvallet {

// Notices from a queue of its own when the main thread stops answering: a
// ping goes to the main thread every second; one unanswered for 2 seconds is
// a stall, warned about (log "hang" and telemetry) at most five times, 2
// seconds apart, and the main thread's stack taken at most once a minute, by
// a signal to that thread alone (ThreadStack): no other thread ever stops for
// it. The sample files ("hang-<yyyyMMdd-HHmmss>.txt") lie beside the log
// files; the ten newest stay. Off under the test programs.
class MainThreadWatchdog {
public:
    // Everything the watchdog touches outside itself; tests replace parts.
    struct Environment {
        const Clock* clock = nullptr;                            // default: monotonic system clock
        std::function<void(std::function<void()>)> postToMain;  // default: runOnMain
        std::function<void(const QString& message)> warn;       // default: log WARN "hang" + telemetry
        std::function<QString()> dialogsSuffix;                  // default: DialogTracker::openSummary
        std::function<QString()> sampleFolder;                   // default: the application log's folder
        std::function<QDateTime()> localNow;                     // names the sample files
        // Starts sampling this process' main thread into `path`; `done` gets
        // the exit status, on any thread. An error when it cannot start.
        std::function<Expected<void>(const QString& path, std::function<void(int status)> done)> startSample;
    };

    static constexpr std::int64_t stallThreshold = 2'000'000'000;
    static constexpr std::int64_t noteInterval = 2'000'000'000;
    static constexpr int maxNotesPerStall = 5;
    static constexpr std::int64_t sampleCooldown = 60'000'000'000;
    static constexpr int keepFiles = 10;
    static constexpr int stackLineLimit = 25;
    // How long the stalled main thread has to answer the stack request.
    static constexpr std::chrono::milliseconds mainStackLimit{2000};

    static MainThreadWatchdog& shared();
    MainThreadWatchdog();
    explicit MainThreadWatchdog(Environment environment);
    ~MainThreadWatchdog();
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    // Starts the once-a-second check; safe to call more than once. It runs
    // under the test programs as in the application: a sample signals the
    // main thread alone and stops no other thread.
    void start();
    bool isRunning() const;

    // One check, run now on the watchdog's queue; for tests that drive the
    // clock themselves.
    void checkNow();
    // Waits until everything queued on the watchdog's queue has run.
    void drain();

    static QString sampleFileName(const QDateTime& localTime);
    // Keeps the newest `keep` "hang-*.txt" files of `folder` (by name).
    static void pruneSamples(const QString& folder, int keep = keepFiles);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
