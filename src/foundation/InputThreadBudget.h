#pragma once

#include <chrono>
#include <optional>

namespace corvallet {

// How much of a processor a show-control input thread may take at real-time
// scheduling. Such a thread reads whatever the venue network sends; a flood
// keeps it busy without end, and a real-time thread that never waits takes
// its processor from every normal program. The thread tells note() its CPU
// time now and then. It earns kBudget of real time for every kWindow that
// passes, and may hold at most kReserve earned and not used: a console's
// steady cues (a sixth of a processor at 10,000 a second on a virtual
// machine) keep the reserve full, and a spell in which each cue costs more
// (another thread writing a large file, whose interrupts and copying this
// computer charges to whatever runs beside it) draws on the reserve instead
// of ending the thread's real time. Once the reserve is spent it is told to
// run at normal scheduling, and to come back once kBudget is earned again
// (some kWindow later). So a flood costs the computer at most a
// quarter of a processor at real-time priority for each input thread it
// keeps busy, in runs of at most kReserve (and kBudget after the first).
class InputThreadBudget {
public:
    static constexpr std::chrono::milliseconds kWindow{100};
    static constexpr std::chrono::milliseconds kBudget{25};
    static constexpr std::chrono::milliseconds kReserve{50};

    enum class Step { none, lower, restore };

    // `now` on the monotonic clock, `used` the thread's CPU time so far.
    Step note(std::chrono::nanoseconds now, std::chrono::nanoseconds used);

private:
    struct Look {
        std::chrono::nanoseconds now{0};
        std::chrono::nanoseconds used{0};
    };
    std::optional<Look> m_last;
    // Real time earned and not used yet, at most kReserve.
    std::chrono::nanoseconds m_reserve = kReserve;
    bool m_lowered = false;
};

}  // namespace corvallet
