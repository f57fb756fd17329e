#pragma once

#include "model/NoteCategory.h"
#include "model/NoteEvent.h"

#include <QList>
#include <QUuid>

namespace corvallet {

struct RehearsalSide;

// One note as the comparison lists it.
struct DiffNote {
    QUuid id;
    NoteCategory category = NoteCategory::general;
    QString text;  // as stored
};

// Which notes of run A came up again in run B, which did not, and which are
// new in B; notes match by department and normalised text.
struct NotesDiff {
    QList<DiffNote> recurring;
    QList<DiffNote> resolved;
    QList<DiffNote> fresh;  // "new"

    // Department raw value, "|", the text lower-cased with white space runs
    // made one space and trimmed.
    static QString key(const NoteEvent& note);
    static NotesDiff make(const RehearsalSide& a, const RehearsalSide& b);
    // By department display name, then text; code-point order of the
    // composed (NFC) texts, capitals before small letters.
    static void sort(QList<DiffNote>& notes);
};

}  // namespace corvallet
