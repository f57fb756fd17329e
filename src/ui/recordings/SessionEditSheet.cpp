/*
 * Sets up the shared field sheet for a session's title or note, and turns the typed text into a
 * whole SessionDetail on save. setupFor() is static because its result is an argument to the base
 * constructor, before this object's own members exist. The callback works from captured copies of
 * the field and the edit for the same reason.
 */
#include "ui/recordings/SessionEditSheet.h"

namespace corvallet {

LibraryFieldSheet::Setup SessionEditSheet::setupFor(SessionEditField field, const SessionEdit& edit)
{
    Setup setup;
    if (field == SessionEditField::title) {
        setup.heading = QStringLiteral("Rename Session");
        setup.placeholder = edit.fallbackTitle;
        // The detail and its title are separately optional, so both are tested before the text is
        // read; if either is missing the field starts empty.
        setup.text = edit.detail && edit.detail->title ? *edit.detail->title : QString();
        setup.caption = QStringLiteral(
            "Shown in the library only. Files on disk keep their names. Clear the name to go back to the default.");
    } else {
        setup.heading = QStringLiteral("Session Note");
        setup.multiLine = true;
        setup.editorHeight = 120;
        setup.editorFontSize = 13;
        setup.text = edit.detail && edit.detail->note ? *edit.detail->note : QString();
    }
    return setup;
}

SessionEditSheet::SessionEditSheet(SessionEditField field, SessionEdit edit, QWidget* parent)
    : LibraryFieldSheet(setupFor(field, edit),
                        [field, edit](const QString& text) {
                            // Calling an empty std::function throws, so an edit without a save
                            // ends here.
                            if (!edit.save)
                                return;
                            const std::optional<SessionDetail>& before = edit.detail;
                            SessionDetail changed;
                            // The save takes a whole detail, so the untouched field has to be
                            // carried along: with "Gala" and the note "Loud" stored, typing
                            // "Matinee" as the title saves "Matinee" and "Loud". Cleared text goes
                            // on as an empty string, not as nullopt.
                            changed.title = field == SessionEditField::title ? std::optional<QString>(text)
                                                                             : (before ? before->title : std::nullopt);
                            changed.note = field == SessionEditField::note ? std::optional<QString>(text)
                                                                           : (before ? before->note : std::nullopt);
                            edit.save(changed);
                        },
                        parent),
      m_field(field)
{
}

}  // namespace corvallet
