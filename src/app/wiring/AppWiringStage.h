#pragma once

namespace corvallet {

class AppManagers;
class AppMenuBar;
class MVRSceneSource;
class WindowRegistry;
struct PlaybackLaneLinks;

// The playback screen's stage panel (compact and full) over the project's
// stage objects, zones, cue rules and bindings, and the take's recorded
// tracking, which follows the player.
void fillAppStageLinks(PlaybackLaneLinks& lanes, AppManagers& managers);

// The project's imported scene, parsed off the main thread and shared by the
// stage views of the application.
MVRSceneSource& appStageScene(AppManagers& managers);

// The stage visualiser window "stage-visualizer", opened by the playback
// screen's stage panel and by the View menu's "Stage Visualizer".
void registerStageVisualizerWindow(WindowRegistry& registry, AppManagers& managers);
void installStageVisualizerMenuItem(AppMenuBar& menus, WindowRegistry& registry);

}  // namespace corvallet
