#pragma once

#include <QString>

#include <cstdint>

namespace corvallet {

// Holds of the system against idle sleep, each named by an ID that is never 0.
// create() never blocks and never reports failure to its caller: a hold the
// system refuses simply has no effect, as the callers do not examine it.
// release() of an unknown or already released ID does nothing. Main thread.
class PowerAssertions {
public:
    enum class Kind { preventUserIdleDisplaySleep, preventUserIdleSystemSleep };

    virtual ~PowerAssertions() = default;
    virtual std::uint32_t create(Kind kind, const QString& name) = 0;
    virtual void release(std::uint32_t id) = 0;

    // The process-wide holds against this computer's power management.
    static PowerAssertions& system();
};

}  // namespace corvallet
