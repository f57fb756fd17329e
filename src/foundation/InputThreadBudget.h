#pragma once

#include <chrono>
#include <optional>

namespace corvallet {

// How much of a processor a show-control input thread may take at real-time
// scheduling. Such a thread reads whatever the venue network sends; a flood
// keeps it busy without end, and a real-time thread that never waits takes
// its processor from every normal program. The thread tells note() its CPU
// time now and then; once it has used more than kBudget of a kWindow, it is
// told to run at normal scheduling for the rest of that window, and to come
// back at the first note of a later one. So a flood costs the computer at
// most a quarter of a processor at real-time priority for each input thread
// it keeps busy, while a console's cues (a few percent of a processor at
// 10,000 a second) never meet the bound.
class InputThreadBudget {
public:
    static constexpr std::chrono::milliseconds kWindow{100};
    static constexpr std::chrono::milliseconds kBudget{25};

    enum class Step { none, lower, restore };

    // `now` on the monotonic clock, `used` the thread's CPU time so far.
    Step note(std::chrono::nanoseconds now, std::chrono::nanoseconds used);

private:
    std::optional<std::chrono::nanoseconds> m_windowStart;
    std::chrono::nanoseconds m_usedAtStart{0};
    bool m_lowered = false;
};

}  // namespace corvallet
