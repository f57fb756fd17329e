#pragma once

#include "model/NoteEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

class AppState;
class CueManager;
struct CueEvent;

// Talk heard on an intercom track becomes a note in the live take, placed
// where the talk began, with the lighting cue standing at that moment.
class TalkMarkerNotes {
public:
    // "Talk on <track>" for talk that began `age` seconds ago: at the take
    // time less the age (never before the start), the current timecode, and
    // the last lighting cue at or before that time among `cues`.
    static NoteEvent makeNote(const QString& trackName, double age, double takeTime, const QString& timecode,
                              const QList<CueEvent>& cues, const QDateTime& now);
    // The track's name, or "Intercom" for an index outside the list.
    static QString trackName(const QList<QString>& trackNames, int index);

    // Adds the note to the live take (the stashed one while a library
    // recording is open), marks it as made on this computer and announces it;
    // none, with nothing added, while no take records.
    static std::optional<QUuid> addToLiveTake(CueManager& cues, AppState& state, const QString& trackName,
                                              double age);
};

}  // namespace corvallet
