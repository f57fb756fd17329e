#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>

namespace corvallet {

class AppState;
class LiveTimeWarpCoordinator;

// Entering TimeWarp from playback or director: the button asks for the entry
// and switches to live; half a second after the mode has become live the
// request is used up and, if the mode is still live and a take still
// records, scrubbing begins (a refusal's text goes to the application state's
// scrub entry error). The wait runs on the application state's scheduler and
// is dropped with this object.
class TimeWarpEntryAfterModeSwitch : public QObject {
public:
    static constexpr std::chrono::milliseconds kDelay{500};

    TimeWarpEntryAfterModeSwitch(AppState& appState, LiveTimeWarpCoordinator* coordinator, QObject* parent = nullptr);
    ~TimeWarpEntryAfterModeSwitch() override;

    void setCoordinator(LiveTimeWarpCoordinator* coordinator) { m_coordinator = coordinator; }
    bool isWaiting() const { return m_pending.isPending(); }

    // Begins scrubbing through the coordinator and publishes a refusal.
    static void beginScrub(AppState& appState, LiveTimeWarpCoordinator* coordinator);

private:
    void modeChanged();
    void run();

    AppState& m_appState;
    QPointer<LiveTimeWarpCoordinator> m_coordinator;
    DelayedWork m_pending;
};

}  // namespace corvallet
