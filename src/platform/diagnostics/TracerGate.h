#pragma once

#include <QString>

namespace corvallet {

// Whether a tool that stops every thread of this process (eu-stack, gdb) may
// run now. A take that records or is being finished, and every output that
// streams (RTMP, SRT, NDI) close the gate for as long as they last: capture,
// sound and the servers must never pause under them. Each holder has its own
// reason, so one output ending never opens the gate under another. The stack
// sampler asks at the moment it would start the tool. Any thread.
class TracerGate {
public:
    enum class Reason { take = 1, stream = 2, srtStream = 4, ndiOutput = 8 };

    static void setBusy(Reason reason, bool busy);
    static bool isOpen();
    // Why it is closed, as a sentence ("" while open).
    static QString closedReason();
};

}  // namespace corvallet
