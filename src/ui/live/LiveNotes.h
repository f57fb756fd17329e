#pragma once

#include "model/AnnotationShape.h"
#include "model/NoteCategory.h"
#include "model/TimecodeSection.h"
#include "ui/live/PendingNoteDraft.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppState;
class CueManager;
class ProjectManager;
class RecordingManager;
class UserDefaults;

// Typed notes and flag markers that the operator stamps onto the running take
// from the live screen. A note is locked to the moment its sheet opened (the
// draft); a flag marker to the moment the request arrives. Both land in the
// cue manager's live take, and from there in its recovery file and sidecar.
// Main thread, except the recorder's snapshot delivery, which is moved here.
class LiveNotes : public QObject {
    Q_OBJECT

public:
    // What the notes need of the take writer.
    struct Recorder {
        std::function<bool()> isRecording;
        std::function<QString()> outputURL;
        // Arms the one-shot capture of the next programme frame; the callback
        // gets its encoded bytes on the writer's queue, or no bytes when
        // other askers put the capture out before a frame came. Replaces an
        // armed one.
        std::function<void(std::function<void(const QByteArray&)>)> captureNextNoteFrame;

        static Recorder of(RecordingManager& recorder);
    };

    static constexpr const char* authorNameKey = "notes.authorName";
    static constexpr const char* authorRoleKey = "notes.authorRole";

    LiveNotes(AppState& state, CueManager& cues, UserDefaults& defaults, Recorder recorder,
              std::function<QList<TimecodeSection>()> timecodeSections, QObject* parent = nullptr);
    // The running application's managers.
    static std::unique_ptr<LiveNotes> make(AppState& state, CueManager& cues, UserDefaults& defaults,
                                           RecordingManager& recorder, ProjectManager& project,
                                           QObject* parent = nullptr);

    // The stored settings the note sheet reads (the drawing's snap switch).
    UserDefaults& defaults() const { return m_defaults; }

    // ---- Sheet state ----
    const QString& noteText() const { return m_noteText; }
    void setNoteText(const QString& text);
    NoteCategory noteCategory() const { return m_noteCategory; }
    void setNoteCategory(NoteCategory category);
    const std::optional<PendingNoteDraft>& pendingNoteDraft() const { return m_pendingNoteDraft; }

    // ---- Operations ----
    // The change handler of the application state's note capture flag.
    void noteCaptureShownChanged(bool shown);
    // The change handler of the application state's recording flag: a sheet
    // asked for as the take starts (before the state says it records) gets
    // its moment when it does, rather than waiting for ever.
    void recordingChanged(bool recording);
    // Freezes the moment for a note while a take records; nothing otherwise.
    void openNoteDraft();
    // A snapshot of the programme picture for the sheet: the next frame while
    // the writer records and note snapshots are on, else none at once. The
    // completion runs on the main thread; a newer request replaces an older
    // one, whose completion is then never called.
    void requestNoteFrame(std::function<void(std::optional<QImage>)> completion);
    // Adds the note of the open draft; text of white space only is ignored.
    void commitNote(const QString& text, NoteCategory category,
                    const std::optional<QList<AnnotationShape>>& shapes = std::nullopt);
    // Takes the flag request (whatever follows) and, while a take records,
    // adds "Marker <n>" at this moment and saves the take's cue metadata
    // (not into an MP4 movie the writer is still writing).
    void addFlagMarker();

    // What the toast says of a note added from the sheet: saved once the
    // take's journal holds it, else held, with why.
    static QString savedNoteText();
    static QString heldNoteText(const QString& why);

    // "m:ss.hh" with minutes not wrapped into hours; negative counts as 0.
    static QString formatElapsed(double seconds);
    // The draft's time label: take time, a middle dot, the wall clock text
    // (or today's date and time when that text is empty).
    QString noteLockedTime() const;
    // The same label for a note made at `now` (local time) of the state's
    // take: a stage message kept as a note carries it too.
    static QString lockedTimeAt(const AppState& state, const QDateTime& now);

    // Receives, as a note is added, the frame its sheet showed (JPEG), so
    // that the note's still is that frame; not called when none came.
    void setLockedFrameKeeper(std::function<void(const QUuid&, const QByteArray&)> keeper)
    {
        m_lockedFrameKeeper = std::move(keeper);
    }
    // Asked, as a note is added whose sheet's frame never came (other
    // askers put the recorder's capture out first), for the note's still
    // from the take's movie at the note's moment (take seconds).
    void setMomentStillAsker(std::function<void(const QUuid&, double seconds)> asker)
    {
        m_momentStill = std::move(asker);
    }
    // The frame the open draft's sheet showed, as the recorder encoded it.
    const std::optional<QByteArray>& draftFrame() const { return m_draftFrame; }

    // The current date and time; replaceable for tests.
    void setWallClock(std::function<QDateTime()> now) { m_now = std::move(now); }

signals:
    void noteTextChanged();
    void noteCategoryChanged();
    void pendingNoteDraftChanged();

private:
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    std::optional<QString> storedText(const char* key) const;
    void setPendingNoteDraft(const std::optional<PendingNoteDraft>& draft);

    AppState& m_state;
    CueManager& m_cues;
    UserDefaults& m_defaults;
    Recorder m_recorder;
    std::function<QList<TimecodeSection>()> m_timecodeSections;

    QString m_noteText;
    NoteCategory m_noteCategory = NoteCategory::general;
    std::optional<PendingNoteDraft> m_pendingNoteDraft;
    // Counts drafts, so that a frame asked for by an earlier one is not kept.
    quint64 m_draftSerial = 0;
    std::optional<QByteArray> m_draftFrame;
    // The open draft's capture was put out before its frame came.
    bool m_draftFrameLost = false;
    std::function<void(const QUuid&, const QByteArray&)> m_lockedFrameKeeper;
    std::function<void(const QUuid&, double)> m_momentStill;
};

}  // namespace corvallet
