/*
 * Holds the published cues, notes and show events, and keeps the derived lists, active cue ids,
 * journal and recovery file in step with them. While a recording is reviewed, the live take sits
 * in stash fields; the live getters and setters then work on the stash, so cues can keep arriving
 * without touching what is shown. An appended cue or show event goes to an open journal first,
 * then into its list and the sidecar record, and schedules a recovery write. Those writes are
 * bunched, handed to a writer, and report back through a callback that marks the journal entries
 * they cover.
 */
#include "cues/CueManager.h"

#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "cues/CueLog.h"
#include "cues/InterruptedTakeRecovery.h"
#include "model/LXTrackKey.h"
#include "foundation/PathNames.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvallet {

QString standardizedFilePath(const QString& path)
{
    // Works on the text of the path alone: a relative path is taken from the working directory and
    // "/a/b/../c.mov" becomes "/a/c.mov", but symbolic links are not followed. Two links to one
    // file therefore count as different files.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool sameStandardizedFile(const QString& a, const QString& b)
{
    return standardizedFilePath(a) == standardizedFilePath(b);
}

CueManager::CueManager(Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      m_scheduler(scheduler),
      m_liveTracks([this] { return now(); }, [this] { announce(&CueManager::seenLXTracksChanged); }),
      m_metadataStore(std::make_shared<EmbeddedCueMetadataStore>()),
      m_cueBackupStore(CueBackupStore::standard()),
      m_journal(scheduler),
      m_lane(std::make_shared<LiveCueLane>(m_now)),
      m_intakeLog(scheduler, intakeLogLimit)
{
    m_lane->setJournal(&m_journal);
    // The handler keeps the last health it was given and the path that went with it, so a log line
    // is written only when the stalled state flips. The path tells a journal that recovered from a
    // new one that took its place. The signal goes out for each report, logged or not.
    m_journal.setHealthHandler([this, said = CueJournal::Health{}, saidPath = QString()](
                                   const CueJournal::Health& health) mutable {
        if (health.stalled && !said.stalled)
            cuelog::warn(cuelog::kCueCategory,
                         QStringLiteral("The cue journal %1 has taken no write for %2 s: %3 cue(s), note(s) and "
                                        "event(s) are held in memory only; their RECORDED lines follow once it does")
                             .arg(m_journal.path(), QString::number(health.stalledSeconds, 'f', 1),
                                  QString::number(health.waiting)));
        else if (!health.stalled && said.stalled && m_journal.path() == saidPath)
            cuelog::info(cuelog::kCueCategory,
                         QStringLiteral("The cue journal %1 takes writes again").arg(m_journal.path()));
        else if (!health.stalled && said.stalled)
            // A new take's journal, on a queue of its own: the last one's
            // records still wait for their folder.
            cuelog::warn(cuelog::kCueCategory,
                         QStringLiteral("The cue journal %1 still takes no writes; the new take's journal is %2")
                             .arg(saidPath, m_journal.path()));
        // Stored after the comparisons above, which need the previous report to see a change.
        said = health;
        saidPath = m_journal.path();
        emit cueJournalHealthChanged();
    });
}

CueManager::CueManager(QObject* parent) : CueManager(mainThreadScheduler(), parent) {}

CueManager::~CueManager()
{
    // An input's thread may still stamp with the lane; it hands nothing to
    // this journal from now on.
    m_lane->setJournal(nullptr);
    stopRecoveryAutosave();
}

CueManager::ChangeBatch::ChangeBatch(CueManager& cues) : m_cues(&cues)
{
    cues.m_announcements.hold();
}

CueManager::ChangeBatch::~ChangeBatch()
{
    HeldAnnouncements<CueManager>::release(m_cues, &CueManager::m_announcements);
}

void CueManager::announce(void (CueManager::*signal)())
{
    // Signals sent this way pass through m_announcements, which a ChangeBatch holds for as long as
    // it lives. Signals sent with a plain emit elsewhere in this class bypass the batch and go out
    // at once.
    m_announcements.announce(*this, signal);
}

// ---- Published properties ---------------------------------------------------

void CueManager::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    // The lane was given its clock at construction and has to be handed the new one, while
    // m_liveTracks asks through now().
    m_lane->setWallClock(m_now);
}

void CueManager::liveCuesReplaced()
{
    // A new revision tells writeRecoveryFile that the list did not merely grow, so its next write
    // sends all the cues. Appending a cue must not come through here, or each write would carry
    // the whole take.
    ++m_liveCuesRevision;
    m_lane->restartRepeats(liveCues());
}

void CueManager::setCues(const QList<CueEvent>& cues)
{
    m_cues = cues;
    // While a stash is held, liveCues() still returns the stashed list, so the cues of a reviewed
    // recording do not reach the lane's repeat handling.
    liveCuesReplaced();
    // Rebuilt before the announcement, so that a slot reading the derived lists finds them
    // matching the new cues.
    rebuildDerivedCueLists();
    announce(&CueManager::cuesChanged);
    scheduleRecoveryFlush();
}

void CueManager::setNotes(const QList<NoteEvent>& notes)
{
    m_notes = notes;
    if (m_takingNote)
        announceNotesTaken();
    else
        emit notesChanged();
    scheduleRecoveryFlush();
}

void CueManager::announceNotesTaken()
{
    // The first note of a turn is shown at once; the others of that turn
    // (a burst of notes from the network) once together at its end, so the
    // views that show the notes refresh once however many came.
    if (m_notesAnnounceHeld) {
        m_notesAnnounceOwed = true;
        return;
    }
    m_notesAnnounceHeld = true;
    announce(&CueManager::notesChanged);
    // The task may run after this object is gone; the weak pointer to m_alive lets it notice that
    // before it touches a member.
    m_scheduler.post([alive = std::weak_ptr<int>(m_alive), this] {
        if (alive.expired())
            return;
        // Cleared before the announcement below, so a note taken by one of its slots is announced
        // at once and opens a new turn.
        m_notesAnnounceHeld = false;
        // Five notes in one turn make two announcements: one at the first note and one here for
        // the other four. A single note owes nothing and makes just the first.
        if (std::exchange(m_notesAnnounceOwed, false))
            announce(&CueManager::notesChanged);
    });
}

void CueManager::setShowEvents(const QList<ShowEvent>& events)
{
    m_showEvents = events;
    announce(&CueManager::showEventsChanged);
    scheduleRecoveryFlush();
}

// The published ids announce every assignment, as views expect.
void CueManager::setActiveCueID(std::optional<QUuid> id)
{
    m_activeCueID = id;
    announce(&CueManager::activeCueIDChanged);
}

void CueManager::setActiveMediaCueID(std::optional<QUuid> id)
{
    m_activeMediaCueID = id;
    emit activeMediaCueIDChanged();
}

void CueManager::setActiveAudioCueID(std::optional<QUuid> id)
{
    m_activeAudioCueID = id;
    emit activeAudioCueIDChanged();
}

void CueManager::setActiveFlyCueID(std::optional<QUuid> id)
{
    m_activeFlyCueID = id;
    emit activeFlyCueIDChanged();
}

void CueManager::setMetadataURL(std::optional<QString> url)
{
    m_metadataURL = std::move(url);
    emit metadataURLChanged();
}

void CueManager::setRecoveryURL(std::optional<QString> url)
{
    m_recoveryURL = std::move(url);
    emit recoveryURLChanged();
}

void CueManager::setSortOrder(CueSortOrder order)
{
    m_sortOrder = order;
    rebuildDerivedCueLists();
    emit sortOrderChanged();
}

void CueManager::setCueLoadRevision(QUuid revision)
{
    m_cueLoadRevision = revision;
    emit cueLoadRevisionChanged();
}

void CueManager::setMainLXTrackKey(std::optional<QString> key)
{
    // Compared before key is moved from. The signal goes out for an equal key as well, but the
    // main list is rebuilt only for a different one.
    const bool changed = key != m_mainLXTrackKey;
    m_mainLXTrackKey = std::move(key);
    emit mainLXTrackKeyChanged();
    if (changed)
        rebuildMainLightingCues();
}

void CueManager::setSeenLXTracks(const QList<LXTrackInfo>& tracks)
{
    m_liveTracks.setSeen(tracks);
}

void CueManager::setRestoredFromBackup(std::optional<CueBackupStore::Backup> backup)
{
    m_restoredFromBackup = std::move(backup);
    emit restoredFromBackupChanged();
}

void CueManager::setHealNotice(std::optional<QString> notice)
{
    m_healNotice = std::move(notice);
    emit healNoticeChanged();
}

void CueManager::setMetadataStore(std::shared_ptr<const EmbeddedCueMetadataStore> store)
{
    // A null store is ignored and the current one stays in use.
    if (store)
        m_metadataStore = std::move(store);
}

// ---- Derived lists ----------------------------------------------------------

void CueManager::rebuildDerivedCueLists()
{
    m_index.rebuild(m_cues, m_sortOrder, m_mainLXTrackKey);
}

void CueManager::rebuildLXTracks()
{
    m_index.rebuildTracks();
}

void CueManager::rebuildMainLightingCues()
{
    m_index.rebuildMainLighting(m_mainLXTrackKey);
}

QHash<QString, QList<CueEvent>> CueManager::groupCuesByTrackKey(const QList<CueEvent>& cues)
{
    return CueListIndex::groupByTrackKey(cues);
}

std::optional<QString> CueManager::recordedMainLXTrackKey() const
{
    return m_index.mainTrackKey(m_mainLXTrackKey);
}

QList<CueEvent> CueManager::directorCues() const
{
    return m_index.directorCues(m_cues, m_mainLXTrackKey);
}

void CueManager::updateActiveCues(double playhead)
{
    // The setters below announce every assignment, even of an equal id. Comparing first keeps a
    // moving playhead from sending signals while the same cues stand.
    const CueListIndex::ActiveCues active = m_index.activeAt(playhead, followTrackKey);
    if (active.lighting != m_activeCueID)
        setActiveCueID(active.lighting);
    if (active.media != m_activeMediaCueID)
        setActiveMediaCueID(active.media);
    if (active.audio != m_activeAudioCueID)
        setActiveAudioCueID(active.audio);
    if (active.fly != m_activeFlyCueID)
        setActiveFlyCueID(active.fly);
}

std::optional<CueEvent> CueManager::nextLightingCue(double playhead) const
{
    return m_index.nextLightingCue(playhead);
}

QList<CueEvent> CueManager::endedMediaCues() const
{
    QList<CueEvent> list;
    // Walks m_cues, so the result keeps the order of the published list, not the chosen sort
    // order, and belongs to the reviewed recording while one is shown.
    for (const CueEvent& cue : m_cues) {
        if (isMediaServerSource(cue.source) && cue.endVideoTimestamp)
            list.append(cue);
    }
    return list;
}

// ---- Lighting tracks --------------------------------------------------------

void CueManager::noteLXTrackSeen(CueSource source, std::optional<qint64> sequenceNumber, std::optional<qint64> cueList,
                                 const std::optional<QString>& sequenceName, const QString& trackName,
                                 std::optional<double> cueNumber, const QString& cueLabel)
{
    m_liveTracks.noteSeen(source, sequenceNumber, cueList, sequenceName, trackName, cueNumber, cueLabel);
}

void CueManager::recordLXTrackFire(const QString& key, const QDateTime& date)
{
    m_liveTracks.recordFire(key, date);
}

CueManager::AutoMainState CueManager::nextAutoMainState(const AutoMainState& state, const QHash<QString, int>& counts,
                                                        const QDateTime& now, double dwell)
{
    return LiveLXTracks::nextAutoMainState(state, counts, now, dwell);
}

std::optional<QString> CueManager::liveMainLXTrackKey() const
{
    return m_liveTracks.mainKey(m_mainLXTrackKey);
}

bool CueManager::liveMainTrackKnown() const
{
    return m_liveTracks.knows(m_mainLXTrackKey);
}

QString CueManager::lxTrackLabel(const QString& key, const QString& fallback) const
{
    // A name known to the live tracks wins. Next comes the sequence name of the first published
    // cue on this track, and only that cue is asked. An absent or empty name there gives the
    // fallback.
    if (const std::optional<QString> name = m_liveTracks.nameOf(key))
        return *name;
    for (const CueEvent& cue : m_cues) {
        if (lxTrackKey(cue.source, cue.ma3SequenceNumber, cue.eosCueList, cue.ma3SequenceName) == key) {
            if (cue.ma3SequenceName && !cue.ma3SequenceName->isEmpty())
                return *cue.ma3SequenceName;
            break;
        }
    }
    return fallback;
}

void CueManager::forgetLXTrack(const QString& key)
{
    // These are the tracks of the published cues. A track that still has cues there would come
    // back with the next rebuild, so the request is refused and nothing changes.
    const QList<LXTrackInfo>& recorded = m_index.tracks();
    if (std::any_of(recorded.begin(), recorded.end(), [&](const LXTrackInfo& t) { return t.key == key; })) {
        cuelog::warn(QStringLiteral("cue"), QStringLiteral("Refusing to forget ") + key
                                                + QStringLiteral(", it has cues recorded against it."));
        return;
    }
    m_liveTracks.forget(key);
    // Without this the main list would stay tied to a track that was just forgotten; with no
    // choice made, the busiest track takes over.
    if (m_mainLXTrackKey == key)
        setMainLXTrackKey(std::nullopt);
    cuelog::info(QStringLiteral("cue"), QStringLiteral("Forgot lighting track ") + key);
}

void CueManager::applyLXTrackNames(const QMap<QString, QString>& names)
{
    m_liveTracks.applyNames(names);
}

void CueManager::restoreSeenLXTracks(const QList<SeenLXTrack>& tracks)
{
    m_liveTracks.restore(tracks);
}

std::optional<LXTrackInfo> CueManager::busiestLXTrack(const QList<LXTrackInfo>& tracks)
{
    return LiveLXTracks::busiest(tracks);
}

QList<LXTrackInfo> CueManager::mergedLXTracks(const QList<LXTrackInfo>& recorded, const QList<LXTrackInfo>& seen)
{
    return LiveLXTracks::merged(recorded, seen);
}

// ---- Live take --------------------------------------------------------------

const QList<CueEvent>& CueManager::liveCues() const
{
    // The reference points at the stash or at the published list, depending on whether a stash is
    // held. Do not keep it across stashLiveTake or restoreStashedLiveTake, because it would then
    // name the wrong list or a destroyed one.
    return m_stashedLiveCues ? *m_stashedLiveCues : m_cues;
}

const QList<ShowEvent>& CueManager::liveShowEvents() const
{
    return m_stashedLiveShowEvents ? *m_stashedLiveShowEvents : m_showEvents;
}

const QList<NoteEvent>& CueManager::liveNotes() const
{
    return m_stashedLiveNotes ? *m_stashedLiveNotes : m_notes;
}

void CueManager::setLiveCues(const QList<CueEvent>& cues)
{
    // With a stash held, neither the index nor cuesChanged is touched, since both speak for the
    // recording on show. The live cues become visible again when restoreStashedLiveTake publishes
    // them.
    if (hasStash()) {
        m_stashedLiveCues = cues;
        liveCuesReplaced();
        if (m_stashedLiveSidecar)
            m_stashedLiveSidecar->cues = cues;
        // The reviewed recording stays untouched; the live take's recovery
        // file follows the stash.
        scheduleRecoveryFlush();
        return;
    }
    setCues(cues);
    if (sidecarMeta)
        sidecarMeta->cues = cues;
}

void CueManager::setLiveShowEvents(const QList<ShowEvent>& events)
{
    if (hasStash()) {
        m_stashedLiveShowEvents = events;
        // Keeps the stashed record level with the list, because writeRecoveryFile reads the show
        // events from the record and not from the stashed list.
        if (m_stashedLiveSidecar)
            m_stashedLiveSidecar->showEvents = events;
        scheduleRecoveryFlush();
        return;
    }
    setShowEvents(events);
    // writeRecoveryFile overlays cues and notes from the lists but takes show events from the
    // record as it stands. Without this copy they would not reach the recovery file.
    if (sidecarMeta)
        sidecarMeta->showEvents = events;
}

void CueManager::setLiveNotes(const QList<NoteEvent>& notes)
{
    if (hasStash()) {
        m_stashedLiveNotes = notes;
        if (m_stashedLiveSidecar)
            m_stashedLiveSidecar->notes = notes;
        scheduleRecoveryFlush();
        return;
    }
    setNotes(notes);
    if (sidecarMeta)
        sidecarMeta->notes = notes;
}

void CueManager::appendLiveCue(const CueEvent& cue, CueJournal::Written journaled)
{
    // The journal gets the cue before the list does. With no journal open, the journaled callback
    // is not passed on, so a caller cannot rely on it being called.
    if (m_journal.isOpen())
        m_journal.appendCue(cue, std::move(journaled));
    appendLiveCueUnjournaled(cue);
}

void CueManager::appendLiveCueUnjournaled(const CueEvent& cue)
{
    // The record's copy is let go before the append so the list is not
    // copied on every cue, then shared again.
    // (Assigned empty, not cleared: clearing a shared list allocates a new
    // one of the same capacity.)
    if (hasStash()) {
        if (m_stashedLiveSidecar)
            m_stashedLiveSidecar->cues = QList<CueEvent>();
        // Neither this append nor the one below changes m_liveCuesRevision; that is how
        // writeRecoveryFile knows it may send just the new cues.
        m_stashedLiveCues->append(cue);
        if (m_stashedLiveSidecar)
            m_stashedLiveSidecar->cues = *m_stashedLiveCues;
        scheduleRecoveryFlush();
        return;
    }
    if (sidecarMeta)
        sidecarMeta->cues = QList<CueEvent>();
    m_cues.append(cue);
    // When the index refuses the cue it has changed nothing, and the full rebuild picks the cue up
    // from m_cues, where it already stands.
    if (!m_index.append(cue, m_sortOrder, m_mainLXTrackKey))
        rebuildDerivedCueLists();
    // The record's cue list is still empty at this point, so a slot must read the cues from the
    // manager. liveTakeRecord and writeRecoveryFile fill them in from m_cues for the same reason.
    announce(&CueManager::cuesChanged);
    scheduleRecoveryFlush();
    if (sidecarMeta)
        sidecarMeta->cues = m_cues;
}

std::optional<SidecarData>& CueManager::liveRecord()
{
    return hasStash() ? m_stashedLiveSidecar : sidecarMeta;
}

void CueManager::appendLiveShowEvent(const ShowEvent& event)
{
    if (m_journal.isOpen())
        m_journal.appendShowEvent(event);
    // Works for both cases: liveShowEvents reads from the stash or the published list, and
    // setLiveShowEvents writes back to the same place, updates the record and schedules the
    // recovery write.
    QList<ShowEvent> events = liveShowEvents();
    events.append(event);
    setLiveShowEvents(events);
}

void CueManager::stashLiveTake()
{
    // A second call keeps the first stash. By then the published lists may belong to a reviewed
    // recording, and stashing them would overwrite the live take.
    if (hasStash())
        return;
    ++m_metadataGeneration;
    ++m_liveCuesRevision;
    // Qt lists share their data until one side changes, so setting a long take aside copies no
    // cues here.
    m_stashedLiveCues = m_cues;
    m_stashedLiveShowEvents = m_showEvents;
    m_stashedLiveNotes = m_notes;
    m_stashedLiveSidecar = sidecarMeta;
    m_stashedLiveMetadataURL = m_metadataURL;
    m_stashedLiveMetadataVideoURL = metadataVideoURL;
    m_stashedHoldingLiveTake = holdingLiveTake;
    m_stashedTimecodeRuns = m_timecodeRuns;
}

void CueManager::restoreStashedLiveTake()
{
    if (!hasStash())
        return;
    ++m_metadataGeneration;
    // Everything is taken into locals and the stash emptied before the setters at the end run.
    // setCues reads liveCues() and scheduleRecoveryFlush picks its file by hasStash(), so both
    // must already treat the published lists as the live take.
    const QList<CueEvent> cues = *m_stashedLiveCues;
    const QList<ShowEvent> events = m_stashedLiveShowEvents.value_or(QList<ShowEvent>{});
    const QList<NoteEvent> notes = m_stashedLiveNotes.value_or(QList<NoteEvent>{});
    const std::optional<SidecarData> sidecar = m_stashedLiveSidecar;
    ++m_liveCuesRevision;
    m_stashedLiveCues.reset();
    m_stashedLiveShowEvents.reset();
    m_stashedLiveNotes.reset();
    m_stashedLiveSidecar.reset();
    if (m_stashedLiveMetadataURL)
        setMetadataURL(*m_stashedLiveMetadataURL);
    if (m_stashedLiveMetadataVideoURL)
        metadataVideoURL = *m_stashedLiveMetadataVideoURL;
    m_stashedLiveMetadataURL.reset();
    m_stashedLiveMetadataVideoURL.reset();
    if (m_stashedHoldingLiveTake)
        holdingLiveTake = *m_stashedHoldingLiveTake;
    m_stashedHoldingLiveTake.reset();
    if (m_stashedTimecodeRuns)
        m_timecodeRuns = *m_stashedTimecodeRuns;
    m_stashedTimecodeRuns.reset();
    sidecarMeta = sidecar;
    // A load during the review cleared recoveryURL; the live take still has
    // its recovery file, and the final save must find it to remove it.
    if (holdingLiveTake && m_liveRecoveryURL)
        setRecoveryURL(m_liveRecoveryURL);
    // Cues go last, so that when cuesChanged is sent the events and notes of the same take are
    // already in place.
    setShowEvents(events);
    setNotes(notes);
    setCues(cues);
}

void CueManager::beginTake(const SidecarData& fresh, const QString& recoveryFile, const QString& currentTimecode,
                           double autosaveInterval)
{
    // Must come first. With a stash still held, the setters below would clear the published lists
    // while liveCues() went on returning the last take, and the start event would land in the
    // stash.
    restoreStashedLiveTake();
    ++m_metadataGeneration;
    setCues({});
    setNotes({});
    setShowEvents({});
    setActiveCueID(std::nullopt);
    m_showTiming.reset();
    m_notesAwaitingJournal.clear();
    sidecarMeta = fresh;
    // Its own id, for a take begun in the same second as the last too.
    if (!sidecarMeta->takeId)
        sidecarMeta->takeId = QUuid::createUuid();
    // The record passed in may carry cues, notes or events of its own; they are dropped so that
    // the record agrees with the lists just emptied.
    sidecarMeta->cues.clear();
    sidecarMeta->notes.reset();
    sidecarMeta->showEvents.reset();
    m_timecodeRuns.forget();
    setMetadataURL(std::nullopt);
    metadataVideoURL.reset();
    holdingLiveTake = true;
    setRecoveryURL(std::nullopt);
    setCueLoadRevision(QUuid::createUuid());
    if (pendingStartEvent) {
        ShowEvent event;
        event.id = QUuid::createUuid();
        event.videoTimestamp = 0;
        event.ltcTimecode = currentTimecode;
        event.wallClock = now();
        event.source = QStringLiteral("Recording");
        event.title = pendingStartEvent->first;
        event.detail = pendingStartEvent->second;
        // Used up by this take, so the next one does not begin with the same event.
        pendingStartEvent.reset();
        // Set directly and not through appendLiveShowEvent, because a journal that is open here
        // still belongs to an earlier take. The new journal opens below with a record that already
        // contains this event.
        setLiveShowEvents({event});
    }
    // Comes last because startRecoveryAutosave opens the journal with the take's record as it
    // stands now, which needs its id and start event. An empty path starts neither journal nor
    // autosave.
    if (!recoveryFile.isEmpty())
        startRecoveryAutosave(recoveryFile, autosaveInterval);
}

void CueManager::emitTimingMarkers(const QString& timecode, double cueNumber, double videoTime)
{
    // The timing cues and observed times belong to the live take's record,
    // wherever it is kept now (the stash while a library recording is shown).
    std::optional<SidecarData>& live = liveRecord();
    // The callback captures locals by reference, so the tracker must call it before cueFired
    // returns. It also adds show events to the same record the tracker was given, so the tracker
    // must not hold on to that event list across a call. Without a live record the tracker gets
    // null.
    m_showTiming.cueFired(cueNumber, videoTime, live ? &*live : nullptr, [&](const ShowTimingTracker::Marker& m) {
        ShowEvent marker;
        marker.id = QUuid::createUuid();
        marker.videoTimestamp = videoTime;
        marker.ltcTimecode = timecode;
        marker.wallClock = now();
        marker.source = QStringLiteral("Show Timing");
        marker.title = m.title;
        marker.detail = m.detail;
        marker.colour = m.colour;
        appendLiveShowEvent(marker);
    });
}

// ---- Recovery file ----------------------------------------------------------

// While a stash is held the live take's own recovery file is the target, so
// what the live take gathers during a review reaches the disk without waiting
// for the next autosave tick.
static std::optional<QString> flushTarget(bool stashed, const std::optional<QString>& live,
                                          const std::optional<QString>& current)
{
    return stashed && live ? live : current;
}

void CueManager::scheduleRecoveryFlush()
{
    if (!flushTarget(hasStash(), m_liveRecoveryURL, m_recoveryURL))
        return;
    // Shortly after the last change, so a burst makes one write; but a
    // stream of changes never holds it past the bound from its first one.
    const std::chrono::nanoseconds now = m_scheduler.clock().now();
    const bool pending = m_recoveryFlushWork.isPending();
    if (!pending)
        m_recoveryFlushFirstChange = now;
    // Each change moves the due time back, but not past the bound counted from the first change.
    // If the delay were 1 s and the bound 5 s, changes every half second from 0 would make it due
    // at 1, 1.5, 2 and so on, and then stay at 5.
    m_recoveryFlushDue = std::min<std::chrono::nanoseconds>(now + kRecoveryFlushDelay,
                                                            m_recoveryFlushFirstChange + kRecoveryFlushBound);
    // Work that is already waiting is left alone; only its due time has moved, and
    // armRecoveryFlush deals with that when it wakes.
    if (!pending)
        armRecoveryFlush();
}

void CueManager::armRecoveryFlush()
{
    std::weak_ptr<int> alive = m_alive;
    m_recoveryFlushWork = m_scheduler.scheduleAt(m_recoveryFlushDue, [this, alive] {
        if (alive.expired())
            return;
        // Woken at an older due time, because later changes moved it on. The work is set again for
        // the new time, which saves cancelling and scheduling at every change.
        if (m_scheduler.clock().now() < m_recoveryFlushDue) {
            armRecoveryFlush();
            return;
        }
        // The file is chosen now and not when the flush was scheduled, since a review may have
        // begun or ended in between.
        if (const auto target = flushTarget(hasStash(), m_liveRecoveryURL, m_recoveryURL))
            writeRecoveryFile(*target);
    });
}

void CueManager::startRecoveryAutosave(const QString& url, double intervalSeconds)
{
    setRecoveryURL(url);
    m_liveRecoveryURL = url;
    const QString journal = CueJournal::pathFor(url);
    // A journal already open for this file is kept, so calling again with another interval does
    // not restart it. Without a live record there is nothing to open a journal with, and only the
    // autosave starts.
    if (!m_journal.isOpen() || m_journal.path() != journal) {
        if (const std::optional<SidecarData> take = liveTakeRecord())
            m_journal.open(journal, *take);
    }
    if (m_autoSaveTimer)
        m_autoSaveTimer->cancel();
    m_autoSaveTimer = std::make_unique<Timer>(m_scheduler);
    // An interval of zero or less becomes 1 ms, so the repeating timer never gets an empty period.
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::max(intervalSeconds, 0.001)));
    std::weak_ptr<int> alive = m_alive;
    m_autoSaveTimer->scheduleRepeating(period, [this, alive, url] {
        if (alive.expired())
            return;
        // Once the verified final save has removed the take's recovery file
        // it must not come back.
        if (m_liveRecoveryURL != url && m_recoveryURL != url)
            return;
        writeRecoveryFile(url);
    });
}

void CueManager::stopRecoveryAutosave()
{
    if (m_autoSaveTimer) {
        m_autoSaveTimer->cancel();
        m_autoSaveTimer.reset();
    }
    // A waiting flush is dropped, not run, so whoever needs the latest changes in the recovery
    // file must write them beforehand. The recovery paths stay set, which means a later change can
    // schedule a flush again.
    m_recoveryFlushWork.cancel();
    m_recoveryFlushWork = {};
    m_journal.close();
}

void CueManager::writeRecoveryFile(const QString& url)
{
    SidecarData copy;
    if (hasStash()) {
        // While a library recording is reviewed the published lists belong to
        // it; the live take's recovery file gets the stashed live take.
        if (!m_stashedLiveSidecar)
            return;
        // A tick or flush meant for another file must not put the stashed live take into it.
        if (m_liveRecoveryURL && url != *m_liveRecoveryURL)
            return;
        copy = *m_stashedLiveSidecar;
        copy.cues = *m_stashedLiveCues;
        const QList<NoteEvent> notes = m_stashedLiveNotes.value_or(QList<NoteEvent>{});
        copy.notes = notes.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(notes);
        QList<TimecodeSegment> segments = copy.timecodeSegments.value_or(QList<TimecodeSegment>{});
        // A run that is still open is not among the record's segments yet. It is added to this
        // copy only, so each write holds the run as far as it has come and the record does not
        // collect a segment per write.
        if (m_stashedTimecodeRuns && m_stashedTimecodeRuns->openRun())
            segments.append(*m_stashedTimecodeRuns->openRun());
        segments = normalisedTimecodeSegments(segments);
        copy.timecodeSegments = segments.isEmpty() ? std::nullopt : std::optional<QList<TimecodeSegment>>(segments);
    } else {
        if (!sidecarMeta)
            return;
        copy = *sidecarMeta;
        copy.cues = m_cues;
        copy.notes = m_notes.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(m_notes);
        const QList<TimecodeSegment> segments = timecodeSegmentsIncludingOpen();
        copy.timecodeSegments = segments.isEmpty() ? std::nullopt : std::optional<QList<TimecodeSegment>>(segments);
    }
    // Encoded, written and synced on the metadata queue, in order with the
    // saves; the outcome comes back here in that order too.
    // What of the journal this write holds: everything appended to it so far.
    const bool journaled = m_journal.isOpen() && m_journal.path() == CueJournal::pathFor(url);
    // Zero stands for no journal and the callback below tests for it, so an open journal must have
    // a generation other than 0. The path check leaves the journal alone when this write goes to a
    // file it does not belong to.
    const quint64 journal = journaled ? m_journal.generation() : 0;
    // Cues an input's thread handed to the journal ahead of this one are
    // not in this copy yet: the write covers only the entries before them.
    const quint64 through = journaled ? m_journal.heldThrough() : 0;
    // Raised for each write handed over and lowered when its outcome arrives, whether it succeeded
    // or failed.
    ++m_pendingRecoverySaves;
    std::weak_ptr<int> alive = m_alive;
    auto apply = [this, alive, url, journal, through](const Expected<void>& written) {
        if (alive.expired())
            return;
        --m_pendingRecoverySaves;
        // The next write sends the whole list again.
        if (!written)
            m_recoveryCuesSent.reset();
        // Marked only after a successful write; until then the journal may hold the only copy of
        // these entries on disk.
        if (written && journal)
            m_journal.markCovered(journal, through);
        // Only while the file is still the live take's: once the final save
        // removed it, a write that was already queued names it no more.
        if (written && m_liveRecoveryURL == url && m_recoveryURL != url)
            setRecoveryURL(url);
    };
    // Only the cues appended since the last write go over while the list
    // only grew: a write in flight then never shares the growing list, so
    // the next cue's append does not copy the whole take on this thread.
    const QList<CueEvent>& live = liveCues();
    // Notes what this write sends before its outcome is known, and the callback forgets it again
    // on failure. The exchange hands back what the previous write sent.
    const std::optional<RecoveryCuesSent> sent =
        std::exchange(m_recoveryCuesSent, RecoveryCuesSent{url, m_liveCuesRevision, live.size()});
    // If the last write covered 40 cues and the list now has 43 at the same revision, the writer
    // gets the count 40 and the three cues from live.mid(40). Another file, a new revision or no
    // earlier write sends the whole list instead.
    if (sent && sent->url == url && sent->revision == m_liveCuesRevision && sent->count <= live.size()) {
        copy.cues = QList<CueEvent>();
        m_writer.writeRecovery(std::move(copy), url, sent->count, live.mid(sent->count), std::move(apply));
        return;
    }
    m_writer.writeRecovery(std::move(copy), url, std::move(apply));
}

// Puts together the live take by value, from the stash or the published fields, with the lists
// laid over the record. Unlike writeRecoveryFile it takes the show events from their list too.
// Gives none when the take has no record.
std::optional<SidecarData> CueManager::liveTakeRecord() const
{
    SidecarData copy;
    QList<NoteEvent> notes;
    QList<ShowEvent> events;
    QList<TimecodeSegment> segments;
    if (hasStash()) {
        if (!m_stashedLiveSidecar)
            return std::nullopt;
        copy = *m_stashedLiveSidecar;
        copy.cues = *m_stashedLiveCues;
        notes = m_stashedLiveNotes.value_or(QList<NoteEvent>{});
        events = m_stashedLiveShowEvents.value_or(QList<ShowEvent>{});
        segments = copy.timecodeSegments.value_or(QList<TimecodeSegment>{});
        if (m_stashedTimecodeRuns && m_stashedTimecodeRuns->openRun())
            segments.append(*m_stashedTimecodeRuns->openRun());
        segments = normalisedTimecodeSegments(segments);
    } else {
        if (!sidecarMeta)
            return std::nullopt;
        copy = *sidecarMeta;
        copy.cues = m_cues;
        notes = m_notes;
        events = m_showEvents;
        segments = timecodeSegmentsIncludingOpen();
    }
    // Empty lists are stored as absent, not as empty values, the same form beginTake gives a new
    // record.
    copy.notes = notes.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(notes);
    copy.showEvents = events.isEmpty() ? std::nullopt : std::optional<QList<ShowEvent>>(events);
    copy.timecodeSegments = segments.isEmpty() ? std::nullopt : std::optional<QList<TimecodeSegment>>(segments);
    return copy;
}

// Covers the published take only: it reads sidecarMeta and m_timecodeRuns, not the stash. That is
// why the stash branches of writeRecoveryFile and liveTakeRecord add their open run themselves.
QList<TimecodeSegment> CueManager::timecodeSegmentsIncludingOpen() const
{
    QList<TimecodeSegment> segments;
    if (sidecarMeta && sidecarMeta->timecodeSegments)
        segments = *sidecarMeta->timecodeSegments;
    if (m_timecodeRuns.openRun())
        segments.append(*m_timecodeRuns.openRun());
    return normalisedTimecodeSegments(segments);
}

QList<TimecodeSegment> CueManager::normalisedTimecodeSegments(const QList<TimecodeSegment>& segments)
{
    return TimecodeRunTracker::normalised(segments);
}

QString CueManager::sidecarURL(const QString& moviePath)
{
    const QFileInfo movie(moviePath);
    // Only the last suffix is removed: "/shows/act1.v2.mov" gives "/shows/act1.v2_cues.json".
    return movie.dir().filePath(movie.completeBaseName() + QStringLiteral("_cues.json"));
}

int CueManager::markLiveCuesPastThePicture(const QString& take, double pictureEnd, const QString& category)
{
    QList<CueEvent> live = liveCues();
    const int marked = InterruptedTakeRecovery::markCuesPastTheEnd(live, pictureEnd);
    // With nothing marked the list is not set again, so there is no signal, no rebuild and no
    // recovery write.
    if (marked == 0)
        return 0;
    // Marks alter cues that may already have been written, so the list is replaced and not
    // appended to. The new revision this brings makes the next recovery write carry every cue,
    // marks included.
    setLiveCues(live);
    cuelog::warn(category, QStringLiteral("%1 of %2 cues of %3 lie past the end of its picture at %4 s (its folder took "
                                          "no writes); kept and marked as past the end")
                               .arg(QString::number(marked), QString::number(live.size()), fileInFolderText(take),
                                    QString::number(pictureEnd, 'f', 2)));
    return marked;
}

}  // namespace corvallet
