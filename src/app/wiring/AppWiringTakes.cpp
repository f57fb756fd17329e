// The recorder's closed files: a segment sealed after a fault keeps its cues,
// notes and show events; a finished take is listed in the project, saved,
// and added to the recording library, under the name it ends with.

#include "app/wiring/AppWiringTakes.h"

#include "app/links/AppLibraryLinks.h"
#include "app/managers/AppManagers.h"
#include "app/live/LiveTakeFiling.h"
#include "app/live/TakeCompletion.h"
#include "app/live/TakeRunTimes.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingLibraryManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

namespace corvallet {

LiveTakeFiling& takeFiling(AppManagers& managers, std::shared_ptr<LiveTakeFiling>& filing, std::shared_ptr<TakeRunTimes>& runTimes)
{
    if (!runTimes)
        runTimes = std::make_shared<TakeRunTimes>();
    if (!filing)
        filing = std::make_shared<LiveTakeFiling>(TakeCompletion(
            {QPointer<AppState>(&managers.appState()), QPointer<CueManager>(&managers.cueManager()),
             QPointer<ProjectManager>(&managers.projectManager()), &managers.log(),
             QPointer<RecordingLibraryManager>(&RecordingLibraryManager::shared()), runTimes}));
    return *filing;
}

void wireTakes(AppManagers& managers, std::shared_ptr<LiveTakeFiling>& filing, std::shared_ptr<TakeRunTimes>& runTimes)
{
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    AppLibraryLinks::prepare(library, OtherFileMetaIndex::shared());
    takeFiling(managers, filing, runTimes);
    // The filing outlives the application delegate in the recorder's
    // handlers; it holds every manager weakly.
    const std::shared_ptr<LiveTakeFiling> kept = filing;
    RecordingManager& recorder = managers.recordingManager();
    recorder.setOnSegmentSealed([kept](const QString& path) { kept->completion().segmentSealed(path); });
    // A take the live screen finalises is filed once its act name is final.
    recorder.setOnFinished([kept](const QString& path) { kept->recorderFinished(path); });
}

}  // namespace corvallet
