/*
 * Builds a note for talk on an intercom track and, while a take records, adds it to that take.
 * addToLiveTake gathers the take time, timecode and live cues from the application, and makeNote
 * does the rest from its arguments alone.
 */
#include "cues/TalkMarkerNotes.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/LiveTakeNotes.h"
#include "model/CueEvent.h"

namespace corvallet {

QString TalkMarkerNotes::trackName(const QList<QString>& trackNames, int index)
{
    if (index >= 0 && index < trackNames.size())
        return trackNames.at(index);
    return QStringLiteral("Intercom");
}

NoteEvent TalkMarkerNotes::makeNote(const QString& trackName, double age, double takeTime, const QString& timecode,
                                    const QList<CueEvent>& cues, const QDateTime& now)
{
    LiveTakeNotes::Stamp stamp;
    // Talk that began 3 seconds ago at take time 10 is placed at 7; at take time 2 it is placed at
    // 0.
    stamp.takeTime = std::max(0.0, takeTime - age);
    stamp.timecode = timecode;
    stamp.lockedTime = timecode;
    stamp.now = now;
    return LiveTakeNotes::makeNote(QStringLiteral("Talk on ") + trackName, NoteCategory::general,
                                   QStringLiteral("Talk marker"), stamp, cues);
}

std::optional<QUuid> TalkMarkerNotes::addToLiveTake(CueManager& cues, AppState& state, const QString& trackName,
                                                   double age)
{
    if (!state.isRecording())
        return std::nullopt;
    const NoteEvent note = makeNote(trackName, age, state.recordingTimestamp,
                                    state.timecodeClock().currentLTC(), cues.liveCues(),
                                    QDateTime::currentDateTimeUtc());
    LiveTakeNotes::addToLiveTake(cues, note);
    // The id of the note just added, by which the caller can refer to it.
    return note.id;
}

}  // namespace corvallet
