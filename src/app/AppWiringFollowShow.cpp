// Follow Show and the interval skip on the running application: every
// published playhead change of the player runs the Follow Show tick and then
// the interval skip, with the same time, whichever view shows the picture
// (the full-screen picture included). Follow Show asks the application's
// output gate before each send; the console output asks it again. Opening
// another recording turns Follow Show off until the operator confirms again.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "app/AppOutputGate.h"
#include "cues/CueManager.h"
#include "model/ShowSpan.h"
#include "osc/OSCManager.h"
#include "playback/FollowShowController.h"
#include "playback/PlaybackIntervalSkip.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"

#include <QPointer>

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

void AppDelegate::wireFollowShow()
{
    unwireFollowShow();
    PlayerManager& player = m_managers.player();
    FollowShowController& follow = m_managers.followShow();
    PlaybackIntervalSkip& skip = m_managers.intervalSkip();
    const QPointer<PlayerManager> weakPlayer(&player);
    const QPointer<CueManager> weakCues(&m_managers.cueManager());
    const QPointer<ProjectManager> weakProject(&m_managers.projectManager());
    const QPointer<OSCManager> weakOSC(&m_managers.oscManager());

    follow.setOutputBlockReason(m_outputGate->blockReason());
    // The lighting desk through the console output. The media-server links
    // plug in their own entries when they exist (FollowShowTargets).
    FollowShowTargets targets = follow.targets();
    targets.sendConsoleGo = [weakOSC](const CueEvent& cue) {
        if (weakOSC)
            weakOSC->goToCue(cue);
    };
    follow.setTargets(targets);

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
                                                    [weakPlayer, &follow, &skip] {
                                                        if (!weakPlayer)
                                                            return;
                                                        const double time = weakPlayer->currentTime();
                                                        follow.fireRecordedCuesOnTick(time);
                                                        skip.skipIntervalOnTick(time);
                                                    }));
    m_followShowConnections.append(QObject::connect(&player, &PlayerManager::loadedURLChanged, &follow,
                                                    [weakPlayer, &follow] {
                                                        if (weakPlayer)
                                                            follow.recordingSwitched(weakPlayer->loadedURL());
                                                    }));
}

void AppDelegate::unwireFollowShow()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_followShowConnections))
        QObject::disconnect(connection);
    m_followShowConnections.clear();
    // The gate closure reads this delegate's state weakly; nothing of the
    // delegate stays reachable from the controller.
    m_managers.followShow().setOutputBlockReason({});
    m_managers.followShow().setTargets({});
    m_managers.intervalSkip().setHooks({});
}

}  // namespace corvallet
