#include "ui/live/LiveNotes.h"
#include "ui/kit/HandBackOf.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/CueMovieFiles.h"
#include "cues/LiveTakeNotes.h"
#include "cues/StandingLightingCue.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

#include <QPointer>

#include <cmath>
#include <limits>
#include <memory>

namespace corvallet {

LiveNotes::Recorder LiveNotes::Recorder::of(RecordingManager& recorder)
{
    QPointer<RecordingManager> weak(&recorder);
    Recorder peer;
    peer.isRecording = [weak] { return weak && weak->isRecording(); };
    peer.outputURL = [weak] { return weak ? weak->outputURL() : QString(); };
    peer.captureNextNoteFrame = [weak](std::function<void(const QByteArray&)> callback) {
        if (!weak)
            return;
        // Put out by other askers' keys before a frame came, it is told so
        // with no bytes.
        auto shared = std::make_shared<std::function<void(const QByteArray&)>>(std::move(callback));
        weak->captureNextNoteFrame.store(
            QUuid(), [shared](const QByteArray& jpeg) { (*shared)(jpeg); }, QString(),
            [shared] { (*shared)(QByteArray()); });
    };
    return peer;
}

LiveNotes::LiveNotes(AppState& state, CueManager& cues, UserDefaults& defaults, Recorder recorder,
                     std::function<QList<TimecodeSection>()> timecodeSections, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_cues(cues)
    , m_defaults(defaults)
    , m_recorder(std::move(recorder))
    , m_timecodeSections(std::move(timecodeSections))
{
}

std::unique_ptr<LiveNotes> LiveNotes::make(AppState& state, CueManager& cues, UserDefaults& defaults,
                                           RecordingManager& recorder, ProjectManager& project, QObject* parent)
{
    QPointer<ProjectManager> weakProject(&project);
    return std::make_unique<LiveNotes>(
        state, cues, defaults, Recorder::of(recorder),
        [weakProject] { return weakProject ? weakProject->timecodeSections() : QList<TimecodeSection>(); }, parent);
}

void LiveNotes::setNoteText(const QString& text)
{
    if (m_noteText == text)
        return;
    m_noteText = text;
    emit noteTextChanged();
}

void LiveNotes::setNoteCategory(NoteCategory category)
{
    if (m_noteCategory == category)
        return;
    m_noteCategory = category;
    emit noteCategoryChanged();
}

void LiveNotes::setPendingNoteDraft(const std::optional<PendingNoteDraft>& draft)
{
    m_pendingNoteDraft = draft;
    ++m_draftSerial;
    m_draftFrame.reset();
    m_draftFrameLost = false;
    emit pendingNoteDraftChanged();
}

void LiveNotes::noteCaptureShownChanged(bool shown)
{
    if (shown) {
        openNoteDraft();
        return;
    }
    // A department chosen in advance applies to one sheet only. Typed text
    // that was not added keeps its draft (and its moment) for the next look.
    m_state.setPendingNoteCategory(std::nullopt);
    if (m_noteText.isEmpty())
        setPendingNoteDraft(std::nullopt);
}

void LiveNotes::recordingChanged(bool recording)
{
    if (recording && m_state.showNoteCapture() && !m_pendingNoteDraft)
        openNoteDraft();
}

void LiveNotes::openNoteDraft()
{
    if (!m_state.isRecording())
        return;
    setNoteText(QString());
    setNoteCategory(m_state.pendingNoteCategory().value_or(NoteCategory::general));

    std::optional<QString> lastCueLabel;
    if (const CueEvent* last =
            standingLightingCue(m_cues.liveCues(), std::numeric_limits<double>::infinity()))
        lastCueLabel = last->displayTitle() + QLatin1Char(' ') + last->cleanLabel();

    PendingNoteDraft draft;
    draft.ltc = m_state.timecodeClock().currentLTC();
    draft.lockedTime = noteLockedTime();
    draft.videoTimestamp = m_state.recordingTimestamp;
    draft.wallClock = m_now();
    draft.lastCueLabel = lastCueLabel;
    setPendingNoteDraft(draft);
}

QString LiveNotes::formatElapsed(double seconds)
{
    const double clamped = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const qint64 hundredths = qint64(std::llround(clamped * 100));
    const qint64 minutes = hundredths / 6000;
    const qint64 wholeSeconds = hundredths / 100 - 60 * minutes;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes)
        .arg(wholeSeconds, 2, 10, QLatin1Char('0'))
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

QString LiveNotes::noteLockedTime() const
{
    return lockedTimeAt(m_state, m_now());
}

QString LiveNotes::lockedTimeAt(const AppState& state, const QDateTime& now)
{
    const QString wall = state.currentWallClock();
    const QString clock = wall.isEmpty() ? now.toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss")) : wall;
    return formatElapsed(state.recordingTimestamp) + QStringLiteral(" \u00B7 ") + clock;
}

void LiveNotes::requestNoteFrame(std::function<void(std::optional<QImage>)> completion)
{
    const bool recording = m_recorder.isRecording && m_recorder.isRecording();
    if (!recording || !m_state.noteSnapshotsEnabled() || !m_recorder.captureNextNoteFrame) {
        completion(std::nullopt);
        return;
    }
    QPointer<LiveNotes> self(this);
    const quint64 serial = m_draftSerial;
    m_recorder.captureNextNoteFrame([self, back = handBackOf(*this), serial, completion = std::move(completion)](const QByteArray& jpeg) {
        // The writer's queue: the image is made and handed over on the main thread.
        back.post([self, serial, completion, jpeg] {
            if (!self)
                return;
            // The frame the sheet shows is the one the note is locked to.
            if (self->m_pendingNoteDraft && serial == self->m_draftSerial) {
                if (!jpeg.isEmpty())
                    self->m_draftFrame = jpeg;
                else if (!self->m_draftFrame)
                    self->m_draftFrameLost = true;
            }
            QImage image;
            if (image.loadFromData(jpeg) && !image.isNull())
                completion(image);
            else
                completion(std::nullopt);
        });
    });
}

std::optional<QString> LiveNotes::storedText(const char* key) const
{
    const std::optional<QString> value = m_defaults.stringValue(QString::fromLatin1(key));
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

void LiveNotes::commitNote(const QString& text, NoteCategory category,
                           const std::optional<QList<AnnotationShape>>& shapes)
{
    if (text.trimmed().isEmpty() || !m_pendingNoteDraft)
        return;
    const PendingNoteDraft& draft = *m_pendingNoteDraft;

    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = draft.videoTimestamp;
    note.ltcTimecode = draft.ltc;
    const QString locked = draft.lockedTime.trimmed();
    note.lockedTime = locked.isEmpty() ? draft.ltc : locked;
    note.text = text;
    note.category = category;
    note.wallClock = draft.wallClock;
    // Only a cue standing when the sheet opened counts: one recorded while
    // the operator typed came after the moment the note is about.
    placeAfterStandingLightingCue(note, m_cues.liveCues());
    note.author = storedText(authorNameKey);
    note.authorRole = storedText(authorRoleKey);
    // The shapes go in with the note itself: attached afterwards they would
    // miss a note that went to the stashed live take while a recording is
    // reviewed. An empty list means no drawing.
    if (shapes && !shapes->isEmpty())
        note.annotation = shapes;
    if (m_draftFrame && m_lockedFrameKeeper)
        m_lockedFrameKeeper(note.id, *m_draftFrame);
    // The sheet's frame never came (other askers put its capture out): the
    // next frame is a later moment than the note's.
    const bool frameLost = !m_draftFrame && m_draftFrameLost;
    // The sheet closes at once; what became of the note is said when the
    // take's journal answers, or at the bound when it does not.
    QPointer<AppState> state(&m_state);
    LiveTakeNotes::addToLiveTake(m_cues, note, [state](bool saved, const QString& held) {
        if (!state)
            return;
        if (saved)
            state->showConfirmationToast(savedNoteText());
        else
            state->showSafetyToast(heldNoteText(held));
    });
    if (frameLost && m_momentStill)
        m_momentStill(note.id, note.videoTimestamp);
}

QString LiveNotes::savedNoteText()
{
    return QStringLiteral("Note saved");
}

QString LiveNotes::heldNoteText(const QString& why)
{
    return QStringLiteral("Note held in memory, not yet saved (") + why + QStringLiteral(")");
}

void LiveNotes::addFlagMarker()
{
    m_state.setRequestFlag(false);
    if (!m_state.isRecording())
        return;
    const double takeTime = m_state.recordingTimestamp;
    const QString ltc = m_state.timecodeClock().currentLTC();
    const QList<TimecodeSection> sections = m_timecodeSections ? m_timecodeSections() : QList<TimecodeSection>();
    const QString output = m_recorder.outputURL ? m_recorder.outputURL() : QString();
    const std::optional<QString> recording = output.isEmpty() ? std::nullopt : std::optional<QString>(output);
    m_cues.addMarker(QString(), NoteCategory::general, ltc, MarkerKind::marker, std::nullopt, takeTime, std::nullopt,
                     std::nullopt, sections, recording, true);
    // An MP4 take keeps its cue metadata inside the movie, as a box appended
    // at its end; appending while the writer still writes the file would put
    // the box where the writer's next fragment goes. Such a take gets the
    // marker through its recovery file and its final save.
    const bool writerOwnsMovie = recording && isMP4Movie(*recording) && m_recorder.isRecording && m_recorder.isRecording();
    if (!writerOwnsMovie)
        (void)m_cues.saveMetadata(recording);
}

}  // namespace corvallet
