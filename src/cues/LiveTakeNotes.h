#pragma once

#include "model/NoteEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

namespace corvallet {

class CueManager;
struct CueEvent;

// Notes that links outside the notes views put into the take being recorded
// (a MIDI quick note, a stage display operator message), placed against the
// lighting cue standing at that moment. Main thread.
class LiveTakeNotes {
public:
    struct Stamp {
        double takeTime = 0;
        QString timecode;
        QString lockedTime;
        QDateTime now;
    };

    // A new note at the stamp, with the time since the standing cue and its
    // number text when there is one.
    static NoteEvent makeNote(const QString& text, NoteCategory category, const QString& author, const Stamp& stamp,
                              const QList<CueEvent>& cues);

    // Appends the note to the live take's notes (the stashed ones while a
    // library recording is open), marks it as made on this computer and
    // announces it through the cue manager's note-created handler. A note
    // without a wall clock is dated by the cue manager's clock.
    static void addToLiveTake(CueManager& cues, const NoteEvent& note);
    // As above; `told` learns, within the cue manager's noteSaveBound,
    // whether the take's journal holds the note (CueManager::addNote).
    static void addToLiveTake(CueManager& cues, const NoteEvent& note,
                              std::function<void(bool saved, const QString& held)> told);
};

}  // namespace corvallet
