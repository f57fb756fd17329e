/*
 * Supplies the stage review panel with project, cue and player data, and keeps the recorded
 * tracking in step with the loaded take. Filling the links first ties the tracking controller to
 * the player, then stores a factory that builds a panel on demand. The panel's sources are
 * callbacks that read the managers afresh at each call, so change signals need only schedule a
 * refresh. One loading flag is shared by the reload attempts and the panels.
 */
#include "app/AppWiringStage.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "stage/StageObject.h"
#include "tracking/PSNBinding.h"
#include "tracking/PSNPlaybackController.h"
#include "tracking/SafeZoneCueRule.h"
#include "ui/playback/PlaybackLaneLinks.h"
#include "ui/playback/PlaybackView.h"
#include "ui/stage/StageReviewPanel.h"

#include <QPointer>
#include <QTimer>

namespace corvallet {

namespace {

// Loads the take's recorded tracking, trying again every 0.4 s while the
// file is not there yet (it may still be being written after a take).
void appStageReloadTracking(AppManagers* managers, QPointer<PSNPlaybackController> tracking, int retries,
                            std::shared_ptr<bool> loading)
{
    if (!tracking)
        return;
    // Outside playback, or with no take loaded, the old tracking is dropped so that it can't be
    // shown against another take.
    const auto url = managers->player().loadedURL();
    if (managers->appState().modeState() != AppMode::playback || !url) {
        tracking->unload();
        *loading = false;
        return;
    }
    // The take's URL is captured by value, so that a later retry can tell whether the same take is
    // still loaded.
    tracking->loadSidecar(url->toLocalFile(), [managers, tracking, retries, loading, url = *url](bool loaded) {
        if (!tracking)
            return;
        if (loaded) {
            // Places the fresh tracking at the player's position at once instead of waiting for
            // the next time change.
            tracking->update(managers->player().currentTime());
            *loading = false;
            return;
        }
        *loading = retries >= 1;
        // The flag stays true only while another attempt is due. Starting with 8 retries, a file
        // that never appears is tried nine times with eight waits, 3.2 s in all; the last attempt
        // has 0 left, clears the flag and ends the chain.
        if (retries < 1)
            return;
        // The controller is the timer's context, so its destruction cancels the wait. Mode and URL
        // are compared again afterwards, which ends a chain whose take has been replaced.
        QTimer::singleShot(400, tracking, [managers, tracking, retries, loading, url] {
            if (managers->appState().modeState() == AppMode::playback && managers->player().loadedURL() == url)
                appStageReloadTracking(managers, tracking, retries - 1, loading);
            else
                *loading = false;
        });
    });
}

// The cue number standing at `time`: the last cue, in capture order, at or
// before it; 0 when none.
double appStageCueNumberAt(const QList<CueEvent>& cues, double time)
{
    // Walks backwards and stops at the first match. With cue 1 at 10 s and cue 2 at 20 s, time 15
    // skips cue 2 and gives 1, time 20 gives 2, and time 5 gives 0.
    for (auto it = cues.crbegin(); it != cues.crend(); ++it) {
        if (it->videoTimestamp <= time)
            return it->cueNumber;
    }
    return 0;
}

}  // namespace

// The link of the recorded tracking to the player, made once for the
// application's tracking controller (every playback screen made anew finds it
// and shares its loading flag).
class AppStageTrackingLink : public QObject {
public:
    explicit AppStageTrackingLink(QObject* parent) : QObject(parent)
    {
        // This name is the key appStageFollowPlayer searches by before an unchecked static_cast,
        // so the two strings must match and no other direct child of the controller may use it.
        setObjectName(QStringLiteral("appStageTrackingLink"));
    }
    // Shared ownership lets panels and pending retries keep reading the flag after the link itself
    // is gone.
    std::shared_ptr<bool> loading = std::make_shared<bool>(false);
};

// Safe to call repeatedly for one controller: a later call finds the existing link and returns its
// flag without connecting anything twice. The controller must not be null.
std::shared_ptr<bool> appStageFollowPlayer(AppManagers* shared, const QPointer<PSNPlaybackController>& tracking)
{
    if (auto* link = tracking->findChild<QObject*>(QStringLiteral("appStageTrackingLink"), Qt::FindDirectChildrenOnly))
        return static_cast<AppStageTrackingLink*>(link)->loading;
    // As a child of the controller and the context of both connections, the link takes them down
    // when the controller is destroyed.
    auto* link = new AppStageTrackingLink(tracking);
    const std::shared_ptr<bool> loading = link->loading;
    // The recorded tracking follows the take and the player's time (the
    // compact and the full panel share it).
    QObject::connect(&shared->player(), &PlayerManager::loadedURLChanged, link,
                     [shared, tracking, loading] { appStageReloadTracking(shared, tracking, 8, loading); });
    QObject::connect(&shared->player(), &PlayerManager::currentTimeChanged, link, [shared, tracking] {
        if (tracking)
            tracking->update(shared->player().currentTime());
    });
    return loading;
}

void fillAppStageLinks(PlaybackLaneLinks& lanes, AppManagers& managers)
{
    AppManagers* shared = &managers;
    const QPointer<PSNPlaybackController> tracking(&managers.psnPlayback());
    // Done when the links are filled rather than when a panel is made, so the tracking follows the
    // player even with no panel open.
    const std::shared_ptr<bool> loading = appStageFollowPlayer(shared, tracking);

    // The managers are captured as a plain pointer and must outlive this factory and the panels it
    // makes.
    lanes.makeStagePanel = [shared, tracking, loading](PlaybackView& view, bool compact, QWidget* parent) -> QWidget* {
        const QPointer<ProjectManager> project(&shared->projectManager());
        const QPointer<PlaybackView> screen(&view);
        StageReviewPanel::Sources sources;
        // The project's authored objects; each asSceneObject gives a new id,
        // so nothing downstream keys on it.
        sources.objects = [project] {
            std::vector<MVRSceneObject> objects;
            if (project) {
                for (const StageObject& object : project->stageObjects())
                    objects.push_back(object.asSceneObject());
            }
            return objects;
        };
        sources.trackers = [tracking] { return tracking ? tracking->trackers() : PSNTrackerMap{}; };
        sources.bindings = [project] {
            return project ? PSNBinding::targetsByTracker(project->psnBindings()) : QMap<qint64, QStringList>{};
        };
        sources.relativeTrackerIDs = [project] {
            QSet<qint64> ids;
            if (project) {
                for (const PSNBinding& binding : project->psnBindings()) {
                    if (binding.relative)
                        ids.insert(binding.psnTrackerID);
                }
            }
            return ids;
        };
        sources.zones = [project] { return project ? project->safeZones() : QList<SafeZone>{}; };
        // The standing cue is worked out from the player's time at each call, so seeking backwards
        // also changes the active zones. Before the first cue the rules are evaluated with cue
        // number 0.
        sources.activeZoneIDs = [project, shared] {
            if (!project)
                return QSet<QUuid>{};
            const double cue = appStageCueNumberAt(shared->cueManager().cues(), shared->player().currentTime());
            return SafeZoneCueRule::activeZoneIDs(project->safeZoneRules(), cue);
        };
        sources.trackingLoaded = [tracking] { return tracking && tracking->isLoaded(); };
        sources.trackingLoading = [loading] { return *loading; };
        // The hook is looked up when the panel asks for it, so it may be set after the panel was
        // built.
        sources.popOut = [screen] {
            if (screen && screen->links().lanes.openStageVisualizer)
                screen->links().lanes.openStageVisualizer();
        };
        sources.showVideo = [screen] {
            if (screen)
                screen->setStageExpanded(false);
        };
        auto* panel = new StageReviewPanel(std::move(sources), compact, shared->defaults(), parent);
        const auto later = [panel = QPointer<StageReviewPanel>(panel)] {
            if (panel)
                panel->scheduleRefresh();
        };
        if (tracking) {
            QObject::connect(tracking, &PSNPlaybackController::trackersChanged, panel, later);
            QObject::connect(tracking, &PSNPlaybackController::loadedChanged, panel, later);
        }
        if (project) {
            // The loop works because these four signals have the same member pointer type; one
            // with other parameters would need its own connect call.
            for (auto signal : {&ProjectManager::stageObjectsChanged, &ProjectManager::safeZonesChanged,
                                &ProjectManager::safeZoneRulesChanged, &ProjectManager::psnBindingsChanged})
                QObject::connect(project, signal, panel, later);
        }
        QObject::connect(&shared->cueManager(), &CueManager::cuesChanged, panel, later);
        // Playback time alone can change the standing cue, and with it the active zones, so it
        // also needs a refresh.
        QObject::connect(&shared->player(), &PlayerManager::currentTimeChanged, panel, later);
        return panel;
    };
}

}  // namespace corvallet
