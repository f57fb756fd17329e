/*
 * Turns received MIDI messages into changes of the show state and entries of the live take. A cue
 * updates the app state first and reaches the cue manager only while a take records; a note is
 * matched against the flag note, then against the department's quick notes, using settings read
 * afresh on each call. Both paths share one helper that places the event on the take's timeline.
 */
#include "app/links/MIDIShowLinks.h"

#include "app/managers/AppSettingsKeys.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/LiveTakeNotes.h"
#include "foundation/UserDefaults.h"
#include "model/NoteCategory.h"
#include "project/ProjectManager.h"

#include <QDateTime>

namespace corvallet {

namespace {

// With an arrival time the take's position is worked out for that instant, so a delay before the
// main thread runs does not shift the event.
double midiTakeTime(const AppState& state, std::optional<std::chrono::nanoseconds> arrivedAt)
{
    return arrivedAt ? state.recordingTimestamp.at(*arrivedAt) : state.recordingTimestamp.seconds();
}

}  // namespace

void MIDIShowLinks::applyCue(AppState& state, CueManager* cues, const LXCue& cue,
                             std::optional<std::chrono::nanoseconds> arrivedAt)
{
    // The same instant goes to the cue's update time and to the fire record, so the two match
    // exactly.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    state.setLightingCue(cue);
    state.setLightingCueUpdatedAt(now);
    state.recordLightingCueFire(cue.cueNumber, now);
    if (!state.isRecording() || !cues)
        return;
    cues->addCue({.cue = cue, .timecode = state.timecodeClock().currentLTC(), .source = CueSource::grandMA2,
                  .videoTime = midiTakeTime(state, arrivedAt)});
}

std::optional<QUuid> MIDIShowLinks::applyNote(AppState& state, CueManager* cues, const ProjectManager* project,
                                              const UserDefaults& defaults, int note,
                                              std::optional<std::chrono::nanoseconds> arrivedAt)
{
    if (!state.isRecording())
        return std::nullopt;
    const std::optional<qint64> flagNote = defaults.integerValue(QLatin1String(AppSettingsKeys::midiFlagNote));
    // A negative stored value matches no note. The flag is tested first, so a flag note lying
    // inside the quick-note range never adds a quick note.
    if (flagNote && *flagNote >= 0 && *flagNote == note) {
        state.setRequestFlag(true);
        return std::nullopt;
    }
    const qint64 firstNote = defaults.integerValue(QLatin1String(AppSettingsKeys::midiNoteBase)).value_or(60);
    const QString departmentText =
        defaults.stringValue(QLatin1String(AppSettingsKeys::midiNoteDepartment)).value_or(QStringLiteral("lighting"));
    const std::optional<NoteCategory> department = noteCategoryFromRawValue(departmentText);
    if (!department)
        return std::nullopt;
    // A stored first note may be any integer: it is compared before the
    // difference is taken, so an extreme value cannot overflow.
    if (firstNote > qint64(note) || firstNote < qint64(note) - 1'000'000)
        return std::nullopt;
    // With the default first note of 60, note 62 gives index 2, the third quick note. The checks
    // above keep the index between 0 and 1,000,000, so the later narrowing to int loses nothing.
    const qint64 index = qint64(note) - firstNote;
    const QStringList quickNotes =
        quickNotesForDepartment(*department, project ? project->quickNotes() : QMap<QString, QStringList>());
    if (index >= quickNotes.size() || !cues)
        return std::nullopt;

    const QString ltc = state.timecodeClock().currentLTC();
    const QString trimmed = ltc.trimmed();
    LiveTakeNotes::Stamp stamp;
    stamp.takeTime = midiTakeTime(state, arrivedAt);
    stamp.timecode = ltc;
    // Blank timecode is kept as it came; otherwise the locked time drops the surrounding spaces.
    stamp.lockedTime = trimmed.isEmpty() ? ltc : trimmed;
    stamp.now = QDateTime::currentDateTimeUtc();
    const NoteEvent added = LiveTakeNotes::makeNote(quickNotes.at(int(index)), *department,
                                                    QStringLiteral("grandMA2"), stamp, cues->liveCues());
    LiveTakeNotes::addToLiveTake(*cues, added);
    return added.id;
}

}  // namespace corvallet
