#pragma once

#include "model/NoteEvent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvallet {

class NotesCloudStills;
struct NotesCloudSession;

// The notes of a recording under review: fetched from the cloud, merged into
// the take while it stays open (deletions, new notes, drawings, stills and
// done states; a held note's text is never rewritten), deleted in the cloud
// on request. Remembers which show refused its notes. NotesCloudClient owns
// it and forwards to it.
class NotesCloudPlaybackNotes : public QObject {
    Q_OBJECT

public:
    // The show whose notes the cloud refused, with the status and the number
    // of notes it withheld.
    struct CloudAccessDenial {
        QString code;
        int status = 0;
        int noteCount = 0;
        bool operator==(const CloudAccessDenial&) const = default;
    };

    // `toastArrivedNote` offers a note the merge found new for a toast.
    NotesCloudPlaybackNotes(NotesCloudSession& session, NotesCloudStills& stills,
                            std::function<void(const NoteEvent&)> toastArrivedNote, QObject* parent = nullptr);

    const std::optional<CloudAccessDenial>& accessDenial() const { return m_accessDenial; }
    void clearAccessDenial(const QString& code);
    const QSet<QString>& deletedNoteIDs() const { return m_deletedNoteIDs; }
    QCoro::Task<std::optional<QList<NoteEvent>>> fetchRecordingNotes(QString code, QDateTime recordingStart);
    QCoro::Task<std::optional<QList<NoteEvent>>> fetchNotesForRecording(QDateTime recordingStart);
    QCoro::Task<void> refreshPlaybackNotes();
    QCoro::Task<std::optional<QString>> deleteCloudNote(QUuid id, std::optional<QString> show = std::nullopt);
    void noteLocalCompletion(const QUuid& id);
    // "1700000000.0": the shortest text that reads back as the same number,
    // with a digit after the point.
    static QString epochQueryText(double seconds);

signals:
    void accessDenialChanged();
    // The merge is about to download these notes' stills.
    void stillsWanted(const QString& code, const QList<corvallet::NoteEvent>& notes);

private:
    static bool alive(const QPointer<NotesCloudPlaybackNotes>& self);

    NotesCloudSession& m_session;
    NotesCloudStills& m_stills;
    std::function<void(const NoteEvent&)> m_toastArrivedNote;
    QSet<QString> m_deletedNoteIDs;
    // Monotonic seconds of this computer's last done-state change per note.
    QHash<QUuid, double> m_localCompletionAt;
    std::optional<CloudAccessDenial> m_accessDenial;
};

}  // namespace corvallet
