// The time-shift coordinator as the live screen and the toolbar see it,
// scripted: it counts entries and exits and refuses when told to.
#pragma once

#include "appstate/AppState.h"
#include "ui/live/LiveTimeWarpCoordinator.h"

#include <QString>

#include <optional>

namespace corvallet::test {

class ScriptedCoordinator : public LiveTimeWarpCoordinator {
public:
    explicit ScriptedCoordinator(AppState& state) : m_state(state) {}
    std::optional<QString> refusal;
    int begins = 0;
    int ends = 0;

    std::optional<QString> beginScrub() override
    {
        ++begins;
        if (refusal)
            return refusal;
        m_state.setTimeshiftScrubbing(true);
        return std::nullopt;
    }
    void endScrub() override
    {
        ++ends;
        m_state.setTimeshiftScrubbing(false);
    }

private:
    AppState& m_state;
};

}  // namespace corvallet::test
