/*
 * Packs what an edit sheet needs into a value: the stored texts as they are now, and a save
 * closure that writes back later. The texts are a snapshot, so a change made to the project after
 * of() does not reach an edit already handed out. Both closures keep the key or id by value and
 * the project through a QPointer, since they may be called after the project has gone.
 */
#include "ui/recordings/SessionEdit.h"

#include "project/ProjectManager.h"

#include <QPointer>

namespace corvallet {

SessionEdit SessionEdit::of(ProjectManager& project, const QString& sessionKey, const QString& fallbackTitle,
                            LibraryMenuItems menu)
{
    SessionEdit edit;
    edit.fallbackTitle = fallbackTitle;
    const auto stored = project.sessionDetails().constFind(sessionKey);
    // No stored entry leaves detail unset, and the sheet then starts with empty text.
    if (stored != project.sessionDetails().constEnd())
        edit.detail = *stored;
    QPointer<ProjectManager> weak(&project);
    edit.save = [weak, sessionKey](const std::optional<SessionDetail>& detail) {
        // The QPointer is null once the project is destroyed, and the save then does nothing. A
        // given detail is normalized first; an unset one is passed on as nullopt.
        if (weak)
            weak->setSessionDetail(detail ? SessionDetail::normalized(detail->title, detail->note) : std::nullopt,
                                   sessionKey);
    };
    edit.menu = std::move(menu);
    return edit;
}

TakeEdit TakeEdit::of(ProjectManager& project, const QUuid& recordingID)
{
    TakeEdit edit;
    for (const ProjectRecording& recording : project.recordings()) {
        if (recording.id == recordingID) {
            edit.label = recording.takeLabel;
            edit.note = recording.takeNote;
            break;
        }
    }
    QPointer<ProjectManager> weak(&project);
    edit.save = [weak, recordingID](const std::optional<QString>& label, const std::optional<QString>& note) {
        if (weak)
            weak->setTakeDetails(recordingID, label, note);
    };
    return edit;
}

}  // namespace corvallet
