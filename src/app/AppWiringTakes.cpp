// The recorder's closed files: a segment sealed after a fault keeps its cues,
// notes and show events; a finished take is listed in the project, saved,
// and added to the recording library.

#include "app/AppDelegate.h"

#include "app/AppLibraryLinks.h"
#include "app/AppManagers.h"
#include "app/TakeCompletion.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "library/OtherFileMetaIndex.h"
#include "library/RecordingLibraryManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

namespace corvallet {

void AppDelegate::wireTakes()
{
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    AppLibraryLinks::prepare(library, OtherFileMetaIndex::shared());
    const TakeCompletion completion({QPointer<AppState>(&m_managers.appState()),
                                     QPointer<CueManager>(&m_managers.cueManager()),
                                     QPointer<ProjectManager>(&m_managers.projectManager()), &m_managers.log(),
                                     QPointer<RecordingLibraryManager>(&library)});
    RecordingManager& recorder = m_managers.recordingManager();
    recorder.onSegmentSealed = [completion](const QString& path) { completion.segmentSealed(path); };
    recorder.onFinished = [completion](const QString& path) { completion.finished(path); };
}

}  // namespace corvallet
