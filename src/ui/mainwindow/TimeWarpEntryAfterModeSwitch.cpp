/*
 * Carries a request to scrub across a mode switch: a change to live starts one delayed run, which
 * uses up the request and begins the scrub if that still makes sense.
 */
#include "TimeWarpEntryAfterModeSwitch.h"

#include "appstate/AppState.h"
#include "ui/live/LiveTimeWarpCoordinator.h"

namespace corvallet {

TimeWarpEntryAfterModeSwitch::TimeWarpEntryAfterModeSwitch(AppState& appState, LiveTimeWarpCoordinator* coordinator,
                                                           QObject* parent)
    : QObject(parent), m_appState(appState), m_coordinator(coordinator)
{
    connect(&appState, &AppState::modeStateChanged, this, [this] { modeChanged(); });
}

TimeWarpEntryAfterModeSwitch::~TimeWarpEntryAfterModeSwitch()
{
    m_pending.cancel();
}

void TimeWarpEntryAfterModeSwitch::beginScrub(AppState& appState, LiveTimeWarpCoordinator* coordinator)
{
    if (!coordinator)
        return;  // no time-shift ring in this application: nothing to enter
    if (const std::optional<QString> refusal = coordinator->beginScrub())
        appState.setScrubEntryError(*refusal);
}

void TimeWarpEntryAfterModeSwitch::modeChanged()
{
    // Further mode changes during the wait do not restart it or add a second one.
    if (m_appState.modeState() != AppMode::live || !m_appState.requestTimeWarpEntry() || m_pending.isPending())
        return;
    QPointer<TimeWarpEntryAfterModeSwitch> self(this);
    m_pending = m_appState.scheduler().schedule(kDelay, [self] {
        if (self)
            self->run();
    });
}

void TimeWarpEntryAfterModeSwitch::run()
{
    // Used up before the checks, so a request that fails them cannot start a scrub at some later
    // switch to live.
    m_appState.setRequestTimeWarpEntry(false);
    if (m_appState.modeState() != AppMode::live || !m_appState.isRecording())
        return;
    beginScrub(m_appState, m_coordinator);
}

}  // namespace corvallet
