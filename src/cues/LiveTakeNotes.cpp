#include "cues/LiveTakeNotes.h"

#include "cues/CueManager.h"
#include "cues/StandingLightingCue.h"
#include "model/CueEvent.h"

namespace corvallet {

NoteEvent LiveTakeNotes::makeNote(const QString& text, NoteCategory category, const QString& author,
                                  const Stamp& stamp, const QList<CueEvent>& cues)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = stamp.takeTime;
    note.ltcTimecode = stamp.timecode;
    note.lockedTime = stamp.lockedTime;
    note.text = text;
    note.category = category;
    // A stamp made without its time still dates the note when it is made.
    note.wallClock = stamp.now.isValid() ? stamp.now : QDateTime::currentDateTimeUtc();
    note.author = author;
    placeAfterStandingLightingCue(note, cues);
    return note;
}

void LiveTakeNotes::addToLiveTake(CueManager& cues, const NoteEvent& made)
{
    // Marked as made here before the cue manager announces it.
    cues.notesCreatedOnThisMac.insert(made.id);
    cues.addNote(made);
}

void LiveTakeNotes::addToLiveTake(CueManager& cues, const NoteEvent& made,
                                  std::function<void(bool saved, const QString& held)> told)
{
    cues.notesCreatedOnThisMac.insert(made.id);
    cues.addNote(made, {}, CueManager::noteSaveBound, [told = std::move(told)](const CueManager::NoteSaving& saving) {
        if (told)
            told(saving.saved, saving.held);
    });
}

}  // namespace corvallet
