// The Notes tab of the playback screen in the running application: the
// screen builds its notes panel itself (ui/playback/PlaybackNotesPanel.h);
// this connects it to the settings, the shared cloud client, the project's
// still folder and the application log.

#include "app/wiring/AppWiringNotesPanel.h"

#include "app/managers/AppManagers.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "ui/playback/PlaybackLaneLinks.h"
#include "ui/playback/PlaybackNotesPanel.h"

#include <QPointer>

namespace corvallet {

void fillNotesPanelLinks(PlaybackLaneLinks& lanes, AppManagers& managers)
{
    PlaybackNotesPanelServices services;
    services.defaults = &managers.defaults();
    services.cloud = &managers.notesCloudClient();
    const QPointer<NoteSnapshotManager> stills(&managers.noteSnapshots());
    services.projectSnapshotsFolder = [stills]() -> std::optional<QUrl> {
        return stills ? stills->projectSnapshotsFolder() : std::nullopt;
    };
    const QPointer<AppLogManager> log(&managers.log());
    services.log = [log](const QString& level, const QString& category, const QString& message) {
        if (log)
            log->log(level, category, message);
    };
    lanes.notesPanel = std::move(services);
}

}  // namespace corvallet
