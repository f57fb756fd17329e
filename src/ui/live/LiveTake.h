#pragma once

#include "cues/CueManager.h"
#include "model/SessionFilename.h"
#include "model/SidecarData.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// One take of the live screen, from its start to the end of its finalise:
// its name, the movie the recorder writes, its recovery file, its cue record
// and what its stop found. The take controller makes one per take and hands
// it from start to stop to finalise, so a take started while an earlier one
// is still being finalised never touches the earlier one's cues, notes,
// recovery file or files, nor the other way round.
//
// While the cue manager holds the take (from its start until another take
// begins there) its record is the manager's live take, and the manager's
// autosave keeps its recovery file; once another take begins, the take
// keeps the record it had gathered, writes it to its recovery file one last
// time and saves it into its own movie. Main thread; its files are written
// on its folder's queue, so a take whose folder hangs holds up no other
// folder's take's writes, rename or save.
class LiveTake : public std::enable_shared_from_this<LiveTake> {
public:
    // What the stop found before the writer ended.
    struct Stop {
        QString output;  // the file the recorder was writing
        bool includeSummary = false;
        std::optional<QString> mirrorCopy;
        std::optional<QString> snapshotFolder;
        std::optional<QString> noteSnapshotFolder;
        QString showNumber;
    };

    static constexpr double autosaveSeconds = 30;

    // `moviePath`: the file the recorder is told to write.
    LiveTake(CueManager& cues, SessionFilename info, QString moviePath);
    ~LiveTake();
    LiveTake(const LiveTake&) = delete;
    LiveTake& operator=(const LiveTake&) = delete;

    // Runs `work` on the queue of the take's folder (FolderQueues), after
    // what the take queued before: letting the take go never waits on its
    // folder, and the takes of a folder that hangs hold one thread there
    // between them. The work counts among the take files still being
    // written (UserFileWrites) until it has run.
    void onDisk(std::function<void()> work);

    const SessionFilename& info() const { return m_info; }
    // The take's movie: the file the recorder writes, and after an act
    // rename the renamed file.
    const QString& moviePath() const { return m_moviePath; }
    // The hidden recovery file beside the movie.
    QString recoveryPath() const { return CueManager::recoveryURLForTake(m_moviePath); }

    // The writer runs: the recovery file is kept from now on.
    void startRecoveryAutosave();
    // The take ended: its last changes reach its recovery file and the
    // autosave ends (nothing of another take's).
    void endRecoveryAutosave();

    // Another take begins in the cue manager: this take keeps what it
    // gathered, and its recovery file gets it one last time.
    void detach();
    bool isHeldByCueManager() const { return m_held; }

    // The take's record (cues, notes, show events, timecode runs).
    std::optional<SidecarData> record() const;
    QList<CueEvent> cues() const;
    QList<NoteEvent> notes() const;
    QList<ShowEvent> showEvents() const;
    std::optional<QDateTime> recordingDate() const;

    // An event of this take told after its stop: into the cue manager's
    // live take while that is still this take, else into the record it kept
    // (its final save is still to come).
    void addShowEvent(const ShowEvent& event);
    // Its cues after `pictureEnd` (take seconds), where its movie's picture
    // ends, are marked as past the movie's end: in the cue manager's live
    // take while that is still this take, else in the record it kept.
    void markCuesPastThePicture(double pictureEnd, const QString& category);

    // The act rename moved the movie (and its companions) to `movie`.
    void renamed(const QString& movie);

    // The final save of the take's record into `moviePath`; `done` gets the
    // outcome on the main thread (not called once the take is gone).
    void saveFinalRecord(const QString& moviePath, std::optional<double> knownGoodFrameRate,
                         std::function<void(CueManager::MetadataSaveResult)> done);
    // A take whose movie was not finished: its record goes into the
    // application's own cue backup (on that folder's queue) and then beside
    // the movie's name, never into the movie, on the take folder's queue
    // (FolderQueues): a folder that hangs holds one thread however many of
    // its takes are given up, and no other folder's record; the write lands
    // once it takes writes again, counted among the take files still being
    // written until then, and one not written within kRecordBesideBound is
    // said. At most kRecordsWaitingAFolder records wait on one folder: one
    // beyond is not written beside its movie (its cues are in the backup, its
    // take left marked for the next launch), said at once. When the one
    // beside cannot be written (the take's folder is gone, or full of
    // waiting records), `failed` gets the message naming the backup, on the
    // main thread.
    // `saved`: on the main thread once the record is beside it (or there is
    // none to save).
    void saveRecordBeside(const QString& moviePath, std::function<void(const QString& message)> failed = {},
                          std::function<void()> saved = {});

    static constexpr int kRecordsWaitingAFolder = 16;
    static constexpr std::chrono::milliseconds kRecordBesideBound{2000};

    // Its fault kept nothing of it while it was still the screen's take, and
    // its record was saved beside its path on that word: a Stop that meets
    // it later, whenever it is answered, neither says its loss nor saves it
    // again, and no next take waits for its end.
    bool recordSavedAfterItsFault() const { return m_recordSavedAfterItsFault; }
    void setRecordSavedAfterItsFault() { m_recordSavedAfterItsFault = true; }

    const std::optional<Stop>& stop() const { return m_stop; }
    void setStop(Stop stop) { m_stop = std::move(stop); }

private:
    struct RecordBeside;

    CueManager& m_cues;
    SessionFilename m_info;
    QString m_moviePath;
    bool m_held = true;
    bool m_recordSavedAfterItsFault = false;
    bool m_autosaving = false;
    // The record once another take began in the cue manager (none when the
    // take had no record).
    std::optional<SidecarData> m_kept;
    std::optional<Stop> m_stop;
};

}  // namespace corvallet
