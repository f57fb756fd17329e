#include "cues/TalkMarkerNotes.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"

namespace corvallet {

namespace {

// Cues of the lighting desk; media servers, sound, automation and tracking
// are passed over.
bool isTalkMarkerLightingCue(CueSource source)
{
    return source == CueSource::grandMA3 || source == CueSource::grandMA2 || source == CueSource::eos
           || source == CueSource::unknown;
}

}  // namespace

QString TalkMarkerNotes::trackName(const QList<QString>& trackNames, int index)
{
    if (index >= 0 && index < trackNames.size())
        return trackNames.at(index);
    return QStringLiteral("Intercom");
}

NoteEvent TalkMarkerNotes::makeNote(const QString& trackName, double age, double takeTime, const QString& timecode,
                                    const QList<CueEvent>& cues, const QDateTime& now)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = std::max(0.0, takeTime - age);
    note.ltcTimecode = timecode;
    note.lockedTime = timecode;
    note.text = QStringLiteral("Talk on ") + trackName;
    note.category = NoteCategory::general;
    note.wallClock = now;
    note.author = QStringLiteral("Talk marker");
    for (auto it = cues.crbegin(); it != cues.crend(); ++it) {
        if (!isTalkMarkerLightingCue(it->source) || it->videoTimestamp > note.videoTimestamp)
            continue;
        note.timeSinceLastLXCue = note.videoTimestamp - it->videoTimestamp;
        note.lastLXCueLabel = it->numberText();
        break;
    }
    return note;
}

std::optional<QUuid> TalkMarkerNotes::addToLiveTake(CueManager& cues, AppState& state, const QString& trackName,
                                                   double age)
{
    if (!state.isRecording())
        return std::nullopt;
    const NoteEvent note = makeNote(trackName, age, state.recordingTimestamp,
                                    state.timecodeClock().currentLTC(), cues.liveCues(),
                                    QDateTime::currentDateTimeUtc());
    QList<NoteEvent> notes = cues.liveNotes();
    notes.append(note);
    cues.setLiveNotes(notes);
    cues.notesCreatedOnThisMac.insert(note.id);
    if (cues.onNoteCreated)
        cues.onNoteCreated(note.id);
    return note.id;
}

}  // namespace corvallet
