/*
 * Creates the sheets that edit one text field of a session or a take and store it through
 * ProjectManager. Each function reads the current values, fills a LibraryFieldSheet::Setup for the
 * chosen field, and gives the sheet a callback that writes the result. The callback holds copies
 * of both fields from the moment of opening, together with a guarded pointer, so it does nothing
 * if the project is gone by the time the text arrives.
 */
#include "ui/recordings/LibrarySessionEdits.h"

#include "project/ProjectManager.h"
#include "ui/recordings/LibraryFieldSheet.h"

#include <QPointer>

namespace corvallet {

LibraryFieldSheet* LibrarySessionEdits::sessionSheet(ProjectManager& project, const QString& sessionKey,
                                                     const QString& fallbackTitle, SessionField field,
                                                     QWidget* parent)
{
    // None means that nothing is stored for this session; `value` alone would return a default
    // SessionDetail and hide the difference.
    const std::optional<SessionDetail> detail = project.sessionDetails().contains(sessionKey)
                                                    ? std::optional<SessionDetail>(project.sessionDetails().value(sessionKey))
                                                    : std::nullopt;
    LibraryFieldSheet::Setup setup;
    if (field == SessionField::title) {
        setup.heading = QStringLiteral("Rename Session");
        // The default title is only a placeholder. The text stays empty without a stored title, so
        // the default is not offered as if the user had typed it.
        setup.placeholder = fallbackTitle;
        setup.text = detail && detail->title ? *detail->title : QString();
        setup.caption = QStringLiteral(
            "Shown in the library only. Files on disk keep their names. Clear the name to go back to the default.");
    } else {
        setup.heading = QStringLiteral("Session Note");
        setup.multiLine = true;
        setup.editorHeight = 120;
        setup.editorFontSize = 13;
        setup.text = detail && detail->note ? *detail->note : QString();
    }
    QPointer<ProjectManager> weak(&project);
    return new LibraryFieldSheet(setup, [weak, sessionKey, field, detail](const QString& text) {
        if (!weak)
            return;
        // Title and note are stored together, so both are filled in each time. With title "Intro"
        // and note "Loud", changing the note to "Quiet" passes "Intro" and "Quiet".
        SessionDetail changed;
        changed.title = field == SessionField::title ? std::optional<QString>(text)
                                                     : (detail ? detail->title : std::nullopt);
        changed.note = field == SessionField::note ? std::optional<QString>(text) : (detail ? detail->note : std::nullopt);
        // The edited text is passed as a present value even when it is empty; `normalized` sees
        // both fields before they are stored.
        weak->setSessionDetail(SessionDetail::normalized(changed.title, changed.note), sessionKey);
    }, parent);
}

LibraryFieldSheet* LibrarySessionEdits::takeSheet(ProjectManager& project, const QUuid& recordingID, TakeField field,
                                                  QWidget* parent)
{
    std::optional<QString> label;
    std::optional<QString> note;
    // Copies are taken because the callback outlives this loop. If no recording has the id, both
    // stay unset and the sheet opens blank.
    for (const ProjectRecording& recording : project.recordings()) {
        if (recording.id == recordingID) {
            label = recording.takeLabel;
            note = recording.takeNote;
            break;
        }
    }
    LibraryFieldSheet::Setup setup;
    if (field == TakeField::label) {
        setup.heading = QStringLiteral("Take Label");
        setup.captionAbove = QStringLiteral("A short name for this recording. It shows under the title in the library.");
        setup.placeholder = QStringLiteral("Label");
        setup.text = label.value_or(QString());
    } else {
        setup.heading = QStringLiteral("Take Note");
        setup.captionAbove = QStringLiteral("A note for this recording. It shows as an icon, with the note as a tooltip.");
        setup.multiLine = true;
        setup.text = note.value_or(QString());
    }
    QPointer<ProjectManager> weak(&project);
    return new LibraryFieldSheet(setup, [weak, recordingID, field, label, note](const QString& text) {
        if (!weak)
            return;
        // setTakeDetails takes label and note together, so the field not being edited goes back in
        // as it was read above.
        if (field == TakeField::label)
            weak->setTakeDetails(recordingID, text, note);
        else
            weak->setTakeDetails(recordingID, label, text);
    }, parent);
}

}  // namespace corvallet
