#pragma once

#include "cues/AppendedCueMetadata.h"
#include "model/CueKinds.h"
#include "cues/CueListIndex.h"
#include "cues/CueLog.h"
#include "cues/CueBackupStore.h"
#include "cues/CueIntake.h"
#include "cues/CueJournal.h"
#include "cues/CueMetadataReader.h"
#include "cues/CueMetadataWriter.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "cues/LiveLXTracks.h"
#include "cues/LiveCueLane.h"
#include "cues/ShowTimingTracker.h"
#include "cues/TimecodeRunTracker.h"
#include "foundation/HeldAnnouncements.h"
#include "foundation/Clock.h"
#include "foundation/Expected.h"
#include "foundation/LogRateLimiter.h"
#include "model/CueEvent.h"
#include "model/DiskStamp.h"
#include "model/TakeIdentity.h"
#include "model/LXCue.h"
#include "model/AudioChannelRoute.h"
#include "model/LXTrackInfo.h"
#include "model/NoteEvent.h"
#include "model/SeenLXTrack.h"
#include "model/ShowEvent.h"
#include "model/SidecarData.h"
#include "model/TimecodeSegment.h"
#include "model/LTCSection.h"
#include "model/TimecodeSection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace corvallet {

class Timer;

// The cue metadata of the take that is live or open for review: its cues,
// notes and show events, the lists derived from them, lighting tracks, the
// recovery file of the live take and the stash that keeps the live take safe
// while a library recording is reviewed during capture. Every cue source
// enters through addCue. Main thread only; no locks.
//
// The manager holds the published state and coordinates its collaborators,
// each of which owns what it works on: the cue list index (the derived lists,
// recorded lighting tracks, cues at the playhead), the live lighting tracks
// (seen tracks, automatic main list), the timecode run tracker, the show
// timing tracker, and the metadata reader and writer.
//
// Saves never touch the disk on the main thread: their disk work runs on the
// manager's metadata queue (see CueMetadataWriter), one save after the other
// in the order they were asked for, and each outcome is applied here in that
// order. Destroying the manager lets the saves already asked for land.
//
// Paths stand for file URLs throughout; an absent URL is an empty optional.
class CueManager : public QObject {
    Q_OBJECT

public:
    using AutoMainState = LiveLXTracks::AutoMainState;

    using TimecodeSample = TimecodeRunTracker::Sample;

    struct ScannedTimecode {
        QString url;
        QList<TimecodeSegment> segments;
    };

    // Outcome of the final save of a take.
    struct MetadataSaveResult {
        enum class Kind { sidecar, failed, embedded };
        Kind kind = Kind::embedded;
        QString sidecarURL;  // sidecar
        Error error;         // failed
        static MetadataSaveResult embedded() { return {}; }
        static MetadataSaveResult sidecar(QString url) { return {Kind::sidecar, std::move(url), {}}; }
        static MetadataSaveResult failed(Error e) { return {Kind::failed, {}, std::move(e)}; }
    };

    using HealCand = CueMetadataReader::Copy;

    // `scheduler` carries the recovery flush and autosave (the main thread's
    // in the application, a manual one in tests).
    explicit CueManager(Scheduler& scheduler, QObject* parent = nullptr);
    explicit CueManager(QObject* parent = nullptr);
    ~CueManager() override;

    // ---- Published state -------------------------------------------------
    const QList<CueEvent>& cues() const { return m_cues; }
    void setCues(const QList<CueEvent>& cues);
    const QList<NoteEvent>& notes() const { return m_notes; }
    void setNotes(const QList<NoteEvent>& notes);
    const QList<ShowEvent>& showEvents() const { return m_showEvents; }
    void setShowEvents(const QList<ShowEvent>& events);
    std::optional<QUuid> activeCueID() const { return m_activeCueID; }
    void setActiveCueID(std::optional<QUuid> id);
    std::optional<QUuid> activeMediaCueID() const { return m_activeMediaCueID; }
    void setActiveMediaCueID(std::optional<QUuid> id);
    std::optional<QUuid> activeAudioCueID() const { return m_activeAudioCueID; }
    void setActiveAudioCueID(std::optional<QUuid> id);
    std::optional<QUuid> activeFlyCueID() const { return m_activeFlyCueID; }
    void setActiveFlyCueID(std::optional<QUuid> id);
    std::optional<QString> metadataURL() const { return m_metadataURL; }
    void setMetadataURL(std::optional<QString> url);
    std::optional<QString> recoveryURL() const { return m_recoveryURL; }
    void setRecoveryURL(std::optional<QString> url);
    CueSortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(CueSortOrder order);
    QUuid cueLoadRevision() const { return m_cueLoadRevision; }
    void setCueLoadRevision(QUuid revision);
    std::optional<QString> mainLXTrackKey() const { return m_mainLXTrackKey; }
    void setMainLXTrackKey(std::optional<QString> key);
    const QList<LXTrackInfo>& seenLXTracks() const { return m_liveTracks.seen(); }
    void setSeenLXTracks(const QList<LXTrackInfo>& tracks);
    std::optional<CueBackupStore::Backup> restoredFromBackup() const { return m_restoredFromBackup; }
    void setRestoredFromBackup(std::optional<CueBackupStore::Backup> backup);
    std::optional<QString> healNotice() const { return m_healNotice; }
    void setHealNotice(std::optional<QString> notice);

    // ---- Plain state -----------------------------------------------------
    std::optional<std::pair<QString, QString>> pendingStartEvent;
    std::optional<QString> liveTakeURL;
    bool holdingLiveTake = false;
    std::optional<QString> followTrackKey;
    std::optional<SidecarData> sidecarMeta;
    QList<TimecodeSection> timecodeSections;
    std::optional<QList<NoteEvent>> mergeBase;
    std::optional<DiskStamp> diskStamp;
    QSet<QUuid> notesCreatedOnThisMac;
    std::optional<ScannedTimecode> scannedTimecode;
    std::optional<QString> scannedTimecodeURL;
    std::optional<QString> metadataVideoURL;

    // Derived from `cues` on every write of `cues` or `sortOrder`.
    const QList<CueEvent>& sortedCues() const { return m_index.sorted(); }
    const QList<CueEvent>& lightingCues() const { return m_index.lighting(); }
    const QHash<QString, QList<CueEvent>>& cuesByTrackKey() const { return m_index.byTrackKey(); }
    const QList<CueEvent>& mediaCuesSorted() const { return m_index.media(); }
    const QList<CueEvent>& audioCuesSorted() const { return m_index.audio(); }
    const QList<CueEvent>& flyCuesSorted() const { return m_index.fly(); }
    const QList<LXTrackInfo>& lxTracks() const { return m_index.tracks(); }
    const QList<CueEvent>& mainLightingCues() const { return m_index.mainLighting(); }

    // Stores. The embedded store is replaceable so the one that drives the
    // MP4 box tool can be installed by the wiring.
    const AppendedCueMetadata& appendedStore() const { return m_appendedStore; }
    const EmbeddedCueMetadataStore& metadataStore() const { return *m_metadataStore; }
    void setMetadataStore(std::shared_ptr<const EmbeddedCueMetadataStore> store);
    const CueBackupStore& cueBackupStore() const { return m_cueBackupStore; }
    void setCueBackupStore(CueBackupStore store) { m_cueBackupStore = std::move(store); }
    // Creation date from a movie header; installed by the wiring. Without
    // one, loaded documents keep their own recording date.
    using MovieCreationDate = std::function<std::optional<QDateTime>(const QString& moviePath)>;
    void setMovieCreationDate(MovieCreationDate read) { m_movieCreationDate = std::move(read); }
    // The wall clock (current date and time); replaceable for tests.
    void setClock(std::function<QDateTime()> now);
    QDateTime now() const { return m_now(); }

    // ---- State, derived lists, recovery, stash ---------------------------
    void rebuildDerivedCueLists();
    void scheduleRecoveryFlush();
    void setLiveCues(const QList<CueEvent>& cues);
    // A take whose picture ends at `pictureEnd` (take seconds) before its
    // last cues (its folder took no writes): the cues stamped after it are
    // marked as the recovery of a killed take marks them, and said in the
    // log under `category`. Answers how many are marked.
    int markLiveCuesPastThePicture(const QString& take, double pictureEnd, const QString& category);
    void setLiveShowEvents(const QList<ShowEvent>& events);
    void setLiveNotes(const QList<NoteEvent>& notes);
    // The live take's lists wherever they are now (the stash while one is held).
    const QList<CueEvent>& liveCues() const;
    const QList<ShowEvent>& liveShowEvents() const;
    const QList<NoteEvent>& liveNotes() const;
    bool hasStash() const { return m_stashedLiveCues.has_value(); }
    // The live take's notes while it is stashed behind another open recording.
    const std::optional<QList<NoteEvent>>& stashedLiveNotes() const { return m_stashedLiveNotes; }
    void stashLiveTake();
    void restoreStashedLiveTake();
    // Besides the periodic autosave, the recovery file is written
    // kRecoveryFlushDelay after a change of the live take (a burst of changes
    // makes one write, after it), and never later than kRecoveryFlushBound
    // after the first change it waits for. The take's journal (CueJournal)
    // opens with the autosave and closes with it.
    static constexpr std::chrono::milliseconds kRecoveryFlushDelay{800};
    static constexpr std::chrono::milliseconds kRecoveryFlushBound{2000};
    void startRecoveryAutosave(const QString& url, double intervalSeconds);
    // Whether the live take's journal takes its writes, and where it is.
    const CueJournal::Health& cueJournalHealth() const { return m_journal.health(); }
    const QString& cueJournalPath() const { return m_journal.path(); }
    void stopRecoveryAutosave();
    // Queues a write of the live take's record as it stands now into its
    // recovery file: the record is taken here, encoded and written (with its
    // fsync) on the metadata queue, after every save asked for before.
    void writeRecoveryFile(const QString& url);
    // Recovery writes queued whose outcome has not reached this thread yet.
    int pendingRecoverySaves() const { return m_pendingRecoverySaves; }
    QList<TimecodeSegment> timecodeSegmentsIncludingOpen() const;
    static QList<TimecodeSegment> normalisedTimecodeSegments(const QList<TimecodeSegment>& segments);
    static QString sidecarURL(const QString& moviePath);
    bool hasFileMetadata() const { return m_metadataURL.has_value() || metadataVideoURL.has_value(); }
    QList<CueEvent> endedMediaCues() const;
    // The take start of the live recording screen: fresh lists and record,
    // timing cleared, the pending start event turned into a show event, the
    // recovery autosave started (none with an empty `recoveryFile`: the take
    // starts it itself once its writer runs).
    void beginTake(const SidecarData& fresh, const QString& recoveryFile, const QString& currentTimecode = {},
                   double autosaveInterval = 30);
    // The live take's whole record as it stands: its cues, notes and show
    // events and its timecode runs with the open one, taken from the stash
    // while a library recording is reviewed. None without a live record.
    std::optional<SidecarData> liveTakeRecord() const;

    // ---- Cue intake ------------------------------------------------------
    void addCue(const CueIntake& intake);
    // The live take as a cue input's own thread stamps and journals its cues
    // (see LiveCueLane); the wiring publishes the recording state, the
    // take's clock and the timecode to it, this manager its journal and cues.
    const std::shared_ptr<LiveCueLane>& liveCueLane() const { return m_lane; }
    // A cue the lane stamped (and handed to the take's journal) on the
    // input's thread, taken into the take's list as addCue would have: its
    // lines logged (RECORDED once the journal has answered), the current
    // cue, timing markers and the cue-went-backwards event; a repeat gets
    // its "Duplicate suppressed" line. Nothing for a cue stamped while no
    // take recorded.
    void takeStampedCue(const LiveCueLane::Stamped& stamped);
    // How long the take's journal may hold its answers (the RECORDED lines,
    // cueRecorded, its health) before they go to this thread together
    // (CueJournal::setAnswersWithin); 0, as made: at once.
    void setJournalAnswersWithin(std::chrono::nanoseconds bound) { m_journal.setAnswersWithin(bound); }
    void endMediaCue(const QString& uniqueID, double videoTime);
    void setMediaCueDuration(const QString& uniqueID, double duration);
    void resolveMediaCueName(const QString& uniqueID, const QString& name,
                             const std::optional<QString>& numberText = std::nullopt);
    // Every note of every source enters here (see NoteIntake): a crew note
    // for the live take by default; one without a wall clock is dated now.
    void addNote(const NoteEvent& note, const NoteIntake& how = {});
    // How a note added with a teller stands: saved once the live take's
    // journal holds it (in the kernel's hands; at once when no journal keeps
    // the take, as for cues), otherwise held in memory only, with why.
    struct NoteSaving {
        bool saved = false;
        QString held;
    };
    using NoteTold = std::function<void(const NoteSaving&)>;
    // The longest a note's adder waits to be told whether it is saved.
    static constexpr std::chrono::milliseconds noteSaveBound{3000};
    // As addNote; `told` (main thread) learns within `bound` whether the
    // note is saved: saved as soon as the journal holds it, else held at the
    // bound (or at once when the write fails), and saved later still once a
    // held note's write lands after all.
    void addNote(const NoteEvent& note, const NoteIntake& how, std::chrono::milliseconds bound, NoteTold told);
    // A note of the live take whose write to its journal failed is written
    // there again (its device sent it again): false when note `id` waits for
    // no failed write. `told` learns saved once the line lands, held again
    // if it fails too; repeats meanwhile wait for this write.
    bool writeFailedNoteAgain(const QUuid& id, NoteTold told);
    // The intake's log lines (cues recorded, duplicates, console cues):
    // at most intakeLogLimit lines a window per key, then a summary.
    static constexpr LogRateLimiter::Limit intakeLogLimit{40, std::chrono::seconds(1)};
    void logIntake(const QString& key, const QString& line, const LogRateLimiter::Write& write);
    // The same for a line made only when its window has room.
    void logIntake(const QString& key, const std::function<QString()>& line, const LogRateLimiter::Write& write);
    // While one is held, the intake's change announcements (cues, show
    // events, the active cue, the seen lighting tracks) are made once, when
    // the last hold ends, in the order they first changed: the cues taken in
    // one turn redraw the screens once, however many there are. The values
    // themselves change at once. Main thread.
    class ChangeBatch {
    public:
        explicit ChangeBatch(CueManager& cues);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        QPointer<CueManager> m_cues;
    };

    // ---- Lighting tracks -------------------------------------------------
    void noteLXTrackSeen(CueSource source, std::optional<qint64> sequenceNumber, std::optional<qint64> cueList,
                         const std::optional<QString>& sequenceName, const QString& trackName,
                         std::optional<double> cueNumber, const QString& cueLabel);
    void recordLXTrackFire(const QString& key, const QDateTime& date);
    static AutoMainState nextAutoMainState(const AutoMainState& state, const QHash<QString, int>& counts,
                                           const QDateTime& now, double dwell);
    const AutoMainState& autoMain() const { return m_liveTracks.autoMain(); }
    const QHash<QString, QList<QDateTime>>& recentFires() const { return m_liveTracks.recentFires(); }
    // Lighting cues the live take recorded, per track.
    const QHash<QString, qint64>& lxCueCountByTrack() const { return m_liveTracks.recordedCounts(); }
    std::optional<QString> liveMainLXTrackKey() const;
    bool liveMainTrackKnown() const;
    void rebuildLXTracks();
    static QHash<QString, QList<CueEvent>> groupCuesByTrackKey(const QList<CueEvent>& cues);
    std::optional<QString> recordedMainLXTrackKey() const;
    void rebuildMainLightingCues();
    QString lxTrackLabel(const QString& key, const QString& fallback) const;
    void forgetLXTrack(const QString& key);
    void applyLXTrackNames(const QMap<QString, QString>& names);
    void restoreSeenLXTracks(const QList<SeenLXTrack>& tracks);
    static std::optional<LXTrackInfo> busiestLXTrack(const QList<LXTrackInfo>& tracks);
    static QList<LXTrackInfo> mergedLXTracks(const QList<LXTrackInfo>& recorded, const QList<LXTrackInfo>& seen);
    QList<CueEvent> directorCues() const;

    // ---- Show timing -----------------------------------------------------
    void emitTimingMarkers(const QString& timecode, double cueNumber, double videoTime);
    // Keys of the timing markers set off in this take.
    const QSet<QString>& emittedTimingMarkers() const { return m_showTiming.emittedMarkers(); }

    // ---- Loading and healing ---------------------------------------------
    QList<CueEvent> loadMetadata(const QString& videoPath);
    // What loading reads from a recording's files, gathered on any thread
    // (readMetadata) so the main thread only publishes it (applyMetadataRead,
    // which does what loadMetadata does with the same read).
    struct MetadataRead {
        QString videoPath;
        std::optional<DiskStamp> movieStamp;
        std::optional<CueMetadataReader::Choice> choice;
        // Without a choice: the embedded item (path = the movie) or a loose
        // cue file beside it.
        std::optional<std::pair<QString, SidecarData>> document;
    };
    static MetadataRead readMetadata(const QString& videoPath, const CueBackupStore& backups,
                                     std::shared_ptr<const EmbeddedCueMetadataStore> store);
    MetadataRead readMetadata(const QString& videoPath) const
    {
        return readMetadata(videoPath, m_cueBackupStore, m_metadataStore);
    }
    QList<CueEvent> applyMetadataRead(const MetadataRead& read);
    // The store and backups a read off the main thread uses (copies).
    std::shared_ptr<const EmbeddedCueMetadataStore> sharedMetadataStore() const { return m_metadataStore; }
    std::optional<SidecarData> loadSidecar(const QString& videoPath) const;
    // Reads only the files; any thread.
    static std::optional<SidecarData> metadataOnDisk(const QString& videoPath);
    static std::optional<SidecarData> sidecarWithCues(const QString& videoPath, const SidecarData& inMovie);
    // `movieStamp`: the movie's stamp taken before its metadata was read. A
    // stamp taken after the read could already cover another station's
    // later append, which the next save would then skip merging and drop.
    void applyLoadedMetadata(const SidecarData& document, const QString& metadataPath, const QString& videoPath,
                             const std::optional<DiskStamp>& movieStamp = std::nullopt);
    static std::optional<QString> findLooseCueJSON(const QString& folder, const QString& name);
    void clearMetadata();

    // The cues stored with a recording, without opening it here: the appended
    // block, the embedded item, then the sidecar places; the first that holds
    // cues. Touches no state of a manager.
    static QList<CueEvent> storedCues(const QString& moviePath);

    // ---- Saving ----------------------------------------------------------
    // Whether the record landed; runs on the main thread once the save's
    // outcome has been applied.
    using SaveDone = std::function<void(bool saved)>;
    // A labelled save: into an MP4 recording as an appended box (notes of
    // other stations merged in first), else as its embedded item, else into
    // the sidecar. False when it is refused at once (the record in memory
    // belongs to another recording, or there is no place for it); `done` is
    // then never called. True when the save was queued.
    bool persistMetadata(const SidecarData& record, const std::optional<QString>& recording, const QString& label,
                         SaveDone done = {});
    // The final save of the live take; `done` gets the outcome on the main
    // thread, after it was applied (on a later turn in every case).
    void finalizeMetadata(const QString& moviePath, const std::optional<QString>& sidecarPath,
                          std::optional<double> knownGoodFrameRate, std::function<void(MetadataSaveResult)> done = {});
    // The final save of a take this manager no longer holds (another take
    // began here since): `record` is that take's own, and `recoveryFile`, its
    // recovery file, goes once the record is safely saved. What the manager
    // holds now (its lists, its recovery file and autosave) is left alone.
    void finalizeRecord(SidecarData record, const QString& moviePath, const std::optional<QString>& sidecarPath,
                        std::optional<double> knownGoodFrameRate, const std::optional<QString>& recoveryFile,
                        std::function<void(MetadataSaveResult)> done = {});
    // The frame rate and drop-frame flag a take's final record is saved with.
    static void settleFinalTiming(SidecarData& record, std::optional<double> knownGoodFrameRate);
    static bool metadataOwnerMatches(const QString& target, const std::optional<QString>& owner, bool holdingLiveTake);
    // Whether the live take this manager holds (in memory, or stashed while a
    // library recording is reviewed) is the one recorded into `moviePath`:
    // only then does the final save belong into that movie.
    bool holdsLiveTakeOf(const QString& moviePath) const;
    // Saves asked for whose outcome has not been applied yet.
    int pendingMetadataSaves() const { return m_writer.pending(); }
    // The writes asked for from now on of the record a deletion is made
    // from (deletionRecord(): its movie and sidecar; for the live take its
    // recovery file too) wait, on their folders' queues, until the returned
    // release runs, any thread, or `bound` passed: what must be on disk
    // before them goes first. Other folders' writes never wait for it, nor
    // does a live take's while another recording is the one open.
    std::function<void()> holdSaves(std::chrono::milliseconds bound);
    // The same for the writes into the folders of `files` (a finished
    // take's record, say), whatever record is open: what holdSaves() holds
    // its record's files by.
    std::function<void()> holdSavesOf(std::chrono::milliseconds bound, const QStringList& files)
    {
        return m_writer.holdWrites(bound, files);
    }
    // The notes deleted on this computer, each from its own record (the
    // movie it was deleted from): that record, loaded from now on, never
    // shows one, whatever its file still holds (a kill came before the
    // write that dropped it landed); its next save writes it without.
    // Another record holding the same note (a clip exported from the take,
    // a joined take, a copy on a shared drive) keeps it.
    void setDeletedNotes(std::function<bool(const QUuid&, const QString& movie)> deleted)
    {
        m_deletedNotes = std::move(deleted);
    }
    // The movie of the record a deletion under way drops its note from (the
    // recording deleteNote() saves into, else the take being recorded while
    // its notes are the ones held, else the record loaded); none when no
    // record is known.
    std::optional<QString> deletionRecord() const
    {
        return m_deletingFrom ? m_deletingFrom : (holdingLiveTake && liveTakeURL) ? liveTakeURL : metadataVideoURL;
    }
    // The start of the take being recorded as its record holds it (also
    // while it is stashed behind a recording under review); none while no
    // live take is held or its start is unknown.
    std::optional<QDateTime> liveTakeStart() const;
    // That take's identity (its start and the id beginTake gave it).
    std::optional<TakeIdentity> liveTake() const;

    // ---- Notes of a take no longer recorded ------------------------------
    // A note for a take other than the live one (a crew note written during
    // it and sent later), filed into that take's own record on disk on its
    // folder's metadata queue (CueMetadataWriter::fileTakeNote), never into
    // the take in memory; with `still`, only that still is named on the
    // note. The recording under review, when it is that take, takes the note
    // too. `done` gets the outcome on the main thread.
    using TakeNoteDone = std::function<void(const CueMetadataWriter::TakeNoteOutcome&)>;
    void fileNoteInTake(const QString& movie, const TakeIdentity& take, const NoteEvent& note,
                        const std::optional<QString>& still, TakeNoteDone done);

    // ---- Notes merge -----------------------------------------------------
    // Takes in the note changes another station saved into the movie under
    // review. `done` gets the number of notes taken or removed, on the main
    // thread (on a later turn in every case).
    void pickUpRemoteNoteChanges(std::function<void(int changes)> done = {});

    // ---- Playhead and timecode mapping -----------------------------------
    void updateActiveCues(double playhead);
    std::optional<CueEvent> nextLightingCue(double playhead) const;
    bool isDropFrame() const;
    double takeFrameRate() const;
    std::optional<QList<TimecodeSegment>> scannedTimecodeSegments() const;
    void setScannedTimecode(const std::optional<QList<TimecodeSegment>>& segments, const QString& videoPath);
    bool hasScanForOpenFile() const;
    QList<TimecodeSegment> takeTimecodeSegments() const;
    std::optional<QString> timecodeText(double videoTime, double frameRate) const;
    std::optional<double> videoTimeForTimecode(double seconds) const;
    bool timecodeAgreesWithVideo(double videoTime) const;
    std::optional<double> cuepointVideoTime(const NoteEvent& note) const;

    // ---- Note, marker and cuepoint editing ----------------------------------
    // Registers an undo action under a name on the window's undo manager; the
    // view that owns the undo manager installs one. Empty: no undo.
    using UndoRegistrar = std::function<void(const QString& actionName, std::function<void()> action)>;

    struct LightingCueStamp {
        QString label;
        double videoTime = 0;
        double epochSeconds = 0;
        bool operator==(const LightingCueStamp&) const = default;
    };

    QUuid addRemoteNote(const QString& text, const QString& timecode, const QString& lockedTime, NoteCategory category,
                        const QList<NoteCategory>& extraCategories, double videoTime, const QDateTime& wallClock,
                        const std::optional<QString>& author, const std::optional<QString>& authorRole,
                        bool liveTake, bool thisStation);
    NoteEvent addMarker(const QString& name, NoteCategory category, const QString& timecode, MarkerKind kind,
                        std::optional<double> fade, double videoTime, std::optional<double> callerLead,
                        const std::optional<QString>& pronunciation, const QList<TimecodeSection>& sections,
                        const std::optional<QString>& recording, bool liveTake);
    int nextMarkerNumber() const;
    static MarkerAnchor markerAnchor(const QString& timecode, const QList<TimecodeSection>& sections);
    void editNote(const QUuid& id, const QString& text, NoteCategory category, std::optional<double> fade,
                  std::optional<double> callerLead, const std::optional<QString>& pronunciation,
                  const std::optional<QString>& recording);
    // The previous video time; none when no note has the id.
    std::optional<double> moveNote(const QUuid& id, const QString& timecode, const std::optional<QString>& recording,
                                   double newTime);
    void moveCuepoint(const QUuid& id, UndoRegistrar undo, std::function<QString(double)> timecodeForTime,
                      std::function<void()> afterMove, const std::optional<QString>& recording, double newTime);
    // This and the other editing calls that save return whether the save was
    // queued (see persistMetadata).
    bool deleteNote(const QUuid& id, const std::optional<QString>& recording);
    void removeNote(const QUuid& id);
    int dropDuplicateNotes();
    void replaceNotesKeepingMarkers(const QList<NoteEvent>& incoming);
    void setNoteDone(const QUuid& id, bool done, const std::optional<QString>& name = std::nullopt);
    void applyRemoteNoteDone(const QUuid& id, bool done, const std::optional<QString>& completedBy,
                             const std::optional<QDateTime>& completedAt);
    void setNoteSnapshotFilename(const std::optional<QString>& filename, const QUuid& id);
    void setNoteAnnotation(const std::optional<QList<AnnotationShape>>& shapes, const QUuid& id);
    // True when the save was queued (see persistMetadata).
    bool saveMetadata(const std::optional<QString>& recording, SaveDone done = {});
    std::optional<QDateTime> recordingDate() const;
    void setSessionNote(const QString& text);
    bool setRecordingDate(const QDateTime& date, const QString& movie);
    bool saveAudioChannelMap(const QList<AudioChannelRoute>& routes, const std::optional<QString>& video);
    // Timecode found by scanning a recording's audio, stored with its metadata
    // (and the channel mapping with it when one is given); whether it was saved.
    bool saveScannedTimecode(const QList<TimecodeSegment>& segments, const QList<AudioChannelRoute>& mapping,
                             const std::optional<QString>& video);
    QList<LightingCueStamp> liveLightingCueStamps() const;
    void recordMarkAuthoring(bool cuepoint);
    // The system's full user name (the completing person of a note when no
    // other name is given); replaceable for tests. Unset: none (a note done
    // here takes the name in the system's user database).
    void setSystemFullUserName(std::function<QString()> name) { m_systemFullUserName = std::move(name); }
    std::optional<QString> systemFullUserName() const
    {
        return m_systemFullUserName ? std::optional<QString>(m_systemFullUserName()) : std::nullopt;
    }
    // Usage analytics, installed by the wiring: a once-only key, the event
    // name and its properties.
    using TrackUsageOnce =
        std::function<void(const QString& onceKey, const QString& event, const QVariantMap& properties)>;
    void setTrackUsageOnce(TrackUsageOnce track) { m_trackUsageOnce = std::move(track); }

    // ---- Timecode runs and recovery ----------------------------------------
    // `labelAt`: the label the take's own timecode recording carries at a
    // video time, where the input can tell (runs start on it, see
    // TimecodeRunTracker::sample).
    void recordTimecodeSample(const QString& ltc, LTCStatus status, std::optional<TimecodeSource> source,
                              const std::optional<QString>& sourceDetail, double videoTime, double fps,
                              const TimecodeRunTracker::LabelAt& labelAt = {});
    void closeTimecodeSegment(double endTime, double fps);
    // The run of timecode still open in the recording shown (the live take's
    // own is kept with the stash during a review).
    const std::optional<TimecodeSegment>& activeTimecodeSegment() const { return m_timecodeRuns.openRun(); }
    // The live take's reading that jumped away from its run, waiting to be confirmed.
    const std::optional<TimecodeSample>& pendingTimecodeJump() const { return liveTimecodeRuns().pendingJump(); }
    TimecodeRunTracker& timecodeRuns() { return m_timecodeRuns; }
    QList<LTCSection> ltcSections() const;
    // True when the save was queued; its outcome is logged.
    bool applyRecoveredTimecode(const QList<TimecodeSegment>& segments, const QHash<QUuid, QString>& stampedLTC,
                                const std::optional<QString>& videoURL);
    // The take's hidden recovery file beside it (what `recoveryURL` holds
    // during a take): ".<name>.tindamar-cues-recovery.json".
    static QString recoveryURLForTake(const QString& takePath);

    // ---- Waveforms ----------------------------------------------------------
    // `done` gets an error only when the save failed everywhere; a refusal or
    // nothing to save is not an error. It runs on the main thread, on a later
    // turn in every case.
    void saveWaveform(const QList<float>& bins, const std::optional<QString>& movie, double frameRate,
                      std::function<void(Expected<void>)> done = {});
    // The overview waveform of a finished take. While this manager's record
    // is that take's (the live take it holds, or the recording it loaded) it
    // goes there as with saveWaveform; otherwise (another take began here
    // since) it goes with `takeRecord`, the take's own record, into the take's
    // movie alone, and what this manager holds is left alone. Without a
    // record of its own: as saveWaveform.
    void saveTakeWaveform(const QList<float>& bins, const QString& movie, double frameRate,
                          const std::optional<SidecarData>& takeRecord, std::function<void(Expected<void>)> done = {});
    // `record`, a finished take's own record (read from its files), into that
    // take's movie (or the sidecar beside it) on the metadata queue; nothing
    // this manager holds changes. `done` gets whether it landed, on the main
    // thread.
    void saveTakeRecord(const SidecarData& record, const QString& movie, const QString& label, SaveDone done = {});
    void saveLaneWaveform(const QList<float>& bins, int row, const QString& movie);

signals:
    void recordingDateChanged();
    void cuesChanged();
    void notesChanged();
    // A note deleted on this computer (deleteNote, removeNote): a crew note
    // its device sends again must not come back.
    void noteDeleted(const QUuid& id);
    void showEventsChanged();
    void activeCueIDChanged();
    void activeMediaCueIDChanged();
    void activeAudioCueIDChanged();
    void activeFlyCueIDChanged();
    void metadataURLChanged();
    void recoveryURLChanged();
    void sortOrderChanged();
    void cueLoadRevisionChanged();
    void mainLXTrackKeyChanged();
    void seenLXTracksChanged();
    void restoredFromBackupChanged();
    void healNoticeChanged();
    // A note was added to the open take without a still of its own (its
    // still is to be taken now); `device` is the crew page's network or the
    // station that sent it (NoteIntake::device; none: this computer's own).
    void noteCreated(const QUuid& id, const QString& device);
    // The user changed a note's done state here.
    void noteCompletionChanged(const corvallet::NoteEvent& note);
    // A cue of the live take is recorded: in the take's journal (with no
    // journal, in the live take), as its RECORDED line is logged.
    void cueRecorded(const QUuid& id);
    // The live take's cue journal stalled, failed a write or took its writes
    // again (cueJournalHealth()).
    void cueJournalHealthChanged();

private:
    // Emits `signal` now, or once at the end of the held ChangeBatch.
    void announce(void (CueManager::*signal)());
    HeldAnnouncements<CueManager> m_announcements;
    // notesChanged for a note taken in: at once for the first of a turn of
    // the scheduler, once at the turn's end for the rest.
    void announceNotesTaken();
    bool m_takingNote = false;
    // The live take's notes whose journal line is not written yet (or could
    // not be), by id, each with the adders of its repeats to tell once it
    // is (at most kMostNoteRepeatsTold): a repeat is saved only when the
    // first copy is.
    struct JournalWait {
        bool failed = false;
        std::vector<NoteTold> repeats;
    };
    static constexpr std::size_t kMostNoteRepeatsTold = 4;
    QHash<QUuid, JournalWait> m_notesAwaitingJournal;
    bool m_notesAnnounceHeld = false;
    bool m_notesAnnounceOwed = false;

    // The live take's run tracker and record: the stash's while a library
    // recording is reviewed during capture, else the published ones.
    TimecodeRunTracker& liveTimecodeRuns();
    const TimecodeRunTracker& liveTimecodeRuns() const;
    std::optional<SidecarData>& liveRecord();
    void keepEndedRun(const std::optional<TimecodeRunTracker::EndedRun>& ended);
    NoteEvent* firstNote(const QUuid& id, QList<NoteEvent>& notes);
    void mirrorNotes();
    SidecarData freshRecordFor(const QString& movie, double frameRate) const;
    void resetToEmpty(bool clearTrackCounts);
    // Outcomes of saves on the main thread.
    void applySaveOutcome(const CueMetadataWriter::SaveOutcome& outcome, quint64 generation,
                          const std::optional<QString>& movie, const std::optional<QString>& sidecar,
                          const std::optional<QString>& recording);
    void reconcileNotes(const QList<NoteEvent>& base, const QList<NoteEvent>& remote);
    void dropRecoveryFileAfterFinalSave(const std::optional<QString>& file, bool sameRecording);
    void appendLiveShowEvent(const ShowEvent& event);
    void armRecoveryFlush();
    // One cue appended to the live take: the derived lists grow in place
    // instead of being rebuilt, so a burst of cues costs no more per cue than
    // the cue itself. While the take keeps its journal the cue is appended
    // to it too, and `journaled` gets the write's outcome (see CueJournal).
    void appendLiveCue(const CueEvent& cue, CueJournal::Written journaled = {});
    // The same for a cue the take's journal has already (or that none keeps).
    void appendLiveCueUnjournaled(const CueEvent& cue);
    // addCue's work once the cue is no repeat: into the take's list (and its
    // journal, unless `ticket` says the journal has it), its lines, and what
    // a lighting cue moves on.
    void recordCue(const CueEvent& event, const std::optional<CueJournal::Ticket>& ticket,
                   const std::shared_ptr<LiveCueLane::Answer>& answer);
    void logRepeatedCue(const LXCue& cue);
    // The live list was replaced: the repeat checks read it again.
    void liveCuesReplaced();
    // addNote's work: true when the note went to the live take's journal,
    // whose answer `journaled` then gets.
    bool takeNote(const NoteEvent& note, const NoteIntake& how, CueJournal::Written journaled);
    // The latest live cue of each identity (source, page, number, list,
    // sequence), so a repeated fire is found without reading the whole take.
    struct RepeatIndex;
    const CueEvent* latestLiveCueLike(CueSource source, int page, double number, const std::optional<qint64>& list,
                                      const std::optional<qint64>& sequence,
                                      const std::optional<QString>& sequenceName);

    Scheduler& m_scheduler;

    QList<CueEvent> m_cues;
    QList<NoteEvent> m_notes;
    QList<ShowEvent> m_showEvents;
    std::optional<QUuid> m_activeCueID;
    std::optional<QUuid> m_activeMediaCueID;
    std::optional<QUuid> m_activeAudioCueID;
    std::optional<QUuid> m_activeFlyCueID;
    std::optional<QString> m_metadataURL;
    std::optional<QString> m_recoveryURL;
    CueSortOrder m_sortOrder = CueSortOrder::timecode;
    QUuid m_cueLoadRevision = QUuid::createUuid();
    std::optional<QString> m_mainLXTrackKey;
    std::optional<CueBackupStore::Backup> m_restoredFromBackup;
    std::optional<QString> m_healNotice;
    MovieCreationDate m_movieCreationDate;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<QString()> m_systemFullUserName;
    TrackUsageOnce m_trackUsageOnce;

    std::optional<QList<CueEvent>> m_stashedLiveCues;
    std::optional<QList<ShowEvent>> m_stashedLiveShowEvents;
    std::optional<QList<NoteEvent>> m_stashedLiveNotes;
    std::optional<SidecarData> m_stashedLiveSidecar;
    std::optional<std::optional<QString>> m_stashedLiveMetadataURL;
    std::optional<std::optional<QString>> m_stashedLiveMetadataVideoURL;
    std::optional<bool> m_stashedHoldingLiveTake;
    // The live take's timecode runs, kept with the stash: loading the
    // reviewed recording clears the published tracker.
    std::optional<TimecodeRunTracker> m_stashedTimecodeRuns;
    // Where the live take's recovery file is, kept apart from `recoveryURL`
    // (which a load during capture clears) so the restored take still knows
    // which file its verified final save must remove.
    std::optional<QString> m_liveRecoveryURL;
    // The recording a deleteNote() under way saves into, while it says so.
    std::optional<QString> m_deletingFrom;
    // A note deleted while the take is put aside and its notes are still
    // the ones held leaves the take too.
    void dropFromStashedLiveTake(const QUuid& id);
    std::function<bool(const QUuid&, const QString&)> m_deletedNotes;

    // Counts the replacements of the live cue list (appends do not count):
    // the repeat index is rebuilt after one.
    quint64 m_liveCuesRevision = 0;
    std::shared_ptr<RepeatIndex> m_repeats;

    TimecodeRunTracker m_timecodeRuns;
    ShowTimingTracker m_showTiming;

    CueListIndex m_index;
    LiveLXTracks m_liveTracks;

    AppendedCueMetadata m_appendedStore;
    std::shared_ptr<const EmbeddedCueMetadataStore> m_metadataStore;
    CueBackupStore m_cueBackupStore;
    // Counts the changes of which recording's metadata is in memory (loads,
    // clears, a stash and its restore, a take start): an outcome of a save
    // asked for before one no longer touches the state.
    quint64 m_metadataGeneration = 0;
    CueMetadataWriter m_writer;

    std::unique_ptr<Timer> m_autoSaveTimer;
    DelayedWork m_recoveryFlushWork;
    // The flush runs this long after the last change, and no later than
    // kRecoveryFlushBound after the first change it waits for; a change while
    // one is pending moves the deadline, not the timer.
    std::chrono::nanoseconds m_recoveryFlushDue{0};
    std::chrono::nanoseconds m_recoveryFlushFirstChange{0};
    // Every cue, note and show event of the live take, on disk as it arrives.
    CueJournal m_journal;
    std::shared_ptr<LiveCueLane> m_lane;
    int m_pendingRecoverySaves = 0;
    // What the last recovery write asked for held of the live cues: the
    // next one to the same file sends only the cues appended since, while
    // the list was not replaced.
    struct RecoveryCuesSent {
        QString url;
        quint64 revision = 0;
        qsizetype count = 0;
    };
    std::optional<RecoveryCuesSent> m_recoveryCuesSent;
    LogRateLimiter m_intakeLog;
    // Liveness token for work queued on the scheduler, which may run after
    // this object is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Writes a record as a cue sidecar atomically through ".tmp_<name>" beside the
// target; the previous file stays whole on any failure.
Expected<void> writeSidecarFile(const SidecarData& record, const QString& path);

// A path made absolute and clean: what two spellings of one file share.
QString standardizedFilePath(const QString& path);
// The same file after making both paths absolute and clean.
bool sameStandardizedFile(const QString& a, const QString& b);

}  // namespace corvallet

namespace corvallet {
// Index of the first cue at or after x in a list sorted by video time; the
// list's size when every cue is earlier.
qsizetype firstCueIndexAtOrAfter(const QList<CueEvent>& sorted, double x);
// Show timecode at a video time from a take's timecode segments: the first
// segment holding t whose start timecode reads; none when none does.
std::optional<QString> timecodeTextAtVideoTime(const QList<TimecodeSegment>& segments, bool dropFrame, double t,
                                               double frameRate);
}  // namespace corvallet
