/*
 * Sets up the shared field sheet for a take's label or note and sends the typed text to the take's
 * save together with the other value. setupFor() supplies the headings and starting text before
 * the base class is built, and the callback keeps its own copy of the take.
 */
#include "ui/recordings/TakeEditSheet.h"

namespace corvallet {

LibraryFieldSheet::Setup TakeEditSheet::setupFor(TakeEditField field, const TakeEdit& take)
{
    Setup setup;
    if (field == TakeEditField::label) {
        setup.heading = QStringLiteral("Take Label");
        setup.captionAbove = QStringLiteral("A short name for this recording. It shows under the title in the library.");
        setup.placeholder = QStringLiteral("Label");
        // An unset label and an empty one look the same in the field.
        setup.text = take.label.value_or(QString());
    } else {
        setup.heading = QStringLiteral("Take Note");
        setup.captionAbove = QStringLiteral("A note for this recording. It shows as an icon, with the note as a tooltip.");
        setup.multiLine = true;
        // No editor height or font size is given here, unlike for the session note, so the
        // defaults in Setup apply.
        setup.text = take.note.value_or(QString());
    }
    return setup;
}

TakeEditSheet::TakeEditSheet(TakeEditField field, TakeEdit take, QWidget* parent)
    : LibraryFieldSheet(setupFor(field, take),
                        [field, take](const QString& text) {
                            if (!take.save)
                                return;
                            // The save stores both values, so the untouched one goes along: with
                            // the label "A" and the note "Dim", typing "B" as the label calls
                            // save("B", "Dim").
                            if (field == TakeEditField::label)
                                take.save(text, take.note);
                            else
                                take.save(take.label, text);
                        },
                        parent),
      m_field(field)
{
}

}  // namespace corvallet
