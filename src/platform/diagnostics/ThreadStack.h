#pragma once

#include "foundation/Expected.h"

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace corvallet {

// The call stack of one thread of this process, taken without stopping any
// other thread: a real-time signal of its own goes to that thread alone, and
// its handler walks the thread's stack into a buffer made ready beforehand
// (the unwinder is loaded once, in prepare(), so the handler never loads a
// library or allocates). The addresses are named afterwards on the caller's
// thread: dladdr for exported names, then addr2line as a child process on
// each module's file for the rest. No tracer is attached, so nothing else in
// the process pauses, and a thread stuck inside the kernel simply does not
// answer within the limit (what the kernel says it waits in is written then).
class ThreadStack {
public:
    struct Frame {
        std::uintptr_t address = 0;
        QString module;                 // the file the address lies in; empty when unknown
        std::uintptr_t moduleOffset = 0;
        QString symbol;                 // demangled; empty when unknown
        std::uintptr_t symbolOffset = 0;
    };

    static constexpr int maxFrames = 128;

    // Installs the handler and loads the unwinder. Once per process, any
    // thread; later calls return the first outcome.
    static Expected<void> prepare();
    // The signal the handler was installed for (0 before prepare()).
    static int signalNumber();

    // The return addresses of thread `tid` of this process, innermost first,
    // starting at the instruction the signal interrupted. An error when the
    // thread did not run the handler within `limit` or could not be sent the
    // signal. One capture at a time; other callers wait for it.
    static Expected<std::vector<std::uintptr_t>> capture(pid_t tid, std::chrono::milliseconds limit);

    // Names the addresses of capture(). Runs addr2line: off the main thread.
    static std::vector<Frame> symbolise(const std::vector<std::uintptr_t>& addresses);

    // In the form eu-stack prints one thread: "TID <tid>:" then one line per
    // frame, "#<n>  0x<address> <symbol>+0x<offset> (<module>+0x<offset>)".
    static QString describe(pid_t tid, const std::vector<Frame>& frames);

    // The main thread (whose id is the process id) captured, named and
    // written to `outputPath` under a line saying how it was taken. When it
    // does not answer within `limit`, the file says so with the kernel's
    // wait channel and system call of that thread. 0 when the file was
    // written, -1 otherwise. Off the main thread.
    static int writeMainThreadStack(const QString& outputPath, std::chrono::milliseconds limit);

    // The thread's name from /proc ("" when gone).
    static QString threadName(pid_t tid);
};

}  // namespace corvallet
