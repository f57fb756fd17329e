#include "cues/CueMetadataWriter.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataReader.h"
#include "cues/MergeNotesThreeWay.h"
#include "cues/RecoveryFileEncoder.h"
#include "cues/StandingLightingCue.h"
#include "model/SidecarCandidateURLs.h"
#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/SharedFileLock.h"
#include "cues/CueMovieFiles.h"
#include "cues/CueLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace corvallet {

namespace {

QString recordTag(const SidecarData& meta)
{
    return QStringLiteral("\"") + meta.sessionType + QStringLiteral(" ") + meta.sessionNumber.value_or(QString())
        + QStringLiteral("\"");
}

QString isoText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

std::optional<QList<NoteEvent>> noneWhenEmpty(const QList<NoteEvent>& notes)
{
    return notes.isEmpty() ? std::nullopt : std::optional<QList<NoteEvent>>(notes);
}

// A sidecar that no longer decodes is skipped by loading, and one with a
// damaged record was read without it (or with a stand-in date), so the next
// save would replace it and lose whatever could still be rescued from it by
// hand. It is kept beside, under a name no reader takes for a sidecar.
void keepDamagedSidecar(const QString& path)
{
    // Only a regular file is read or kept; one over the sidecar cap could
    // not be loaded either, so it is kept unread.
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::sidecar);
    if (!bytes && !isRegularFileError(bytes.error(), RegularFileError::tooLarge))
        return;
    // Read without logging: loading already logged each damaged record.
    if (const Expected<QJsonObject> object = bytes ? parseJsonObject(*bytes) : Expected<QJsonObject>(bytes.error())) {
        const JsonReader reader(*object);
        QStringList damage;
        (void)SidecarData::readJson(reader, &damage);
        if (reader.ok() && damage.isEmpty())
            return;
    }
    const QString kept = path + QStringLiteral(".damaged-")
        + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    if (copyFileAtomically(path, kept))
        cuelog::warn(cuelog::kMetadataCategory, QStringLiteral("Kept unreadable cue sidecar as ") + movieFileName(kept));
}

}  // namespace

// What the queue knows that the main thread may not have applied yet: the
// notes each merged save wrote and each pick-up read, in order. A save asked
// for before the main thread applied an earlier one starts from the notes as
// the main thread will have them once it has: without that, a note deleted
// here after an earlier save of it would come back from the disk as "new
// remotely", and notes that save merged in would count as deleted here.
struct CueMetadataWriter::QueueState {
    struct Entry {
        quint64 seq = 0;
        quint64 generation = 0;
        QString movie;
        QList<NoteEvent> base;   // what the main thread reconciles from
        QList<NoteEvent> notes;  // the movie's notes after this job
        std::optional<DiskStamp> stamp;
    };
    std::deque<Entry> history;
    AppendedCueMetadata appended;
    // Each recovery file's last write: its cues, and their encoding the next
    // write builds on; and the writer that puts the record on the disk past
    // the page cache (a record rewritten every few seconds while a take
    // grows would otherwise take fresh memory for every copy).
    struct RecoveryFile {
        RecoveryFileEncoder encoder;
        UncachedFileWriter writer;
    };
    std::map<QString, RecoveryFile> recoveryFiles;

    // Entries the main thread had applied when a job was asked for are in
    // that job's view already, and in every later job's.
    void forgetThrough(quint64 applied)
    {
        while (!history.empty() && history.front().seq <= applied)
            history.pop_front();
    }

    // The view the main thread will have of `movie` once it has applied
    // what is still pending; `local` gets the same reconciliation.
    NotesView pendingView(quint64 generation, const QString& movie, NotesView view, QList<NoteEvent>* local) const
    {
        for (const Entry& entry : history) {
            if (entry.generation != generation || !sameStandardizedFile(entry.movie, movie))
                continue;
            if (local)
                *local = mergeNotesThreeWay(entry.base, *local, entry.notes).merged;
            view = {entry.notes, entry.stamp};
        }
        return view;
    }

    void record(quint64 seq, quint64 generation, const QString& movie, QList<NoteEvent> base, QList<NoteEvent> notes,
                std::optional<DiskStamp> stamp)
    {
        history.push_back({seq, generation, movie, std::move(base), std::move(notes), std::move(stamp)});
    }
};

namespace {

using SaveRequest = CueMetadataWriter::SaveRequest;
using SaveOutcome = CueMetadataWriter::SaveOutcome;

}  // namespace

struct CueMetadataWriter::Hold {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::chrono::steady_clock::time_point until;
    // The folders whose writes it holds; set before it is shared.
    QSet<QString> folders;

    void release()
    {
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        released.notify_all();
    }
    bool isReleased()
    {
        const std::lock_guard lock(mutex);
        return done;
    }
    // On a folder's queue: true once released, false when the bound passed.
    bool waitForRelease()
    {
        std::unique_lock lock(mutex);
        return released.wait_until(lock, until, [this] { return done; });
    }
};

namespace {

void waitForHolds(const std::vector<std::shared_ptr<CueMetadataWriter::Hold>>& holds)
{
    for (const auto& hold : holds) {
        if (!hold->waitForRelease())
            cuelog::warn(cuelog::kMetadataCategory,
                         QStringLiteral("A record write waited its whole bound for what had to be on disk before it "
                                        "(the ids of a deleted note): written without it"));
    }
}

}  // namespace

std::function<void()> CueMetadataWriter::holdWrites(std::chrono::milliseconds bound, const QStringList& files)
{
    auto hold = std::make_shared<Hold>();
    hold->until = std::chrono::steady_clock::now() + bound;
    for (const QString& file : files)
        if (!file.isEmpty())
            hold->folders.insert(laneFolderOf(file));
    if (!hold->folders.isEmpty())
        m_holds.push_back(hold);
    return [hold] { hold->release(); };
}

std::vector<std::shared_ptr<CueMetadataWriter::Hold>> CueMetadataWriter::currentHolds(const QString& folder)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Hold>> holding;
    // A hold whose bound passed unreleased before this write asked still
    // goes with it once, so the write says it went without what had to be
    // on disk first; then it is let go.
    std::erase_if(m_holds, [&](const std::shared_ptr<Hold>& hold) {
        if (hold->isReleased())
            return true;
        if (hold->folders.contains(folder))
            holding.push_back(hold);
        return hold->until <= now;
    });
    return holding;
}

QString CueMetadataWriter::laneFolderOf(const QString& file)
{
    return file.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(file).absolutePath());
}

struct CueMetadataWriter::Lane {
    quint64 submitted = 0;
    quint64 applied = 0;
    std::shared_ptr<QueueState> state = std::make_shared<QueueState>();
    SerialQueue queue{QStringLiteral("com.corvallet.cue-metadata")};
};

CueMetadataWriter::CueMetadataWriter() = default;

CueMetadataWriter::~CueMetadataWriter()
{
    // Drains: every job asked for lands before the queues' threads end.
    m_lanes.clear();
}

CueMetadataWriter::Lane& CueMetadataWriter::laneFor(const QString& file)
{
    // The folder as the path names it: no look at the disk here, which may
    // be the one that hangs.
    const QString folder = laneFolderOf(file);
    std::unique_ptr<Lane>& lane = m_lanes[folder];
    if (!lane)
        lane = std::make_unique<Lane>();
    return *lane;
}

void CueMetadataWriter::submit(const QString& file, Job work)
{
    Lane& lane = laneFor(file);
    const quint64 seq = ++lane.submitted;
    const quint64 appliedThrough = lane.applied;
    ++m_pending;
    lane.queue.async([this, lane = &lane, state = lane.state, work = std::move(work), seq, appliedThrough,
                      holds = currentHolds(laneFolderOf(file))] {
        waitForHolds(holds);
        std::function<void()> step = work(*state, seq, appliedThrough);
        // Posted from this one thread, the steps run on the main thread in
        // the order of the folder's jobs.
        runOnMain(&m_context, [this, lane, step = std::move(step)] {
            ++lane->applied;
            --m_pending;
            if (step)
                step();
        });
    });
}

// ---- Labelled saves -------------------------------------------------------------------

namespace {

// Appends the record to the movie; with a merge, first takes in what other
// stations saved, under the lock beside the movie. The lock is waited for
// at most 0.5 s: a station that left its lock behind must not stop this
// one's notes from being saved.
Expected<void> appendWithNotesMerge(const SaveRequest& request, SidecarData& record, SaveOutcome& outcome,
                                    CueMetadataWriter::NotesView view, QList<NoteEvent> local,
                                    const AppendedCueMetadata& appended,
                                    std::optional<CueMetadataWriter::NotesView>& written)
{
    const QString& movie = *request.movie;
    SharedFileLock lock(movie);
    if (request.mergeNotes) {
        if (!lock.acquire(0.5, 15))
            cuelog::warn(cuelog::kMetadataCategory,
                         QStringLiteral("Shared-drive lock busy for %1; saving without it").arg(movieFileName(movie)));
        record.notes = noneWhenEmpty(local);
        const std::optional<DiskStamp> stamp = DiskStamp::of(movie);
        if (stamp && !(view.stamp && *view.stamp == *stamp)) {
            const Expected<std::optional<SidecarData>> onDisk = appended.latestVersion(movie);
            if (onDisk && *onDisk) {
                const NoteMergeResult result =
                    mergeNotesThreeWay(view.base, local, (*onDisk)->notes.value_or(QList<NoteEvent>{}));
                record.notes = noneWhenEmpty(result.merged);
                outcome.mergedFrom = local;
                outcome.merged = result.merged;
                cuelog::info(cuelog::kMetadataCategory,
                             QStringLiteral("Merged notes saved by another station into %1: %2 taken, %3 edited on both")
                                 .arg(movieFileName(movie), QString::number(result.taken),
                                      QString::number(result.editedOnBoth)));
            }
        }
    }
    const Expected<void> done = appended.append(record, movie);
    if (done && request.mergeNotes)
        written = CueMetadataWriter::NotesView{record.notes.value_or(QList<NoteEvent>{}), DiskStamp::of(movie)};
    lock.release();
    return done;
}

SaveOutcome runSave(const SaveRequest& request, CueMetadataWriter::QueueState& state, quint64 seq)
{
    SaveOutcome outcome;
    const QString& label = request.label;
    if (request.movie) {
        const QString& movie = *request.movie;
        SidecarData copy = request.record;
        QList<NoteEvent> local = request.record.notes.value_or(QList<NoteEvent>{});
        CueMetadataWriter::NotesView view = request.notes;
        if (request.mergeNotes)
            view = state.pendingView(request.generation, movie, view, &local);
        std::optional<CueMetadataWriter::NotesView> written;
        const Expected<void> appended =
            appendWithNotesMerge(request, copy, outcome, view, local, state.appended, written);
        if (written) {
            state.record(seq, request.generation, movie, local, written->base, written->stamp);
            outcome.disk = written;
        }
        if (appended) {
            outcome.place = SaveOutcome::Place::appended;
            cuelog::info(cuelog::kMetadataCategory, QStringLiteral("Appended %1 metadata to %2").arg(label, movieFileName(movie)));
            return outcome;
        }
        cuelog::warn(cuelog::kMetadataCategory, QStringLiteral("Append of %1 metadata failed for %2: %3")
                                           .arg(label, movieFileName(movie), appended.error().message));
        const Expected<void> embedded = request.embeddedStore->write(request.record, movie);
        if (embedded) {
            outcome.place = SaveOutcome::Place::embedded;
            cuelog::info(cuelog::kMetadataCategory,
                         QStringLiteral("Persisted %1 metadata to embedded item in %2").arg(label, movieFileName(movie)));
            return outcome;
        }
        cuelog::warn(cuelog::kMetadataCategory, QStringLiteral("Embedded %1 write failed for %2: %3")
                                           .arg(label, movieFileName(movie), embedded.error().message));
    }

    if (!request.sidecar)
        return outcome;
    const QString& sidecar = *request.sidecar;
    if (movieLowerSuffix(sidecar) != QLatin1String("json")) {
        cuelog::error(cuelog::kMetadataCategory,
                      QStringLiteral("Refused to write %1 sidecar over non-JSON file %2").arg(label, movieFileName(sidecar)));
        return outcome;
    }
    keepDamagedSidecar(sidecar);
    const Expected<void> written = writeSidecarFile(request.record, sidecar);
    if (!written) {
        cuelog::error(cuelog::kMetadataCategory, QStringLiteral("Sidecar %1 write failed for %2: %3")
                                            .arg(label, movieFileName(sidecar), written.error().message));
        return outcome;
    }
    outcome.place = SaveOutcome::Place::sidecar;
    cuelog::info(cuelog::kMetadataCategory, QStringLiteral("Persisted %1 metadata to sidecar %2").arg(label, movieFileName(sidecar)));
    return outcome;
}

std::optional<CueMetadataWriter::PickUpOutcome> runPickUp(const CueMetadataWriter::PickUpRequest& request,
                                                           CueMetadataWriter::QueueState& state, quint64 seq)
{
    const CueMetadataWriter::NotesView view = state.pendingView(request.generation, request.movie, request.notes, nullptr);
    const std::optional<DiskStamp> stamp = DiskStamp::of(request.movie);
    if (!stamp || (view.stamp && *view.stamp == *stamp))
        return std::nullopt;
    const Expected<std::optional<SidecarData>> onDisk = state.appended.latestVersion(request.movie);
    if (!onDisk || !*onDisk)
        return std::nullopt;
    CueMetadataWriter::PickUpOutcome outcome{view.base, (*onDisk)->notes.value_or(QList<NoteEvent>{}), stamp};
    state.record(seq, request.generation, request.movie, outcome.base, outcome.remote, stamp);
    return outcome;
}

// ---- The final save of a take ---------------------------------------------------------

CueMetadataWriter::FinalOutcome finalOutcome(CueMetadataWriter::FinalOutcome::Kind kind, QString sidecar = {},
                                             Error error = {})
{
    return {kind, std::move(sidecar), std::move(error)};
}

// The record's own encoding lands in the movie and the backups: encoded
// once, building on the cues its recovery file's last write encoded.
CueMetadataWriter::FinalOutcome runFinal(const CueMetadataWriter::FinalRequest& request,
                                         const AppendedCueMetadata& appendedStore, RecoveryFileEncoder& encoder)
{
    using Kind = CueMetadataWriter::FinalOutcome::Kind;
    const SidecarData& record = request.record;
    const QString& movie = request.movie;
    const qsizetype expected = record.cues.size();

    const std::optional<SidecarData> stored = CueMetadataReader::metadataOnDisk(movie);
    if (stored && std::abs(double(stored->recordingDate.msecsTo(record.recordingDate))) / 1000.0 > 1.0) {
        request.backupStore.backup(*stored, movie);
        cuelog::error(cuelog::kMetadataCategory,
                      QStringLiteral("Refusing to write cues into %1: the file holds %2 recorded %3, but this session is %4 recorded %5. Nothing was overwritten.")
                          .arg(movieFileName(movie), recordTag(*stored), isoText(stored->recordingDate), recordTag(record),
                               isoText(record.recordingDate)));
        return finalOutcome(Kind::failed, {},
                            EmbeddedCueMetadataStore::commandFailedError(
                                QStringLiteral("This recording belongs to a different session, cues were not saved to it.")));
    }

    const Expected<QByteArray> encoded = encoder.encodeBuildingOnLast(record);
    if (encoded)
        request.backupStore.backupEncoded(*encoded, int(expected), movie);
    else
        request.backupStore.backup(record, movie);
    if (stored && stored->cues.size() > expected) {
        request.backupStore.backup(*stored, movie);
        cuelog::error(QStringLiteral("cue.backup"),
                      QStringLiteral("Saving %1 cue(s) over %2 already in %3. Previous version backed up, recover via the cue backups for this recording.")
                          .arg(QString::number(expected), QString::number(stored->cues.size()), movieFileName(movie)));
    }

    const auto dropRecoveryFile = [&] {
        if (!request.recoveryFile)
            return;
        QFile::remove(CueJournal::pathFor(*request.recoveryFile));
        QFile::remove(*request.recoveryFile);
    };

    if (isMP4Movie(movie)) {
        const Expected<AppendedCueMetadata::AppendedSave> appended =
            encoded ? appendedStore.appendEncoded(*encoded, int(expected), movie)
                    : Expected<AppendedCueMetadata::AppendedSave>(encoded.error());
        if (!appended) {
            cuelog::warn(cuelog::kMetadataCategory, QStringLiteral("Append failed, falling back: ") + appended.error().message);
        } else {
            // The save landed when a reader of the movie takes it.
            const qsizetype readBack = appendedStore.cuesReadBack(movie, *appended, *encoded, int(expected));
            if (readBack == expected) {
                dropRecoveryFile();
                return finalOutcome(Kind::embedded);
            }
            cuelog::error(cuelog::kMetadataCategory,
                          QStringLiteral("Appended metadata read back %1 of %2 cue(s) — keeping recovery file and falling back.")
                              .arg(QString::number(readBack), QString::number(expected)));
        }
        Expected<void> embedded = request.embeddedStore->write(record, movie);
        if (embedded) {
            const Expected<SidecarData> back = request.embeddedStore->read(movie);
            const qsizetype readBack = back ? back->cues.size() : 0;
            if (readBack == expected) {
                if (request.sidecar)
                    QFile::remove(*request.sidecar);
                dropRecoveryFile();
                return finalOutcome(Kind::embedded);
            }
            cuelog::error(cuelog::kMetadataCategory,
                          QStringLiteral("Embed reported success but read back %1 of %2 cue(s), keeping recovery file and falling back to sidecar.")
                              .arg(QString::number(readBack), QString::number(expected)));
            embedded = EmbeddedCueMetadataStore::commandFailedError(
                QStringLiteral("Embedded cue count did not match after write."));
        }
        cuelog::warn(cuelog::kMetadataCategory, QStringLiteral("Embed failed, falling back to sidecar: ") + embedded.error().message);
    }

    const QString sidecar = request.sidecar ? *request.sidecar : sidecarCandidateURLs(movie).first();
    keepDamagedSidecar(sidecar);
    const Expected<void> written = encoded ? writeFileViaNamedTemp(sidecar, *encoded) : writeSidecarFile(record, sidecar);
    if (!written) {
        cuelog::error(cuelog::kMetadataCategory,
                      QStringLiteral("Sidecar fallback also failed, keeping recovery file for next-launch recovery: ")
                          + written.error().message);
        return finalOutcome(Kind::failed, {}, written.error());
    }
    dropRecoveryFile();
    return finalOutcome(Kind::sidecar, sidecar);
}

// ---- A note filed into a take no longer in memory ------------------------------------

using TakeNoteOutcome = CueMetadataWriter::TakeNoteOutcome;

TakeNoteOutcome takeNoteOutcome(TakeNoteOutcome::Kind kind, QString error = {})
{
    TakeNoteOutcome outcome;
    outcome.kind = kind;
    outcome.error = std::move(error);
    return outcome;
}

// The record is read under the lock beside the movie (another station's
// save into a shared drive's movie waits, as ours waits for its), the note
// added, and the record written back wherever the take keeps it.
TakeNoteOutcome runTakeNote(const CueMetadataWriter::TakeNoteRequest& request, const AppendedCueMetadata& appended)
{
    using Kind = TakeNoteOutcome::Kind;
    const QString& movie = request.movie;
    const QFileInfo movieFile(movie);
    const bool inMovie = isMP4Movie(movie) && movieFile.isFile() && movieFile.size() > 0;
    SharedFileLock lock(movie);
    if (inMovie && !lock.acquire(0.5, 15))
        cuelog::warn(cuelog::kMetadataCategory,
                     QStringLiteral("Shared-drive lock busy for %1; filing a note without it").arg(movieFileName(movie)));
    std::optional<SidecarData> record = CueMetadataReader::recordOf(movie, *request.embeddedStore);
    if (!record)
        return takeNoteOutcome(Kind::noRecord);
    if (!request.take.isTakeOf(*record))
        return takeNoteOutcome(Kind::otherTake);

    QList<NoteEvent> notes = record->notes.value_or(QList<NoteEvent>{});
    const auto held = std::find_if(notes.begin(), notes.end(),
                                   [&](const NoteEvent& note) { return note.id == request.note.id; });
    TakeNoteOutcome outcome = takeNoteOutcome(Kind::kept);
    if (request.still) {
        if (held == notes.end())
            return takeNoteOutcome(Kind::failed, QStringLiteral("the take's record holds no note %1")
                                                     .arg(request.note.id.toString(QUuid::WithoutBraces)));
        outcome.alreadyThere = held->snapshotFilename == request.still;
        held->snapshotFilename = request.still;
        outcome.note = *held;
    } else if (held != notes.end()) {
        outcome.alreadyThere = true;
        outcome.note = *held;
    } else {
        NoteEvent note = request.note;
        placeAfterStandingLightingCue(note, record->cues);
        notes.append(note);
        std::stable_sort(notes.begin(), notes.end(),
                         [](const NoteEvent& a, const NoteEvent& b) { return a.wallClock < b.wallClock; });
        outcome.note = note;
    }
    if (outcome.alreadyThere)
        return outcome;
    record->notes = notes;

    QStringList failures;
    if (inMovie) {
        const Expected<void> done = appended.append(*record, movie);
        if (done)
            outcome.places.append(movie);
        else
            failures.append(movieFileName(movie) + QStringLiteral(": ") + done.error().message);
    }
    lock.release();
    // The sidecar places the take has, and the first of them when it keeps
    // its record nowhere else.
    QStringList sidecars;
    for (const QString& place : sidecarCandidateURLs(movie))
        if (QFileInfo(place).isFile())
            sidecars.append(place);
    if (sidecars.isEmpty() && outcome.places.isEmpty() && !sidecarCandidateURLs(movie).isEmpty())
        sidecars.append(sidecarCandidateURLs(movie).first());
    for (const QString& sidecar : sidecars) {
        keepDamagedSidecar(sidecar);
        const Expected<void> written = writeSidecarFile(*record, sidecar);
        if (written)
            outcome.places.append(sidecar);
        else
            failures.append(movieFileName(sidecar) + QStringLiteral(": ") + written.error().message);
    }
    // The backups too: a take finished late has its record made again from
    // its journal and its newest backup.
    request.backupStore.backup(*record, movie);
    if (outcome.places.isEmpty())
        return takeNoteOutcome(Kind::failed, failures.join(QStringLiteral("; ")));
    cuelog::info(cuelog::kMetadataCategory,
                 QStringLiteral("Filed %1 in the record of %2")
                     .arg(request.still ? QStringLiteral("a crew note's still") : QStringLiteral("a crew note"),
                          movieFileName(movie)));
    return outcome;
}

}  // namespace

// ---- Submitting -----------------------------------------------------------------------

void CueMetadataWriter::save(SaveRequest request, std::function<void(const SaveOutcome&)> apply)
{
    const QString file = request.movie ? *request.movie : request.sidecar.value_or(QString());
    submit(file, [request = std::move(request), apply = std::move(apply)](QueueState& state, quint64 seq,
                                                                     quint64 appliedThrough) -> std::function<void()> {
        state.forgetThrough(appliedThrough);
        SaveOutcome outcome = runSave(request, state, seq);
        return [apply, outcome = std::move(outcome)] {
            if (apply)
                apply(outcome);
        };
    });
}

void CueMetadataWriter::pickUp(PickUpRequest request, std::function<void(const std::optional<PickUpOutcome>&)> apply)
{
    const QString file = request.movie;
    submit(file, [request = std::move(request), apply = std::move(apply)](QueueState& state, quint64 seq,
                                                                     quint64 appliedThrough) -> std::function<void()> {
        state.forgetThrough(appliedThrough);
        std::optional<PickUpOutcome> outcome = runPickUp(request, state, seq);
        return [apply, outcome = std::move(outcome)] {
            if (apply)
                apply(outcome);
        };
    });
}

void CueMetadataWriter::finalize(FinalRequest request, std::function<void(const FinalOutcome&)> apply)
{
    const QString file = request.movie;
    submit(file, [request = std::move(request), apply = std::move(apply)](QueueState& state, quint64,
                                                                     quint64 appliedThrough) -> std::function<void()> {
        state.forgetThrough(appliedThrough);
        RecoveryFileEncoder encoder;
        if (request.recoveryFile) {
            if (auto held = state.recoveryFiles.extract(*request.recoveryFile))
                encoder = std::move(held.mapped().encoder);
        }
        FinalOutcome outcome = runFinal(request, state.appended, encoder);
        return [apply, outcome = std::move(outcome)] {
            if (apply)
                apply(outcome);
        };
    });
}

void CueMetadataWriter::fileTakeNote(TakeNoteRequest request, std::function<void(const TakeNoteOutcome&)> apply)
{
    const QString file = request.movie;
    submit(file, [request = std::move(request), apply = std::move(apply)](QueueState& state, quint64,
                                                                     quint64 appliedThrough) -> std::function<void()> {
        state.forgetThrough(appliedThrough);
        TakeNoteOutcome outcome = runTakeNote(request, state.appended);
        return [apply, outcome = std::move(outcome)] {
            if (apply)
                apply(outcome);
        };
    });
}

namespace {

Expected<void> writeRecoveryBytes(const Expected<QByteArray>& bytes, const QString& path, UncachedFileWriter& writer)
{
    if (!bytes)
        return bytes.error();
    return writer.write(path, *bytes);
}

}  // namespace

void CueMetadataWriter::writeRecovery(SidecarData record, QString path,
                                      std::function<void(const Expected<void>&)> apply)
{
    Lane& lane = laneFor(path);
    std::vector<std::shared_ptr<Hold>> holding = currentHolds(laneFolderOf(path));
    lane.queue.async([this, state = lane.state, record = std::move(record), path = std::move(path),
                      apply = std::move(apply), holds = std::move(holding)] {
        waitForHolds(holds);
        auto& file = state->recoveryFiles[path];
        const Expected<void> written = writeRecoveryBytes(file.encoder.encode(record), path, file.writer);
        runOnMain(&m_context, [apply, written] {
            if (apply)
                apply(written);
        });
    });
}

void CueMetadataWriter::writeRecovery(SidecarData record, QString path, qsizetype kept, QList<CueEvent> added,
                                      std::function<void(const Expected<void>&)> apply)
{
    Lane& lane = laneFor(path);
    std::vector<std::shared_ptr<Hold>> holding = currentHolds(laneFolderOf(path));
    lane.queue.async([this, state = lane.state, record = std::move(record), path = std::move(path), kept,
                      added = std::move(added), apply = std::move(apply), holds = std::move(holding)]() mutable {
        waitForHolds(holds);
        Expected<void> written;
        const auto held = state->recoveryFiles.find(path);
        if (held == state->recoveryFiles.end() || held->second.encoder.cueCount() != kept) {
            if (held != state->recoveryFiles.end())
                state->recoveryFiles.erase(held);
            written = makeError(QStringLiteral("cue-metadata"), 2,
                                QStringLiteral("the recovery file %1 was not written: the cues it builds on are not "
                                               "the ones its last write held")
                                    .arg(path));
        } else {
            // Only the cues added are encoded; the file is still written
            // whole, beside it, and put in its place once synced.
            written = writeRecoveryBytes(held->second.encoder.append(record, added), path, held->second.writer);
        }
        // The record's share of the list goes before the next append to it.
        record = SidecarData();
        added = QList<CueEvent>();
        runOnMain(&m_context, [apply, written] {
            if (apply)
                apply(written);
        });
    });
}

void CueMetadataWriter::removeFile(const QString& path)
{
    submit(path, [path](QueueState& state, quint64, quint64) -> std::function<void()> {
        state.recoveryFiles.erase(path);
        QFile::remove(path);
        return {};
    });
}

}  // namespace corvallet
