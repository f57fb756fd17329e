#pragma once

#include <chrono>

namespace corvallet {

// A pulse that swings for ever between its two looks: 0 when it starts, 1
// after one half period, back to 0 after two, eased in and out each way.
class PulsePhase {
public:
    static double value(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds halfPeriod);
    // a + (b - a) x phase.
    static double mix(double a, double b, double phase) { return a + (b - a) * phase; }
};

}  // namespace corvallet
