#pragma once

#include "foundation/Expected.h"

#include <QString>

#include <chrono>
#include <functional>

namespace corvallet {

// Call stacks of every thread of a running process, written to a text file:
// `eu-stack -p <pid>` (elfutils), or gdb's "thread apply all bt" (no frame
// arguments: they can quote what a thread was handling) when eu-stack is
// missing or fails. The tool stops every thread of the process it samples,
// so for this process it runs only while the TracerGate is open (no take,
// no stream), and in a form that never depends on this process running: it
// writes straight into the file and `timeout`, a process of its own, ends it
// at its limit. The hang watchdog does not use it (see ThreadStack).
class StackSampler {
public:
    struct Options {
        std::chrono::milliseconds euStackLimit{std::chrono::seconds(10)};
        std::chrono::milliseconds gdbLimit{std::chrono::seconds(30)};
        // Tool paths; empty means "look up in PATH". Tests point them elsewhere.
        QString euStackPath;
        QString gdbPath;
        QString timeoutPath;
    };

    StackSampler() = default;
    explicit StackSampler(Options options) : m_options(std::move(options)) {}

    // Whether either tool can be run at all.
    Expected<void> checkAvailable() const;

    // Returned by sampleToFile when `pid` is this process and the TracerGate
    // is closed: no tool was run.
    static constexpr int refusedWhileBusy = -2;

    // Samples `pid` and writes the tool's output to `outputPath`. Blocks for
    // as long as the tool runs (bounded by the limits): call it off the main
    // thread. Returns the exit status, 0 when a stack was written.
    int sampleToFile(qint64 pid, const QString& outputPath) const;

    // Starts sampleToFile on a thread of its own and returns at once; the
    // completion runs on that thread. An error when no tool can be run.
    Expected<void> startSampling(qint64 pid, const QString& outputPath,
                                 std::function<void(int exitStatus)> completion) const;

    // The stack of the process' main thread (the thread whose id is `pid`;
    // the first thread listed when none is) from eu-stack or gdb output: the
    // thread's header line and its frames, innermost first. When more than
    // `lineLimit` lines were collected: the header, the first lineLimit - 1
    // frames and a line "    …". "(main thread not found in sample)" when
    // the text holds no thread at all.
    static QString mainThreadStack(const QString& sampleText, qint64 pid, int lineLimit = 25);

private:
    QString euStack() const;
    QString gdb() const;
    QString timeoutTool() const;
    Options m_options;
};

}  // namespace corvallet
