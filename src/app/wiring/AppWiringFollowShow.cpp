// Follow Show and the interval skip on the running application: every
// published playhead change of the player runs the Follow Show tick and then
// the interval skip, with the same time, whichever view shows the picture
// (Follow Show fires in the full-screen picture too; the interval skip does
// not run there). Follow Show asks the application's output gate before each
// send; the console output and each media-server link ask it again. Opening
// another recording or closing the take turns Follow Show off until the
// operator confirms again, and so does leaving the playback screen for
// another mode: the player is paused only for live mode, and in director mode
// it plays on with nobody watching what it fires.

#include "app/wiring/AppWiringFollowShow.h"

#include "app/managers/AppManagers.h"
#include "app/links/AppOutputGate.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "model/ShowSpan.h"
#include "osc/OSCManager.h"
#include "playback/FollowShowController.h"
#include "playback/PlaybackIntervalSkip.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"

#include <QPointer>

#include <cstdint>
#include <limits>

namespace corvallet {

namespace {

// The acts and intervals of the open take: the timing stored with the take
// when it has one, else the project's.
QList<ShowSpan> followShowSpans(const CueManager& cues, const ProjectManager& project, double duration)
{
    std::optional<double> start = project.showStartCue();
    QList<ShowIntervalTiming> intervals = project.timingIntervals();
    std::optional<double> end = project.showEndCue();
    if (cues.sidecarMeta && cues.sidecarMeta->timingIntervals && !cues.sidecarMeta->timingIntervals->isEmpty()) {
        start = cues.sidecarMeta->showStartCue;
        intervals = *cues.sidecarMeta->timingIntervals;
        end = cues.sidecarMeta->showEndCue;
    }
    return ShowSpan::compute(cues.cues(), start, intervals, end, cues.mainLXTrackKey(), duration);
}

}  // namespace

void FollowShowWiring::wireFollowShow(AppOutputGate& gate)
{
    unwireFollowShow();
    PlayerManager& player = m_managers.player();
    FollowShowController& follow = m_managers.followShow();
    PlaybackIntervalSkip& skip = m_managers.intervalSkip();
    const QPointer<PlayerManager> weakPlayer(&player);
    const QPointer<CueManager> weakCues(&m_managers.cueManager());
    const QPointer<ProjectManager> weakProject(&m_managers.projectManager());
    const QPointer<OSCManager> weakOSC(&m_managers.oscManager());
    const QPointer<AppState> weakState(&m_managers.appState());

    follow.setOutputBlockReason(gate.blockReason());
    // The lighting desk through the console output, the media servers through
    // their links (each asks the gate again and writes its own audit line).
    // Each answers whether its command went out: a cue counts as fired, in
    // the toast and the show state chase, only when it did.
    const QPointer<QLabManager> weakQLab(&m_managers.qlab());
    const QPointer<MilluminManager> weakMillumin(&m_managers.millumin());
    const QPointer<PixeraManager> weakPixera(&m_managers.pixera());
    const QPointer<DisguiseManager> weakDisguise(&m_managers.disguise());
    FollowShowTargets targets;
    targets.sendConsoleGo = [weakOSC](const CueEvent& cue) { return weakOSC && weakOSC->goToCue(cue); };
    // The link of the cue's QLab instance, by number or else by unique ID. A
    // link that is off or not connected sends nothing, so the cue counts as
    // not set up rather than fired.
    targets.fireQLabCue = [weakQLab](const CueEvent& cue) {
        if (!weakQLab)
            return false;
        const QLabManager* link = weakQLab->instanceFor(cue.qlabInstanceID, cue.qlabInstanceLabel);
        if (link && !link->hasSendConnection())
            return false;
        return weakQLab->fireCue(cue);
    };
    // A media-server link that is switched off or has no address sends
    // nothing, so its cue counts as not set up rather than fired; so does a
    // cue the link itself refuses (its gate, a number it cannot send).
    targets.launchMilluminColumn = [weakMillumin](qint64 column) {
        if (!weakMillumin || !weakMillumin->enabled() || weakMillumin->host().trimmed().isEmpty())
            return false;
        // The controller sends only columns OSC's 32-bit integer carries.
        if (column < std::numeric_limits<std::int32_t>::min() || column > std::numeric_limits<std::int32_t>::max())
            return false;
        return weakMillumin->fireColumn(int(column));
    };
    targets.firePixeraCue = [weakPixera](std::optional<double> number, const QString& label, bool force) {
        if (!weakPixera || !weakPixera->enabled() || weakPixera->host().trimmed().isEmpty())
            return false;
        return weakPixera->fireCue(number, label, force);
    };
    targets.sendDisguiseShowControl = [weakDisguise](const QString& command, const QString& label) {
        if (!weakDisguise || !weakDisguise->enabled() || weakDisguise->host().trimmed().isEmpty())
            return false;
        return weakDisguise->sendCommand(command, label);
    };
    follow.setTargets(targets);
    // The main QLab link connected with view but not control rights.
    follow.setQLabViewOnly([weakQLab] {
        return weakQLab && weakQLab->isConnected() && weakQLab->canView() && !weakQLab->canControl();
    });

    PlaybackIntervalSkip::Hooks hooks;
    hooks.isPlaying = [weakPlayer] { return weakPlayer && weakPlayer->isPlaying(); };
    hooks.seek = [weakPlayer](double time) {
        if (weakPlayer)
            weakPlayer->seek(time, true);
    };
    hooks.spans = [weakPlayer, weakCues, weakProject]() -> QList<ShowSpan> {
        if (!weakPlayer || !weakCues || !weakProject)
            return {};
        return followShowSpans(*weakCues, *weakProject, weakPlayer->duration());
    };
    hooks.toast = [followPtr = QPointer<FollowShowController>(&follow)](const QString& text) {
        if (followPtr)
            emit followPtr->toast(text);
    };
    skip.setHooks(hooks);

    m_followShowConnections.append(QObject::connect(&player, &PlayerManager::currentTimeChanged, &follow,
                                                    [weakPlayer, weakState, &follow, &skip] {
                                                        if (!weakPlayer)
                                                            return;
                                                        const double time = weakPlayer->currentTime();
                                                        follow.fireRecordedCuesOnTick(time);
                                                        // The full-screen picture plays through intervals.
                                                        if (!weakState || !weakState->isFullscreenOverlay())
                                                            skip.skipIntervalOnTick(time);
                                                    }));
    m_followShowConnections.append(QObject::connect(&player, &PlayerManager::loadedURLChanged, &follow,
                                                    [weakPlayer, &follow] {
                                                        if (weakPlayer)
                                                            follow.recordingSwitched(weakPlayer->loadedURL());
                                                    }));
    // The screen goes with its mode (every assignment of the mode is
    // signalled): off before the player's next tick.
    m_followShowConnections.append(QObject::connect(&m_managers.appState(), &AppState::modeStateChanged, &follow,
                                                    [weakState, &follow] {
                                                        if (weakState && weakState->modeState() != AppMode::playback)
                                                            follow.playbackScreenLeft();
                                                    }));
}

void FollowShowWiring::unwireFollowShow()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_followShowConnections))
        QObject::disconnect(connection);
    m_followShowConnections.clear();
    // The gate closure reads the application's state weakly; nothing of the
    // application delegate stays reachable from the controller.
    m_managers.followShow().setOutputBlockReason({});
    m_managers.followShow().setTargets({});
    m_managers.followShow().setQLabViewOnly({});
    m_managers.intervalSkip().setHooks({});
}

}  // namespace corvallet
