#pragma once

#include "model/NoteEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace corvallet::test {

// `count` lighting notes of a crew member, one every 7.5 s of the take,
// each of a line's length: the notes page's long states are made of them.
inline QList<NoteEvent> followSpotNotes(int count)
{
    QList<NoteEvent> notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Follow spot %1 late on the entrance, check the pick-up with the operator").arg(i);
        note.author = QStringLiteral("Sam");
        note.category = NoteCategory::lighting;
        note.wallClock = QDateTime::currentDateTimeUtc();
        note.videoTimestamp = i * 7.5;
        notes.append(note);
    }
    return notes;
}

}  // namespace corvallet::test
