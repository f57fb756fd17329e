#pragma once

// What a crew page printed of a note it queued, and the note of a list by
// its text.

#include "model/NoteEvent.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet::test {

// The take a queued note named and its moment, as the page printed them.
struct Queued {
    QString takeId;
    double takeTime = 0;
    double clientEpoch = 0;
};

// The first of `notes` whose text is `text`.
inline std::optional<NoteEvent> noteTitled(const QList<NoteEvent>& notes, const QString& text)
{
    for (const NoteEvent& note : notes)
        if (note.text == text)
            return note;
    return std::nullopt;
}

}  // namespace corvallet::test
