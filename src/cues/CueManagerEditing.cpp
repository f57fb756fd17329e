// Editing the open take's notes, markers and cuepoints, and the small reads
// and writes of its record (recording date, session note, channel map).

#include "cues/CueManager.h"
#include "cues/StandingLightingCue.h"

#include "model/CrewLabels.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

namespace corvallet {

namespace {

const QString notesCategory = QStringLiteral("notes");

// Blank and absent text both come back as nullopt, so an author, role or pronunciation stored
// through here is either unset or trimmed and non-empty: "  Ann " becomes "Ann", "   " becomes
// nullopt.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Formats note texts for the log so that each one's limits stay visible even when it holds commas
// or quotes: the texts Go and say "hi" give ["Go", "say \"hi\""]. An empty list gives [].
QString quotedList(const QStringList& texts)
{
    QStringList quoted;
    for (const QString& text : texts) {
        QString escaped = text;
        // Backslashes are doubled before quotes are escaped. In the other order the backslash just
        // put in front of a quote would itself be doubled.
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The "%g" form of a cue number without the printf family.
QString numberG(double value)
{
    // Six significant digits with trailing zeros dropped, so cue 12.0 reads "12" and cue 12.5
    // reads "12.5".
    return QString::number(value, 'g', 6);
}

QString passwdFullName()
{
    // The entry belongs to the C library and a later passwd lookup may overwrite it, so the name
    // is copied into a QString before returning.
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_gecos)
        return {};
    // The GECOS field: full name first, then office and phone after commas.
    return QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

}  // namespace

// The pointer leads into the list passed in and holds only until that list is changed. Editing
// methods pass a copy of m_notes, write through the pointer and then hand the whole copy to
// setNotes; m_notes itself is untouched until then. Where ids repeat, only the first match is
// found.
NoteEvent* CueManager::firstNote(const QUuid& id, QList<NoteEvent>& notes)
{
    for (NoteEvent& note : notes) {
        if (note.id == id)
            return &note;
    }
    return nullptr;
}

// Saves that write sidecarMeta as it stands, such as the audio channel map, take their notes from
// this copy. An edit that skipped it would leave the old notes in those saves. Without a record
// there is nothing to update.
void CueManager::mirrorNotes()
{
    if (sidecarMeta)
        sidecarMeta->notes = m_notes;
}

// The id is generated here and returned, so the caller can refer to the note afterwards. Author
// and role are optional, and blank ones are stored as unset.
QUuid CueManager::addRemoteNote(const QString& text, const QString& timecode, const QString& lockedTime,
                                NoteCategory category, const QList<NoteCategory>& extraCategories, double videoTime,
                                const QDateTime& wallClock, const std::optional<QString>& author,
                                const std::optional<QString>& authorRole, bool liveTake, bool thisStation)
{
    // A note that arrives while capture runs and a library recording is open
    // for review belongs to the take being recorded, whatever the caller
    // says: the reviewed recording must not gain notes from tonight's show.
    const bool intoLive = liveTake || hasStash();
    // The cues must come from the same take the note goes into, or the note would be placed
    // against the lighting cues of another recording.
    const QList<CueEvent>& cueList = intoLive ? liveCues() : m_cues;

    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = videoTime;
    note.ltcTimecode = timecode;
    const QString locked = lockedTime.trimmed();
    note.lockedTime = locked.isEmpty() ? timecode : locked;
    note.text = text;
    note.category = category;
    for (NoteCategory extra : extraCategories) {
        // The main category is left out of the extras so that it is not listed twice on the note.
        if (extra != category)
            note.extraCategories.append(extra);
    }
    // A caller without a wall clock (a remote note whose sender gave none)
    // gets the time the note reached this computer.
    note.wallClock = wallClock.isValid() ? wallClock : now();
    placeAfterStandingLightingCue(note, cueList);
    note.author = trimmedOrNone(author);
    note.authorRole = trimmedOrNone(authorRole);
    addNote(note, {.intoLiveTake = intoLive, .inWallClockOrder = false, .thisStation = thisStation});
    return note.id;
}

// This is a count plus one, not the highest number found in a name: with three markers open the
// result is 4, and cuepoints count as well.
int CueManager::nextMarkerNumber() const
{
    int count = 0;
    for (const NoteEvent& note : m_notes)
        count += note.isMarker ? 1 : 0;
    return count + 1;
}

MarkerAnchor CueManager::markerAnchor(const QString& timecode, const QList<TimecodeSection>& sections)
{
    const std::optional<double> seconds = parseTimecodeComponents(timecode);
    // Text that does not parse has no seconds to look up, so it is tested first. Only a timecode
    // that parses and falls inside a known section anchors the marker to LTC; otherwise the video
    // time is the anchor.
    if (seconds && TimecodeSection::sectionContaining(sections, *seconds))
        return MarkerAnchor::ltc;
    return MarkerAnchor::video;
}

// The caller decides which take receives the marker. Unlike addRemoteNote, this method does not
// redirect to the live take when one is stashed.
NoteEvent CueManager::addMarker(const QString& name, NoteCategory category, const QString& timecode, MarkerKind kind,
                                std::optional<double> fade, double videoTime, std::optional<double> callerLead,
                                const std::optional<QString>& pronunciation, const QList<TimecodeSection>& sections,
                                const std::optional<QString>& recording, bool liveTake)
{
    const bool cuepoint = kind == MarkerKind::cuepoint;
    // Numbered within the take the marker goes into: while a library
    // recording is reviewed during capture that is the stashed live take,
    // not the notes on screen.
    int markers = 0;
    for (const NoteEvent& existing : liveTake ? liveNotes() : m_notes)
        markers += existing.isMarker ? 1 : 0;
    // Markers and cuepoints share one count: with two of either kind present, the next unnamed one
    // is "Marker 3" or "Cuepoint 3". The default is used only when the given name is blank.
    const QString defaultName = (cuepoint ? QStringLiteral("Cuepoint ") : QStringLiteral("Marker "))
        + QString::number(markers + 1);
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = name.trimmed().isEmpty() ? defaultName : name.trimmed();
    note.videoTimestamp = videoTime;
    note.ltcTimecode = timecode;
    note.lockedTime = timecode.trimmed().isEmpty() ? timecode : timecode.trimmed();
    // The category argument has no effect on a cuepoint, which is created as general.
    note.category = cuepoint ? NoteCategory::general : category;
    note.wallClock = now();
    note.isMarker = true;
    note.anchorMode = markerAnchor(timecode, sections);
    note.markerKind = kind;
    if (cuepoint) {
        note.fadeSeconds = fade;
        note.callerLeadSeconds = callerLead;
        note.pronunciation = trimmedOrNone(pronunciation);
    }
    addNote(note, {.intoLiveTake = liveTake, .inWallClockOrder = false, .announce = false});
    // saveMetadata writes the lists that are open now, so it follows only a marker added to the
    // open take. A marker for the live take is not saved from here.
    if (!liveTake)
        (void)saveMetadata(recording);
    return note;
}

void CueManager::editNote(const QUuid& id, const QString& text, NoteCategory category, std::optional<double> fade,
                          std::optional<double> callerLead, const std::optional<QString>& pronunciation,
                          const std::optional<QString>& recording)
{
    QList<NoteEvent> notes = m_notes;
    NoteEvent* note = firstNote(id, notes);
    if (!note)
        return;
    // Blank text keeps the old wording, so an edit cannot leave a note without text this way.
    if (!text.trimmed().isEmpty())
        note->text = text.trimmed();
    note->category = category;
    // For a cuepoint these three values are replaced as a set: passing nullopt clears the stored
    // value rather than keeping it. For other notes the arguments are ignored.
    if (note->markerKind == MarkerKind::cuepoint) {
        note->fadeSeconds = fade;
        note->callerLeadSeconds = callerLead;
        note->pronunciation = trimmedOrNone(pronunciation);
    }
    setNotes(notes);
    mirrorNotes();
    (void)saveMetadata(recording);
}

// Returns the video time the note had before, which moveCuepoint needs for its undo step. An
// unknown id gives nullopt, and nothing is changed or saved.
std::optional<double> CueManager::moveNote(const QUuid& id, const QString& timecode,
                                           const std::optional<QString>& recording, double newTime)
{
    QList<NoteEvent> notes = m_notes;
    NoteEvent* note = firstNote(id, notes);
    if (!note)
        return std::nullopt;
    const double previous = note->videoTimestamp;
    note->videoTimestamp = newTime;
    note->ltcTimecode = timecode;
    note->lockedTime = timecode;
    setNotes(notes);
    mirrorNotes();
    (void)saveMetadata(recording);
    return previous;
}

void CueManager::moveCuepoint(const QUuid& id, UndoRegistrar undo, std::function<QString(double)> timecodeForTime,
                              std::function<void()> afterMove, const std::optional<QString>& recording,
                              double newTime)
{
    const QString timecode = timecodeForTime ? timecodeForTime(newTime) : QString();
    const std::optional<double> previous = moveNote(id, timecode, recording, newTime);
    if (!previous)
        return;
    if (afterMove)
        afterMove();
    if (!undo)
        return;
    // The undo action holds the manager weakly: an undo stack can outlive it.
    QPointer<CueManager> self(this);
    // Undo runs the same method with the old time, and that call registers its own opposite, which
    // is what makes redo work. Moving from 10 to 14 registers a return to 10; running that
    // registers a move to 14. The timecode is worked out again from the time, not restored from
    // the earlier text.
    undo(QStringLiteral("Move Cuepoint"), [self, id, undo, timecodeForTime, afterMove, recording, time = *previous] {
        if (self)
            self->moveCuepoint(id, undo, timecodeForTime, afterMove, recording, time);
    });
}

// Removes each note with this id, not just the first, and returns whether the save succeeded. The
// save runs even when no note matched.
bool CueManager::deleteNote(const QUuid& id, const std::optional<QString>& recording)
{
    QStringList matching;
    QList<NoteEvent> kept;
    for (const NoteEvent& note : m_notes) {
        if (note.id == id)
            matching.append(note.text);
        else
            kept.append(note);
    }
    if (matching.size() > 1) {
        cuelog::error(notesCategory, QStringLiteral("Delete of ") + id.toString(QUuid::WithoutBraces).toUpper()
                                         + QStringLiteral(" matched ") + QString::number(matching.size())
                                         + QStringLiteral(" notes, duplicate ids: ") + quotedList(matching));
    }
    setNotes(kept);
    mirrorNotes();
    if (!matching.isEmpty()) {
        // The stashed copies are cleared before the signal, so a slot that looks at them no longer
        // finds the note.
        dropFromStashedLiveTake(id);
        // m_deletingFrom is set only while the signal is being emitted. Directly connected slots
        // run inside that span; a queued slot would run after the reset.
        m_deletingFrom = recording;
        emit noteDeleted(id);
        m_deletingFrom.reset();
    }
    return saveMetadata(recording);
}

// The in-memory counterpart of deleteNote: it writes no metadata and does not set m_deletingFrom,
// so a caller that wants the removal on disk must save. The signal goes out only if a note was
// really removed.
void CueManager::removeNote(const QUuid& id)
{
    QList<NoteEvent> kept;
    for (const NoteEvent& note : m_notes) {
        if (note.id != id)
            kept.append(note);
    }
    const bool removed = kept.size() != m_notes.size();
    setNotes(kept);
    mirrorNotes();
    if (removed) {
        dropFromStashedLiveTake(id);
        emit noteDeleted(id);
    }
}

void CueManager::dropFromStashedLiveTake(const QUuid& id)
{
    // Put aside behind another screen, the take's notes are still the ones
    // shown until another record is read: one deleted there is the take's.
    if (!hasStash() || !holdingLiveTake)
        return;
    const auto deleted = [&id](const NoteEvent& note) { return note.id == id; };
    // The stash holds the notes twice, as a list and inside its record. Both are filtered, since a
    // copy left alone would still hold the deleted note.
    if (m_stashedLiveNotes)
        m_stashedLiveNotes->removeIf(deleted);
    if (m_stashedLiveSidecar && m_stashedLiveSidecar->notes)
        m_stashedLiveSidecar->notes->removeIf(deleted);
}

// Keeps the first note of each id in the existing order and returns how many were dropped: ids A,
// B, A leave A, B and return 1. The dropped texts go to the log, because the notes are gone from
// the list.
int CueManager::dropDuplicateNotes()
{
    QSet<QUuid> seen;
    QList<NoteEvent> kept;
    QStringList dropped;
    for (const NoteEvent& note : m_notes) {
        if (seen.contains(note.id)) {
            dropped.append(note.text);
            continue;
        }
        seen.insert(note.id);
        kept.append(note);
    }
    if (dropped.isEmpty())
        return 0;
    setNotes(kept);
    cuelog::error(notesCategory, QStringLiteral("Dropped ") + QString::number(dropped.size())
                                     + QStringLiteral(" note(s) sharing an id with another: ") + quotedList(dropped));
    return int(dropped.size());
}

void CueManager::replaceNotesKeepingMarkers(const QList<NoteEvent>& incoming)
{
    // An empty incoming list means no change; it does not clear the notes.
    if (incoming.isEmpty())
        return;
    QSet<QUuid> markerIDs;
    QList<NoteEvent> marks;
    for (const NoteEvent& note : m_notes) {
        if (note.isMarker) {
            markerIDs.insert(note.id);
            marks.append(note);
        }
    }
    QList<NoteEvent> result;
    for (const NoteEvent& note : incoming) {
        // The marker already here wins over an incoming note with the same id. With marker M and
        // note A open, incoming M and B give B followed by the local M, and A is gone.
        if (!markerIDs.contains(note.id))
            result.append(note);
    }
    result.append(marks);
    setNotes(result);
    mirrorNotes();
}

void CueManager::setNoteDone(const QUuid& id, bool done, const std::optional<QString>& name)
{
    QList<NoteEvent> notes = m_notes;
    NoteEvent* note = firstNote(id, notes);
    if (!note)
        return;
    note->isDone = done;
    if (done) {
        note->completedAt = now();
        // The hook, when set, replaces the system account lookup as the source of the name.
        const QString systemName = m_systemFullUserName ? m_systemFullUserName() : passwdFullName();
        note->completedBy = operatorDisplayName(name, systemName, std::nullopt);
    } else {
        note->completedAt.reset();
        note->completedBy.reset();
    }
    // The signal carries a copy of the changed note, so slots do not depend on the pointer into
    // the local list.
    const NoteEvent updated = *note;
    setNotes(notes);
    mirrorNotes();
    emit noteCompletionChanged(updated);
}

// Takes the name as it was sent and fills in the current time only if none came. It does not emit
// noteCompletionChanged, so slots on that signal hear of completions set through setNoteDone, not
// of these.
void CueManager::applyRemoteNoteDone(const QUuid& id, bool done, const std::optional<QString>& completedBy,
                                     const std::optional<QDateTime>& completedAt)
{
    QList<NoteEvent> notes = m_notes;
    NoteEvent* note = firstNote(id, notes);
    if (!note)
        return;
    note->isDone = done;
    // Reopening a note clears both values, even if the sender still supplied them.
    note->completedBy = done ? completedBy : std::nullopt;
    note->completedAt = done ? std::optional<QDateTime>(completedAt.value_or(now())) : std::nullopt;
    setNotes(notes);
    mirrorNotes();
}

void CueManager::setNoteSnapshotFilename(const std::optional<QString>& filename, const QUuid& id)
{
    QList<NoteEvent> notes = m_notes;
    NoteEvent* note = firstNote(id, notes);
    if (!note) {
        // A crew note of the live take set aside while a recording is
        // reviewed: its still is named there, and comes back with the take.
        if (m_stashedLiveNotes) {
            // This pointer leads into the stashed list itself, not into a copy, so the assignment
            // is the whole change and setNotes is not involved.
            if (NoteEvent* live = firstNote(id, *m_stashedLiveNotes))
                live->snapshotFilename = filename;
        }
        return;
    }
    note->snapshotFilename = filename;
    setNotes(notes);
    mirrorNotes();
}

void CueManager::setNoteAnnotation(const std::optional<QList<AnnotationShape>>& shapes, const QUuid& id)
{
    QList<NoteEvent> notes = m_notes;
    NoteEvent* note = firstNote(id, notes);
    if (!note)
        return;
    // An empty drawing is stored as unset, so a note whose shapes were all erased looks the same
    // as one never drawn on.
    note->annotation = shapes && !shapes->isEmpty() ? shapes : std::nullopt;
    setNotes(notes);
    mirrorNotes();
}

SidecarData CueManager::freshRecordFor(const QString& movie, double frameRate) const
{
    SidecarData record;
    // Only the last suffix is removed: "show.act1.mov" gives "show.act1".
    record.showName = QFileInfo(movie).completeBaseName();
    record.sessionType.clear();
    record.frameRate = frameRate;
    record.dropFrame = false;
    const std::optional<QDateTime> created = m_movieCreationDate ? m_movieCreationDate(movie) : std::nullopt;
    // Without a creation date the current time is just a filler. The flag below marks it as such,
    // and recordingDate() then reports no date.
    record.recordingDate = created ? *created : now();
    record.recordingDateUnknown = !created.has_value();
    return record;
}

// Creates the record on first use, if a recording is named, and then writes it with the current
// lists. Other methods here also call it just to make sure a record exists.
bool CueManager::saveMetadata(const std::optional<QString>& recording, SaveDone done)
{
    if (!sidecarMeta && recording) {
        sidecarMeta = freshRecordFor(*recording, 25);
        // The new record holds what is open now, so a later save of the record
        // itself (a waveform, a channel map) does not drop these lists.
        sidecarMeta->cues = m_cues;
        if (!m_notes.isEmpty())
            sidecarMeta->notes = m_notes;
        const QString ext = QFileInfo(*recording).suffix().toLower();
        // For these two types the metadata location is the movie itself; others get a separate
        // sidecar path. The suffix is lowercased first, so "TAKE.MP4" counts too.
        if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v"))
            setMetadataURL(*recording);
        else
            setMetadataURL(sidecarURL(*recording));
    }
    if (!sidecarMeta)
        return false;
    // The current lists go into a copy, and these lines leave sidecarMeta as it was. That is why
    // the editing methods call mirrorNotes as well as saving.
    SidecarData record = *sidecarMeta;
    record.cues = m_cues;
    record.notes = m_notes.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(m_notes);
    const QList<TimecodeSegment> segments = timecodeSegmentsIncludingOpen();
    record.timecodeSegments = segments;
    record.timecodeSections = timecodeSections.isEmpty()
        ? std::nullopt
        : std::optional<QList<TimecodeSection>>(timecodeSections);
    return persistMetadata(record, recording, QStringLiteral("notes"), std::move(done));
}

std::optional<QDateTime> CueManager::recordingDate() const
{
    if (!sidecarMeta || sidecarMeta->recordingDateUnknown)
        return std::nullopt;
    return sidecarMeta->recordingDate;
}

void CueManager::setSessionNote(const QString& text)
{
    // Changes the record in memory only; a later save has to write it. Empty text clears the note,
    // and without a record the text is not kept.
    if (sidecarMeta)
        sidecarMeta->sessionNote = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool CueManager::setRecordingDate(const QDateTime& date, const QString& movie)
{
    // Called here to create the missing record. Its result can be ignored because the save that
    // carries the new date comes at the end.
    if (!sidecarMeta)
        (void)saveMetadata(movie);
    if (!sidecarMeta)
        return false;
    sidecarMeta->recordingDate = date;
    // While this flag is set, recordingDate() returns nullopt, so a new date would stay hidden
    // without clearing it.
    sidecarMeta->recordingDateUnknown = false;
    // Listeners are told before the save, so they see the new date even if writing it then fails.
    emit recordingDateChanged();
    return saveMetadata(movie);
}

bool CueManager::saveAudioChannelMap(const QList<AudioChannelRoute>& routes, const std::optional<QString>& video)
{
    if (!sidecarMeta && video)
        (void)saveMetadata(video);
    if (!sidecarMeta)
        return false;
    sidecarMeta->audioChannelMap = routes.isEmpty() ? std::nullopt
                                                    : std::optional<QList<AudioChannelRoute>>(routes);
    // Writes the record as it stands, without collecting the open lists again as saveMetadata
    // does. Its notes are therefore those last mirrored into it.
    return persistMetadata(*sidecarMeta, metadataVideoURL, QStringLiteral("audio-channel-map"));
}

bool CueManager::saveScannedTimecode(const QList<TimecodeSegment>& segments, const QList<AudioChannelRoute>& mapping,
                                     const std::optional<QString>& video)
{
    if (!sidecarMeta && video)
        (void)saveMetadata(video);
    if (!sidecarMeta)
        return false;
    sidecarMeta->timecodeSegments =
        segments.isEmpty() ? std::nullopt : std::optional<QList<TimecodeSegment>>(segments);
    // The two empty inputs differ: no segments clears the stored timecode, while an empty mapping
    // leaves the stored channel map alone.
    if (!mapping.isEmpty())
        sidecarMeta->audioChannelMap = mapping;
    return persistMetadata(*sidecarMeta, metadataVideoURL, QStringLiteral("scanned-timecode"));
}

QList<CueManager::LightingCueStamp> CueManager::liveLightingCueStamps() const
{
    QList<LightingCueStamp> stamps;
    for (const CueEvent& cue : liveCues()) {
        if (!isLightingSource(cue.source))
            continue;
        // Wall-clock time is turned from milliseconds into seconds with the fraction kept: cue
        // 12.5 at 1700000000250 ms becomes "LX 12.5" with 1700000000.25.
        stamps.append({QStringLiteral("LX ") + numberG(cue.cueNumber), cue.videoTimestamp,
                       double(cue.wallClockTime.toMSecsSinceEpoch()) / 1000.0});
    }
    return stamps;
}

void CueManager::recordMarkAuthoring(bool cuepoint)
{
    const QString kind = cuepoint ? QStringLiteral("cuepoint") : QStringLiteral("marker");
    if (m_trackUsageOnce)
        m_trackUsageOnce(kind, QStringLiteral("authoring_used"), QVariantMap{{QStringLiteral("kind"), kind}});
}

}  // namespace corvallet

namespace corvallet {

std::function<void()> CueManager::holdSaves(std::chrono::milliseconds bound)
{
    QStringList files;
    const std::optional<QString> record = deletionRecord();
    // The live take is the record only while it is the one open (not
    // behind a recording under review) or the deletion names its movie.
    const bool live = record ? liveTakeURL && sameStandardizedFile(*record, *liveTakeURL) : holdingLiveTake && !hasStash();
    std::vector<std::optional<QString>> held;
    if (live)
        held = {liveTakeURL, m_liveRecoveryURL, m_recoveryURL};
    else
        held = {m_metadataURL, m_recoveryURL != m_liveRecoveryURL ? m_recoveryURL : std::nullopt};
    // Both the movie and its sidecar path are listed, because saveMetadata may place a record in
    // either, depending on the file type.
    if (record) {
        held.push_back(record);
        held.push_back(sidecarURL(*record));
    }
    // Any of these paths may be unset, and only those that exist as values are passed on.
    for (const std::optional<QString>& file : held)
        if (file)
            files.append(*file);
    return holdSavesOf(bound, files);
}

}  // namespace corvallet
