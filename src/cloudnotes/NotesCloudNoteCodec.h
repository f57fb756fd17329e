#pragma once

#include "model/NoteEvent.h"

#include <QJsonObject>

#include <optional>

namespace corvallet {

// The one key vocabulary of a note between this client and the cloud notes
// service: the object the state push writes, and the readings of the live
// sync-back and of the played-back recording's fetch. A key of the wrong JSON
// type counts as absent.
// An unresolved note of any of the show's recordings, as the outstanding
// notes list shows it. Two are equal when their notes have the same id.
struct OutstandingBibleNote {
    NoteEvent note;
    std::optional<QDateTime> recordingDate;
    QString recordingLabel;

    bool operator==(const OutstandingBibleNote& other) const { return note.id == other.note.id; }
};

class NotesCloudNoteCodec {
public:
    // The fourteen written keys. `snapshotsShared` is the client's switch:
    // off, no note claims a still.
    static QJsonObject cloudNoteObject(const NoteEvent& note, bool snapshotsShared);

    // A note new to the recording, as the live sync-back takes it in; none for
    // an object without a UUID `id` or with an empty `text`.
    static std::optional<NoteEvent> decodeSyncBackNote(const QJsonObject& object);
    // Whether the sync-back counts the object as a marker (never toasted).
    static bool syncBackIsMarker(const QJsonObject& object);

    // A note of a recording under review; none without a UUID `id`.
    static std::optional<NoteEvent> decodePlaybackNote(const QJsonObject& object);

    // An outstanding note; none without a UUID `id`.
    static std::optional<OutstandingBibleNote> decodeOutstandingNote(const QJsonObject& object);

    // The UUID's text as the service wants it in `id` and after "/note/".
    static QString wireID(const QUuid& id);
};

}  // namespace corvallet
