#pragma once

#include "cues/CueBackupStore.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "foundation/Expected.h"
#include "model/DiskStamp.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "model/TakeIdentity.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class SerialQueue;

// The disk side of the cue manager's saves: a labelled save (appended box,
// embedded item, sidecar) with the notes merge of a movie on a shared drive,
// the final save of a take, and the pick-up of notes other stations saved.
//
// Each folder's work runs on a serial queue of its own,
// "com.corvallet.cue-metadata", made on first use: the wait for the lock
// beside a movie on a shared drive, the MP4 box tool rewriting a whole movie
// and the probes of its copy never hold the main thread; no save overtakes
// an earlier one into the same folder (the tool replaces the whole movie, so
// a later append must come after it); and a folder that hangs holds only
// the work for its own files, never another take's. Each outcome reaches
// the main thread in the order its work was asked for, among the work for
// its folder.
//
// Requests are made, and outcomes applied, on the main thread only.
// Destroying the writer lets every job already asked for run to its end (a
// save still running at quit lands on disk) and drops the outcomes the main
// thread has not applied yet.
class CueMetadataWriter {
public:
    // The notes of a movie as this station last agreed with the disk, and
    // the movie's stamp then.
    struct NotesView {
        QList<NoteEvent> base;
        std::optional<DiskStamp> stamp;
    };

    struct SaveRequest {
        SidecarData record;
        QString label;
        // An MP4 movie that takes the record as an appended box, or else as
        // its embedded item.
        std::optional<QString> movie;
        // Where the record goes when there is no movie or it cannot take the
        // record; none: nowhere.
        std::optional<QString> sidecar;
        // Merge what other stations saved into the movie since `notes`,
        // under the lock beside the movie.
        bool mergeNotes = false;
        NotesView notes;
        // Which loaded recording the request belongs to (the cue manager's
        // count of loads); a merge builds on the earlier saves of the same one.
        quint64 generation = 0;
        std::shared_ptr<const EmbeddedCueMetadataStore> embeddedStore;
    };

    struct SaveOutcome {
        enum class Place { none, appended, embedded, sidecar };
        Place place = Place::none;
        // Set when notes were taken from the disk: the local list the merge
        // started from and the merged list (also when the append failed).
        std::optional<QList<NoteEvent>> mergedFrom;
        QList<NoteEvent> merged;
        // After a merged append: the movie's notes and stamp now.
        std::optional<NotesView> disk;
    };

    struct PickUpRequest {
        QString movie;
        NotesView notes;
        quint64 generation = 0;
    };

    // None when the movie is as this station last saw it.
    struct PickUpOutcome {
        QList<NoteEvent> base;    // the ancestor of the remote list
        QList<NoteEvent> remote;  // the notes on disk now
        std::optional<DiskStamp> stamp;
    };

    struct FinalRequest {
        SidecarData record;
        QString movie;
        // A sidecar the caller named: where the record goes when the movie
        // cannot take it (else the movie's first sidecar place), and removed
        // once the movie's embedded item holds the record.
        std::optional<QString> sidecar;
        // The take's recovery file, removed once the record landed.
        std::optional<QString> recoveryFile;
        CueBackupStore backupStore;
        std::shared_ptr<const EmbeddedCueMetadataStore> embeddedStore;
    };

    struct FinalOutcome {
        enum class Kind { sidecar, failed, embedded };
        Kind kind = Kind::failed;
        QString sidecar;  // sidecar
        Error error;      // failed
    };

    // A note filed into a take that is no longer the one in memory (a crew
    // note written during it and sent later), or the still named on one:
    // into every place the take's record is (the movie's appended copy, the
    // sidecar places beside it that exist, or the first sidecar place when
    // it has neither) and its cue backups.
    struct TakeNoteRequest {
        QString movie;
        // The take (its start and id, as its record holds them): a record of
        // another take found there is left alone.
        TakeIdentity take;
        // Added when no note of its id is there yet.
        NoteEvent note;
        // Set: only this still is named on the note of `note.id`.
        std::optional<QString> still;
        CueBackupStore backupStore;
        std::shared_ptr<const EmbeddedCueMetadataStore> embeddedStore;
    };

    struct TakeNoteOutcome {
        // kept: the record holds the note (`alreadyThere`: it did before);
        // otherTake: the record there is another take's; noRecord: nothing
        // of the take is there; failed: no place took the write (`error`).
        enum class Kind { kept, otherTake, noRecord, failed };
        Kind kind = Kind::failed;
        bool alreadyThere = false;
        // The note as the record holds it.
        NoteEvent note;
        // The files written.
        QStringList places;
        QString error;
    };

    CueMetadataWriter();
    ~CueMetadataWriter();
    CueMetadataWriter(const CueMetadataWriter&) = delete;
    CueMetadataWriter& operator=(const CueMetadataWriter&) = delete;

    // `apply` runs on the main thread with the outcome, after the outcomes
    // of everything asked for earlier into the same folder.
    void save(SaveRequest request, std::function<void(const SaveOutcome&)> apply);
    void pickUp(PickUpRequest request, std::function<void(const std::optional<PickUpOutcome>&)> apply);
    void finalize(FinalRequest request, std::function<void(const FinalOutcome&)> apply);
    void fileTakeNote(TakeNoteRequest request, std::function<void(const TakeNoteOutcome&)> apply);
    // Removes a file after everything asked for earlier into its folder.
    void removeFile(const QString& path);
    // Writes a take's record into its recovery file (atomically, synced)
    // after everything asked for earlier into its folder; `apply` gets the
    // outcome on the main thread, in order with the folder's other outcomes.
    // Not counted in pending().
    void writeRecovery(SidecarData record, QString path, std::function<void(const Expected<void>&)> apply);
    // The same for a take whose cues only grew since the last recovery write
    // of `path`: the record's cues are that write's first `kept` followed by
    // `added` (`record.cues` itself is not read). The queue keeps its own
    // list of the cues it last wrote for each recovery file, so the caller's
    // growing list is never shared with a write in flight (which would make
    // the caller's next append copy every cue of the take), and their
    // encoding, so only the cues added are encoded. A write whose `kept` is
    // not what the queue holds fails, and writes nothing.
    void writeRecovery(SidecarData record, QString path, qsizetype kept, QList<CueEvent> added,
                       std::function<void(const Expected<void>&)> apply);

    // Jobs asked for whose outcome has not been applied yet.
    int pending() const { return m_pending; }

    // What must be on disk before the writes asked for from now on into the
    // folders of `files` (the ids of a deleted note, kept elsewhere, before
    // the records that held it): each of those writes waits on its folder's
    // queue until the returned release runs (any thread, once is enough) or
    // `bound` has passed since this call, whichever is first; one that
    // waits the whole bound is said in the log. The writes of other folders
    // never wait for it, nor does the main thread.
    std::function<void()> holdWrites(std::chrono::milliseconds bound, const QStringList& files);
    // The folder whose queue writes `file` (as the path names it).
    static QString laneFolderOf(const QString& file);

    // What the queue's jobs share; touched on the queue only.
    struct QueueState;
    // One holdWrites(): what its writes wait on.
    struct Hold;

private:
    // `work` runs on the folder's queue with its place in the folder's order
    // and the place of the folder's last outcome applied when it was asked
    // for; it returns the step that applies its outcome on the main thread.
    using Job = std::function<std::function<void()>(QueueState& state, quint64 seq, quint64 appliedThrough)>;
    // The work for one folder.
    struct Lane;
    void submit(const QString& file, Job work);
    Lane& laneFor(const QString& file);

    // Holds not yet released, oldest first; pruned as writes are asked for.
    std::vector<std::shared_ptr<Hold>> m_holds;
    // The holds a write into `folder` asked for now waits for.
    std::vector<std::shared_ptr<Hold>> currentHolds(const QString& folder);

    int m_pending = 0;
    // The outcomes' target on the main thread; dies after the queues, so a
    // handback posted while a queue drains is dropped, never run.
    QObject m_context;
    std::map<QString, std::unique_ptr<Lane>> m_lanes;
};

}  // namespace corvallet
