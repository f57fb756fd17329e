/*
 * Connects the 3-D stage views to the project, the player and the live and recorded tracking. One
 * shared object per AppManagers holds the parsed scene, the model loaders and the window registry,
 * and both the playback panel and the visualiser window draw on it. The views get callbacks that
 * read the managers when asked, and signals tell them when to ask again. Recorded tracking has a
 * single link to the player, so views opened later reuse its connections and loading flag. The
 * registry must be registered before the panel's "Pop out" can open a window.
 */
#include "app/wiring/AppWiringStage.h"

#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Bookmark.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "stage/MVRSceneSource.h"
#include "stage/StageModelLoaders.h"
#include "stage/StageObject.h"
#include "tracking/PSNBinding.h"
#include "tracking/PSNManager.h"
#include "tracking/PSNPlaybackController.h"
#include "tracking/SafeZoneCueRule.h"
#include "tracking/SafeZoneMonitor.h"
#include "foundation/MainThread.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/playback/PlaybackLaneLinks.h"
#include "ui/playback/PlaybackView.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/stage/StageReviewPanel.h"
#include "ui/stage/StageVisualizerView.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace corvallet {

namespace {

// Loads the take's recorded tracking, trying again every 0.4 s while the
// file is not there yet (it may still be being written after a take).
void appStageReloadTracking(AppManagers* managers, QPointer<PSNPlaybackController> tracking, int retries,
                            std::shared_ptr<bool> loading)
{
    // Retries arrive through a timer and a load callback, so the controller is checked again at
    // each step.
    if (!tracking)
        return;
    // Outside playback, or with no take loaded, old tracking is dropped instead of kept, so that
    // it is not shown against another take. This also ends the retries.
    const auto url = managers->player().loadedURL();
    if (managers->appState().modeState() != AppMode::playback || !url) {
        tracking->unload();
        *loading = false;
        return;
    }
    // The take's URL is captured by value, so that a retry can tell whether the player still has
    // the same take.
    tracking->loadSidecar(url->toLocalFile(), [managers, tracking, retries, loading, url = *url](bool loaded) {
        if (!tracking)
            return;
        if (loaded) {
            // The controller is brought to the player's present time at once; a paused player may
            // send no time change to do it.
            tracking->update(managers->player().currentTime());
            *loading = false;
            return;
        }
        *loading = retries >= 1;
        // The count is of retries, not attempts: 8 means up to nine loads with eight waits between
        // them, 3.2 s of waiting in all. The last failure finds 0 here, with the flag already set
        // to false on the line above.
        if (retries < 1)
            return;
        // The controller is the timer's context, so the retry is dropped if it is destroyed first.
        // A take changed during the wait ends this chain, as the new take's own signal starts
        // another.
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
    // Walks from the newest entry back and stops at the first that fits, so list order decides,
    // not the greatest timestamp. With cue 1 at 10 s and cue 2 at 20 s, 15 s gives 1, 25 s gives 2
    // and 5 s falls through to 0.
    for (auto it = cues.crbegin(); it != cues.crend(); ++it) {
        if (it->videoTimestamp <= time)
            return it->cueNumber;
    }
    return 0;
}

// The stage scene's notes in the application log.
std::function<void(QString)> appStageLog(AppManagers& managers)
{
    // The returned function may outlive the log manager, so it holds a guarded pointer and drops
    // messages once that is gone.
    const QPointer<AppLogManager> log(&managers.log());
    return [log](QString message) {
        if (log)
            log->info(QStringLiteral("mvr"), message);
    };
}

}  // namespace

// What the stage views of the application share: the project's imported
// scene, parsed once off the main thread whenever the project's MVR bytes or
// bookmark change; the model loaders, whose caches every 3-D view reads; and
// the window registry the panels' "Pop out" opens the visualiser through.
class AppStageShared : public QObject {
public:
    explicit AppStageShared(AppManagers& managers) : QObject(&managers), m_project(&managers.projectManager())
    {
        // The class has no Q_OBJECT macro, so appStageShared finds it by this name and casts. No
        // other direct child of the managers may use the name.
        setObjectName(QStringLiteral("appStageShared"));
        loaders = StageModelLoaderSet::makeDefault();
        // The bytes and the bookmark of an opened project change together:
        // one load for both.
        m_reload.setSingleShot(true);
        // A zero interval fires when control returns to the event loop, after the code that
        // changed the project has finished. A second start before then only restarts the timer.
        m_reload.setInterval(0);
        connect(&m_reload, &QTimer::timeout, this, [this] { reloadScene(); });
        connect(m_project, &ProjectManager::mvrDataChanged, &m_reload, qOverload<>(&QTimer::start));
        connect(m_project, &ProjectManager::mvrBookmarkDataChanged, &m_reload, qOverload<>(&QTimer::start));
        // Covers a project that was open before this object existed, whose change signals have
        // already passed.
        reloadScene();
    }

    // The project's bytes; else the file its bookmark names (read, not
    // stored); else no scene (another project's scene is not kept).
    void reloadScene()
    {
        if (!m_project)
            return;
        const std::optional<QByteArray>& data = m_project->mvrData();
        const std::optional<QByteArray>& bookmark = m_project->mvrBookmarkData();
        // Stored bytes win over a bookmark, and an empty array counts as having none.
        if (data && !data->isEmpty()) {
            // Bytes the source already holds are not parsed again. This matters after an import,
            // which adopts the parsed scene before it stores the same bytes in the project and so
            // sets off this reload.
            if (!source.holds(*data))
                source.loadBytes(*data);
        } else if (bookmark && !bookmark->isEmpty()) {
            source.loadBookmark(*bookmark);
        } else {
            source.clear();
        }
    }

    MVRSceneSource source;
    std::shared_ptr<StageModelLoaderSet> loaders;
    // Null until the visualiser window is registered; users of it check first.
    QPointer<WindowRegistry> registry;

private:
    QPointer<ProjectManager> m_project;
    QTimer m_reload;
};

// Made on first use and owned by the managers, so the panel and the window get the same scene
// whichever of them comes first.
AppStageShared& appStageShared(AppManagers& managers)
{
    if (auto* found = managers.findChild<QObject*>(QStringLiteral("appStageShared"), Qt::FindDirectChildrenOnly))
        return *static_cast<AppStageShared*>(found);
    return *new AppStageShared(managers);
}

MVRSceneSource& appStageScene(AppManagers& managers)
{
    return appStageShared(managers).source;
}

void openAppStageVisualizer(AppManagers& managers)
{
    // Does nothing while no registry has been set.
    if (WindowRegistry* registry = appStageShared(managers).registry)
        registry->open(StageVisualizerView::windowID());
}

// The link of the recorded tracking to the player, made once for the
// application's tracking controller (every playback screen made anew finds it
// and shares its loading flag).
class AppStageTrackingLink : public QObject {
public:
    explicit AppStageTrackingLink(QObject* parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("appStageTrackingLink"));
    }
    // Shared by pointer, because the retry callbacks and the panels hold on to it independently of
    // this object.
    std::shared_ptr<bool> loading = std::make_shared<bool>(false);
};

// The controller must exist, as it is used here without a check. The link is its child and the
// context of both connections, so they end together with it.
std::shared_ptr<bool> appStageFollowPlayer(AppManagers* shared, const QPointer<PSNPlaybackController>& tracking)
{
    if (auto* link = tracking->findChild<QObject*>(QStringLiteral("appStageTrackingLink"), Qt::FindDirectChildrenOnly))
        return static_cast<AppStageTrackingLink*>(link)->loading;
    // Reached only on the first call for a controller. Connecting anew for each view would start
    // several retry chains for one loaded take.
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

// Stores callbacks only; a panel is built when the playback screen asks for one. The managers must
// outlive the lanes, since their address is captured.
void fillAppStageLinks(PlaybackLaneLinks& lanes, AppManagers& managers)
{
    AppManagers* shared = &managers;
    const QPointer<PSNPlaybackController> tracking(&managers.psnPlayback());
    const std::shared_ptr<bool> loading = appStageFollowPlayer(shared, tracking);
    lanes.openStageVisualizer = [shared] { openAppStageVisualizer(*shared); };

    lanes.makeStagePanel = [shared, tracking, loading](PlaybackView& view, bool compact, QWidget* parent) -> QWidget* {
        const QPointer<ProjectManager> project(&shared->projectManager());
        const QPointer<PlaybackView> screen(&view);
        StageReviewPanel::Sources sources;
        // The project's authored objects; each asSceneObject gives a new id,
        // so nothing downstream keys on it.
        AppStageShared* stage = &appStageShared(*shared);
        const QPointer<AppStageShared> scene(stage);
        // Imported and authored objects are merged on each call. Without a scene the first
        // argument is null, and the project's own objects are still passed.
        sources.objects = [project, scene] {
            return StageObject::sceneObjects(scene && scene->source.scene() ? &*scene->source.scene() : nullptr,
                                             project ? project->stageObjects() : QList<StageObject>{});
        };
        sources.trackers = [tracking] { return tracking ? tracking->trackers() : PSNTrackerMap{}; };
        sources.bindings = [project] {
            return project ? PSNBinding::targetsByTracker(project->psnBindings()) : QMap<qint64, QStringList>{};
        };
        sources.relativeTrackerIDs = [project] {
            return project ? PSNBinding::relativeTrackerIDs(project->psnBindings()) : QSet<qint64>{};
        };
        sources.zones = [project] { return project ? project->safeZones() : QList<SafeZone>{}; };
        // The zones follow the recorded cues at the player's time, so seeking back brings the
        // earlier cue's zones back as well.
        sources.activeZoneIDs = [project, shared] {
            if (!project)
                return QSet<QUuid>{};
            const double cue = appStageCueNumberAt(shared->cueManager().cues(), shared->player().currentTime());
            return SafeZoneCueRule::activeZoneIDs(project->safeZoneRules(), cue);
        };
        sources.trackingLoaded = [tracking] { return tracking && tracking->isLoaded(); };
        sources.trackingLoading = [loading] { return *loading; };
        // Looks the link up in the screen at click time instead of keeping a copy of it here.
        sources.popOut = [screen] {
            if (screen && screen->links().lanes.openStageVisualizer)
                screen->links().lanes.openStageVisualizer();
        };
        sources.showVideo = [screen] {
            if (screen)
                screen->setStageExpanded(false);
        };
        // Provider and archive key are read from the same source in one call, so they belong to
        // the same scene.
        sources.geometry = [scene] {
            return scene ? std::make_pair(scene->source.provider(), scene->source.archiveKey())
                         : std::make_pair(MVRSceneSource::Provider{}, QString());
        };
        sources.loaders = stage->loaders;
        sources.log = appStageLog(*shared);
        auto* panel = new StageReviewPanel(std::move(sources), compact, shared->defaults(), parent);
        QObject::connect(&stage->source, &MVRSceneSource::sceneChanged, panel, &StageReviewPanel::refresh);
        // Goes through scheduleRefresh, as these signals can come often, the player's time above
        // all. A new scene, connected above, calls refresh directly.
        const auto later = [panel = QPointer<StageReviewPanel>(panel)] {
            if (panel)
                panel->scheduleRefresh();
        };
        if (tracking) {
            QObject::connect(tracking, &PSNPlaybackController::trackersChanged, panel, later);
            QObject::connect(tracking, &PSNPlaybackController::loadedChanged, panel, later);
        }
        if (project) {
            // The loop works because these signals have the same pointer type; one with other
            // parameters would not fit in the list and needs a connect of its own.
            for (auto signal : {&ProjectManager::stageObjectsChanged, &ProjectManager::safeZonesChanged,
                                &ProjectManager::safeZoneRulesChanged, &ProjectManager::psnBindingsChanged})
                QObject::connect(project, signal, panel, later);
        }
        QObject::connect(&shared->cueManager(), &CueManager::cuesChanged, panel, later);
        QObject::connect(&shared->player(), &PlayerManager::currentTimeChanged, panel, later);
        return panel;
    };
}

namespace {

// In playback the cue comes from the recorded list at the player's time, otherwise from the live
// lighting cue. 0 stands for no cue in both cases.
double appStageCurrentCueNumber(AppManagers& managers)
{
    if (managers.appState().modeState() == AppMode::playback)
        return appStageCueNumberAt(managers.cueManager().cues(), managers.player().currentTime());
    const std::optional<LXCue> cue = managers.appState().lightingCue();
    return cue ? cue->cueNumber : 0;
}

StageVisualizerView* makeAppStageVisualizer(AppManagers& managers)
{
    AppManagers* shared = &managers;
    AppStageShared& stage = appStageShared(managers);
    const QPointer<AppStageShared> scene(&stage);
    const QPointer<ProjectManager> project(&managers.projectManager());
    const QPointer<PSNManager> live(&managers.psnManager());
    const QPointer<PSNPlaybackController> tracking(&managers.psnPlayback());
    // Asked on each call, not once at opening, so an open window changes between live and recorded
    // tracking along with the application's mode.
    const auto playback = [shared] { return shared->appState().modeState() == AppMode::playback; };

    StageVisualizerView::Sources sources;
    sources.scene = [scene]() -> const MVRSceneSource* { return scene ? &scene->source : nullptr; };
    sources.stageObjects = [project] { return project ? project->stageObjects() : QList<StageObject>{}; };
    sources.setStageObjects = [project](QList<StageObject> objects) {
        if (project)
            project->setStageObjects(objects);
    };
    sources.zones = [project] { return project ? project->safeZones() : QList<SafeZone>{}; };
    sources.setZones = [project](QList<SafeZone> zones) {
        if (project)
            project->setSafeZones(zones);
    };
    sources.zoneRules = [project] { return project ? project->safeZoneRules() : QList<SafeZoneCueRule>{}; };
    sources.setZoneRules = [project](QList<SafeZoneCueRule> rules) {
        if (project)
            project->setSafeZoneRules(rules);
    };
    sources.openTrackingSettings = [shared, scene] {
        // Both tabs are chosen before the window is opened, so it can come up on the tracking
        // page.
        shared->appState().setPendingLightingTab(QStringLiteral("Tracking"));
        shared->appState().setPreferencesTab(QStringLiteral("Lighting"));
        if (scene && scene->registry)
            scene->registry->open(PreferencesWindow::windowID());
    };
    sources.bindings = [project] { return project ? project->psnBindings() : QList<PSNBinding>{}; };
    sources.setBindings = [project](QList<PSNBinding> bindings) {
        if (project)
            project->setPsnBindings(bindings);
    };
    sources.activeZoneIDs = [project, shared] {
        return project ? SafeZoneCueRule::activeZoneIDs(project->safeZoneRules(), appStageCurrentCueNumber(*shared))
                       : QSet<QUuid>{};
    };
    // Recorded trackers are used in playback and live ones in the other modes. The roster below
    // makes the same choice, so the names and positions come from one side.
    sources.trackers = [playback, live, tracking] {
        if (playback())
            return tracking ? tracking->trackers() : PSNTrackerMap{};
        return live ? live->trackers() : PSNTrackerMap{};
    };
    sources.roster = [playback, live, tracking] {
        if (playback())
            return tracking ? tracking->roster() : QList<PSNRosterEntry>{};
        return live ? live->displayRoster() : QList<PSNRosterEntry>{};
    };
    sources.isPlayback = playback;
    sources.trackingLoaded = [tracking] { return tracking && tracking->isLoaded(); };
    sources.receiverListening = [live] { return live && live->isListening(); };
    sources.mvrFilename = [project] { return project ? project->mvrFilename() : std::nullopt; };
    // An imported file: shown at once, then stored in the project (bytes,
    // name, a bookmark of the file) and the project saved off the main thread.
    sources.imported = [scene, project, shared](MVRSceneSource::Parsed parsed, QString fileName, QString path) {
        // Taken before the move on the next lines, after which parsed may no longer hold its
        // bytes.
        const QByteArray bytes = parsed.bytes;
        if (scene)
            scene->source.adopt(std::move(parsed));
        if (!project)
            return;
        project->setMvrData(bytes);
        project->setMvrFilename(fileName);
        // Saving comes last, so that bytes, name and bookmark go into the same save.
        project->setMvrBookmarkData(Bookmark::create(path));
        project->saveProjectInBackground(shared->appState());
    };
    sources.loaders = stage.loaders;
    sources.log = appStageLog(managers);
    // The take's recorded tracking scanned against the show's zones, rules
    // and cues every 0.05 s on a worker.
    sources.scanViolations = [project, tracking, shared](std::function<void(QList<SafeZoneViolation>)> done) {
        // Holding the reader by shared pointer keeps the track data alive for the worker even if
        // the take is unloaded during the scan.
        const std::shared_ptr<const PSNTrackReader> reader = tracking ? tracking->reader() : nullptr;
        if (!project || !tracking || !tracking->isLoaded() || !reader) {
            // The callback is answered here too, with an empty list, so that violations from an
            // earlier scan need not linger.
            done({});
            return;
        }
        // Zones, rules and cues are copied on the calling thread, so the worker does not touch the
        // managers. Edits made meanwhile do not affect the running scan.
        QThreadPool::globalInstance()->start([reader, zones = project->safeZones(), rules = project->safeZoneRules(),
                                              cues = shared->cueManager().cues(), done = std::move(done)] {
            QList<SafeZoneViolation> found = SafeZoneMonitor::scan(*reader, zones, rules, cues, 0.05);
            // The result goes back to the main thread, where the window's state may be changed.
            runOnMain([done, found = std::move(found)] { done(found); });
        });
    };
    sources.seek = [shared](double seconds) { shared->player().seek(seconds, true); };
    sources.save = [project, shared] {
        if (project)
            project->saveProjectInBackground(shared->appState());
    };

    auto* view = new StageVisualizerView(std::move(sources), managers.defaults());
    // Closing destroys the window and with it the connections that have it as context; the scene
    // stays in the shared object for the next opening.
    view->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<StageVisualizerView> window(view);
    const auto later = [window] {
        if (window)
            window->scheduleRefresh();
    };
    // A scene read through the project's bookmark is kept in the project
    // while the window shows it.
    const auto embed = [window, scene, project] {
        if (!window || !scene || !project)
            return;
        const QByteArray& read = scene->source.bookmarkBytes();
        // Only fills a gap: bytes the project already has are not replaced by those read from the
        // bookmarked file. The refresh below follows in either case.
        if (!read.isEmpty() && !project->mvrData())
            project->setMvrData(read);
        window->refresh();
    };
    QObject::connect(&stage.source, &MVRSceneSource::sceneChanged, view, embed);
    // Apart from the ordinary refresh, because it starts a scan of the whole take. It is tied to
    // the tracking, the zones, the rules and the mode.
    const auto rescan = [window] {
        if (window)
            window->refreshViolations();
    };
    QObject::connect(tracking, &PSNPlaybackController::loadedChanged, view, rescan);
    QObject::connect(project, &ProjectManager::safeZonesChanged, view, rescan);
    QObject::connect(project, &ProjectManager::safeZoneRulesChanged, view, rescan);
    QObject::connect(&managers.appState(), &AppState::modeStateChanged, view, rescan);
    for (auto signal : {&ProjectManager::stageObjectsChanged, &ProjectManager::safeZonesChanged,
                        &ProjectManager::safeZoneRulesChanged, &ProjectManager::psnBindingsChanged,
                        &ProjectManager::mvrFilenameChanged})
        QObject::connect(project, signal, view, later);
    QObject::connect(live, &PSNManager::trackersChanged, view, later);
    QObject::connect(live, &PSNManager::rosterChanged, view, later);
    QObject::connect(live, &PSNManager::statusChanged, view, later);
    QObject::connect(tracking, &PSNPlaybackController::trackersChanged, view, later);
    QObject::connect(tracking, &PSNPlaybackController::loadedChanged, view, later);
    QObject::connect(&managers.appState(), &AppState::modeStateChanged, view, later);
    QObject::connect(&managers.appState(), &AppState::lightingCueChanged, view, later);
    QObject::connect(&managers.cueManager(), &CueManager::cuesChanged, view, later);
    // The recorded tracking follows the player as for the playback screen's
    // panel; the window asks for the loaded take's tracking as it opens.
    const std::shared_ptr<bool> loading = appStageFollowPlayer(shared, tracking);
    // Needed even when the link exists already, since the take may have been loaded before it was
    // made. Four retries give up to five loads, with 1.6 s of waiting.
    appStageReloadTracking(shared, tracking, 4, loading);
    // Run by hand once, as a scene or tracking loaded earlier sends no signal to a window that has
    // just connected.
    embed();
    rescan();
    return view;
}

}  // namespace

void registerStageVisualizerWindow(WindowRegistry& registry, AppManagers& managers)
{
    // Stored here so that the panel's "Pop out" and the tracking settings link can open windows
    // too.
    appStageShared(managers).registry = &registry;
    AppManagers* shared = &managers;
    registry.registerWindow(StageVisualizerView::windowID(),
                            [shared]() -> QWidget* { return makeAppStageVisualizer(*shared); });
}

void installStageVisualizerMenuItem(AppMenuBar& menus, WindowRegistry& registry)
{
    QMenu* view = menus.menu(QStringLiteral("View"));
    // A second call finds the item and adds nothing; without a "View" menu there is nowhere to put
    // it.
    if (!view || menus.action(QStringLiteral("View"), QStringLiteral("Stage Visualizer")))
        return;
    auto* item = new QAction(QStringLiteral("Stage Visualizer"), view);
    item->setObjectName(QStringLiteral("openStageVisualizer"));
    item->setShortcut(KeyMap::shortcut(QStringLiteral("3"), KeyMap::Command | KeyMap::Option));
    // Goes before "Toggle Stage Display"; if that item is absent, Qt takes the null position as
    // the end of the menu.
    view->insertAction(menus.action(QStringLiteral("View"), QStringLiteral("Toggle Stage Display")), item);
    QPointer<WindowRegistry> windows(&registry);
    QObject::connect(item, &QAction::triggered, view, [windows] {
        if (windows)
            windows->open(StageVisualizerView::windowID());
    });
}

}  // namespace corvallet
