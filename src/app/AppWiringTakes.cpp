// The recorder's closed files: a segment sealed after a fault keeps its cues,
// notes and show events; a finished take is listed in the project, saved,
// and added to the recording library, under the name it ends with.

#include "app/AppDelegate.h"

#include "app/AppLibraryLinks.h"
#include "app/AppManagers.h"
#include "app/LiveTakeFiling.h"
#include "app/TakeCompletion.h"
#include "app/TakeRunTimes.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingLibraryManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

namespace corvallet {

LiveTakeFiling& AppDelegate::takeFiling()
{
    if (!m_takeRunTimes)
        m_takeRunTimes = std::make_shared<TakeRunTimes>();
    if (!m_takeFiling)
        m_takeFiling = std::make_shared<LiveTakeFiling>(TakeCompletion(
            {QPointer<AppState>(&m_managers.appState()), QPointer<CueManager>(&m_managers.cueManager()),
             QPointer<ProjectManager>(&m_managers.projectManager()), &m_managers.log(),
             QPointer<RecordingLibraryManager>(&RecordingLibraryManager::shared()), m_takeRunTimes}));
    return *m_takeFiling;
}

void AppDelegate::wireTakes()
{
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    AppLibraryLinks::prepare(library, OtherFileMetaIndex::shared());
    takeFiling();
    // The filing outlives this delegate in the recorder's handlers; it holds
    // every manager weakly.
    const std::shared_ptr<LiveTakeFiling> filing = m_takeFiling;
    RecordingManager& recorder = m_managers.recordingManager();
    recorder.onSegmentSealed = [filing](const QString& path) { filing->completion().segmentSealed(path); };
    // A take the live screen finalises is filed once its act name is final.
    recorder.onFinished = [filing](const QString& path) { filing->recorderFinished(path); };
}

}  // namespace corvallet
