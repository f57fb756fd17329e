#include "cues/InterruptedTakeRecovery.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueBackupStore.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "foundation/AtomicFile.h"
#include "foundation/ErrnoText.h"
#include "foundation/PathNames.h"
#include "foundation/RegularFile.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "platform/media/MovieReader.h"
#include "recording/TakeMarks.h"

#include "shared-client/TelemetrySink.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace corvallet {

namespace {

// A cue within a millisecond of the end stands on the last picture.
constexpr double kPastEndTolerance = 0.001;

struct InterruptedTakeReporter {
    const InterruptedTakeRecovery::Environment& environment;

    void log(const QString& level, const QString& message) const
    {
        const QString category = QString::fromLatin1(InterruptedTakeRecovery::kLogCategory);
        if (environment.log)
            environment.log(level, category, message);
        else
            AppLogManager::shared().log(level, category, message);
    }
    void report(const QString& level, const QString& kind, const QString& message) const
    {
        log(level, message);
        const QString category = QString::fromLatin1(InterruptedTakeRecovery::kLogCategory);
        if (environment.telemetry)
            environment.telemetry(kind, category, message);
        else
            CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    }
};

// The movie's torn last fragment goes aside, so the cue box can follow its
// last complete one (saves already behind it are kept: they are appended
// again).
Expected<AppendedCueMetadata::TailCut> cutTornTail(const QString& takePath, const InterruptedTakeReporter& reporter,
                                                   QString* movedTo = nullptr)
{
    const QString aside = InterruptedTakeRecovery::tornTailPath(takePath);
    const Expected<AppendedCueMetadata::TailCut> cut = AppendedCueMetadata().cutTornTail(takePath, aside);
    if (cut && cut->movedBytes > 0 && movedTo)
        *movedTo = aside;
    if (cut && cut->movedBytes > 0)
        reporter.log(QStringLiteral("INFO"),
                     QStringLiteral("Auto-recover: moved the torn last fragment of %1 (%2 bytes) to %3")
                         .arg(fileInFolderText(takePath), QString::number(cut->movedBytes),
                              QFileInfo(aside).fileName()));
    return cut;
}

// Whether the cue box can follow the movie once its tail is cut.
Expected<void> appendableAfter(const Expected<AppendedCueMetadata::TailCut>& cut)
{
    if (!cut)
        return cut.error();
    if (cut->openEnded)
        return makeError(QStringLiteral("file"), 0, QStringLiteral("its last box runs to the end of the file"));
    return {};
}

// Whether `error` is a read of a file that failed (an error its drive
// answered), not a file that cannot take a save.
bool isReadError(const Error& error)
{
    return error.domain == QStringLiteral("file")
           && (error.code == int(QFileDevice::ReadError) || error.code == int(QFileDevice::PositionError));
}

// The length of the picture that reached the disk; none when unreadable.
std::optional<double> recoveredDuration(const QString& takePath)
{
    // Where its picture ends in the take's own time (its cues' time): sound
    // may run on after the last picture that reached the file.
    const std::optional<MovieTrack> picture = MovieReader::pictureTrack(takePath);
    const std::optional<double> seconds = picture && picture->end.isValid()
                                              ? std::make_optional(picture->end.seconds())
                                              : MovieReader::durationSeconds(takePath);
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return seconds;
}

// Adds to `record` what `other` holds that it does not (by id): cues,
// notes and show events; answers how many cues and notes.
int addMissing(SidecarData& record, const SidecarData& other)
{
    int added = 0;
    QSet<QUuid> cues;
    for (const CueEvent& cue : record.cues)
        cues.insert(cue.id);
    for (const CueEvent& cue : other.cues)
        if (!cues.contains(cue.id)) {
            record.cues.append(cue);
            ++added;
        }
    if (other.notes && !other.notes->isEmpty()) {
        QList<NoteEvent> notes = record.notes.value_or(QList<NoteEvent>{});
        QSet<QUuid> known;
        for (const NoteEvent& note : notes)
            known.insert(note.id);
        for (const NoteEvent& note : *other.notes)
            if (!known.contains(note.id)) {
                notes.append(note);
                ++added;
            }
        record.notes = notes;
    }
    if (other.showEvents && !other.showEvents->isEmpty()) {
        QList<ShowEvent> events = record.showEvents.value_or(QList<ShowEvent>{});
        QSet<QUuid> known;
        for (const ShowEvent& event : events)
            known.insert(event.id);
        for (const ShowEvent& event : *other.showEvents)
            if (!known.contains(event.id))
                events.append(event);
        record.showEvents = events;
    }
    if (added > 0)
        std::stable_sort(record.cues.begin(), record.cues.end(),
                         [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    return added;
}

// What the take's newest cue backup holds that the recovered record does
// not (by id): added to it; answers how many cues and notes and from which
// file. Its show events come too (its record's end, say, held in memory only
// while its folder took no writes), counted with neither.
std::pair<int, QString> mergeBackup(std::optional<SidecarData>& record, const QString& takePath, const QString& root)
{
    const std::optional<CueBackupStore::Backup> newest = [&]() -> std::optional<CueBackupStore::Backup> {
        const QList<CueBackupStore::Backup> all = CueBackupStore(root).backups(takePath);
        if (all.isEmpty())
            return std::nullopt;
        return all.first();
    }();
    if (!newest)
        return {0, QString()};
    const Expected<QByteArray> read = readRegularFile(newest->url, RegularFileKind::sidecar);
    if (!read)
        return {0, QString()};
    Expected<SidecarData> backup = SidecarData::decode(*read, QFileInfo(takePath).fileName());
    if (!backup)
        return {0, QString()};
    if (!record) {
        const int count = int(backup->cues.size() + backup->notes.value_or(QList<NoteEvent>{}).size());
        record = std::move(backup).value();
        return {count, newest->url};
    }
    return {addMissing(*record, *backup), newest->url};
}

// A take's record read from `path`: none when the file is missing, or holds
// no record. A read that fails (the file is there: an open refused by the
// drive, a read that failed part way) adds its error to `unreadable`, and
// the bytes read before it are decoded as far as they are a record.
std::optional<SidecarData> readRecord(const QString& path, const QString& name, QStringList& unreadable)
{
    QByteArray readBeforeError;
    const Expected<QByteArray> read = readRegularFile(path, RegularFileKind::sidecar, readBeforeError);
    // An open that failed is a missing file only where a look says so: a
    // look the drive answers with an error is no answer either.
    if (!read && isRegularFileError(read.error(), RegularFileError::readFailed))
        unreadable.append(read.error().message);
    else if (!read && isRegularFileError(read.error(), RegularFileError::openFailed)) {
        if (const FileLook look = lookAtFile(path); !look.absent())
            unreadable.append(look.unknown() ? look.error : read.error().message);
    }
    const QByteArray& bytes = read ? *read : readBeforeError;
    if (bytes.isEmpty())
        return std::nullopt;
    Expected<SidecarData> decoded = SidecarData::decode(bytes, name);
    if (!decoded || !decoded->encodedJSON())
        return std::nullopt;
    return std::move(decoded).value();
}

// A cue `beside` (the record beside the take: its stop's, or an earlier
// recovery's) marks past the movie's end is marked so in `record` too,
// until the movie is measured.
void keepPastEndMarks(SidecarData& record, const SidecarData& beside)
{
    QSet<QUuid> past;
    for (const CueEvent& cue : beside.cues)
        if (cue.pastMovieEnd)
            past.insert(cue.id);
    for (CueEvent& cue : record.cues)
        cue.pastMovieEnd = cue.pastMovieEnd || past.contains(cue.id);
}

// A take some of whose files could not be read whole: what was read
// before the error, with what an earlier such recovery saved beside it, is
// saved beside it; the movie, the recovery file and the journal are left as
// they are for the recovery once they read whole.
InterruptedTakeRecovery::Outcome keptForAnotherRead(InterruptedTakeRecovery::Outcome outcome,
                                                    std::optional<SidecarData> record, const QString& restored,
                                                    const InterruptedTakeRecovery::Environment& environment,
                                                    const InterruptedTakeReporter& reporter)
{
    const QString name = QFileInfo(outcome.take).fileName();
    const QString said = fileInFolderText(outcome.take);
    reporter.report(QStringLiteral("WARN"), QStringLiteral("warning"),
                    QStringLiteral("Auto-recover: %1 could not be read whole (%2); what was read before the error is "
                                   "kept, and it is read again at the next launch")
                        .arg(said, outcome.unreadable.join(QStringLiteral("; "))));
    // A record saved by an earlier recovery that read no more than this one
    // keeps what it has (a read that fails sooner this time loses none).
    QStringList besideUnreadable;
    if (std::optional<SidecarData> beside = readRecord(restored, name, besideUnreadable)) {
        if (record) {
            addMissing(*record, *beside);
            // The movie was not measured: a cue the record beside it marked
            // past the movie's end stays marked.
            keepPastEndMarks(*record, *beside);
        } else {
            record = std::move(beside);
        }
    }
    if (!record)
        return outcome;
    // Where its caller read the picture to end, when it did, rules.
    if (environment.pictureEnd)
        outcome.pastEnd = InterruptedTakeRecovery::markCuesPastTheEnd(record->cues, *environment.pictureEnd);
    if (environment.amend)
        environment.amend(*record);
    outcome.cues = int(record->cues.size());
    outcome.notes = int(record->notes.value_or(QList<NoteEvent>{}).size());
    const Expected<QByteArray> encoded = record->encodedJSON();
    const Expected<void> written = encoded ? writeFileAtomically(restored, *encoded) : Expected<void>(encoded.error());
    if (written)
        outcome.sidecar = restored;
    else
        reporter.report(QStringLiteral("ERROR"), QStringLiteral("error"),
                        QStringLiteral("Auto-recover: sidecar write failed: ") + written.error().message);
    outcome.notInMovie = QStringLiteral("its files could not be read whole");
    return outcome;
}

}  // namespace

QString InterruptedTakeRecovery::Outcome::text() const
{
    const QString name = fileInFolderText(take);
    QString text;
    if (readAgain()) {
        text = QStringLiteral("%1 was recovered only in part: %2.").arg(name, unreadable.join(QStringLiteral("; ")));
        QString kept = QStringLiteral(" %1 cues and %2 notes read before the error").arg(cues).arg(notes);
        if (fromJournal > 0)
            kept += QStringLiteral(" (%1 from its journal)").arg(fromJournal);
        if (!sidecar.isEmpty())
            text += kept + QStringLiteral(" are saved beside it in %1, not yet in the movie.").arg(sidecar);
        else if (cues > 0 || notes > 0)
            text += kept + QStringLiteral(" could not be saved beside it.");
        else
            text += QStringLiteral(" Nothing of its cues and notes was read before the error.");
        text += QStringLiteral(" Its files are left as they are; it is recovered again at the next launch.");
        return text;
    }
    if (movieMissing)
        text = QStringLiteral("%1 was recovered without picture: its movie is missing (the take ended before any of "
                              "it reached the file).")
                   .arg(name);
    else if (pictureSeconds && finishedWhole)
        text = QStringLiteral("%1 was finished whole: its movie keeps all %2 s of picture the take recorded.")
                   .arg(name, QString::number(*pictureSeconds, 'f', 2));
    else if (pictureSeconds)
        text = QStringLiteral("%1 was recovered: its movie keeps %2 s of picture; what the take recorded after that is "
                              "lost.")
                   .arg(name, QString::number(*pictureSeconds, 'f', 2));
    else
        text = QStringLiteral("%1 was recovered, but its movie's picture could not be read.").arg(name);
    if (!tornTail.isEmpty())
        text += QStringLiteral(" Its torn last fragment was moved to %1.").arg(tornTail);
    QString kept = QStringLiteral(" %1 cues and %2 notes").arg(cues).arg(notes);
    if (fromJournal > 0 || fromBackup > 0) {
        QStringList from;
        if (fromJournal > 0)
            from.append(QStringLiteral("%1 from its journal").arg(fromJournal));
        if (fromBackup > 0)
            from.append(QStringLiteral("%1 from the cue backup %2").arg(fromBackup).arg(backup));
        kept += QStringLiteral(" (") + from.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (sidecar.isEmpty()) {
        text += kept + QStringLiteral(" could not be saved beside it");
        text += backup.isEmpty() ? QStringLiteral(".") : QStringLiteral("; they are in %1.").arg(backup);
    } else if (movieMissing) {
        text += kept + QStringLiteral(" are saved in %1, with no movie to play them with.").arg(sidecar);
    } else {
        text += kept + QStringLiteral(" are saved beside it in %1").arg(sidecar);
        text += inMovie ? QStringLiteral(" and in the movie.")
                        : QStringLiteral("; not in the movie (%1).").arg(notInMovie);
    }
    if (pastEnd > 0)
        text += QStringLiteral(" %1 cues lie past the movie's end: kept at their own times and marked.").arg(pastEnd);
    return text;
}

std::optional<QString> InterruptedTakeRecovery::checkedTake(const QString& markedPath)
{
    if (markedPath.isEmpty())
        return std::nullopt;
    const FileLook look = lookAtFile(markedPath);
    if (look.state != FileLook::State::present || !look.regular || look.size <= 0)
        return std::nullopt;
    return QFileInfo(markedPath).absoluteFilePath();
}

QList<InterruptedTakeRecovery::Outcome> InterruptedTakeRecovery::recoverInterruptedTakes(
    UserDefaults& defaults, const Environment& environment)
{
    // Each recovery begun is counted in its mark, on disk before any take is
    // looked at; the mark goes only once the take's record is true.
    QList<TakeMarks::Mark> marks;
    for (const TakeMarks::Mark& mark : TakeMarks::marks(defaults)) {
        if (mark.recoveriesBegun >= TakeMarks::kRecoveryTries)
            continue;
        if (const std::optional<TakeMarks::Mark> begun = TakeMarks::beginRecovery(defaults, mark.take))
            marks.append(*begun);
    }
    if (marks.isEmpty())
        return {};
    defaults.synchronize();
    QList<Outcome> outcomes;
    for (const TakeMarks::Mark& mark : marks) {
        std::optional<Outcome> outcome = recoverTakeTelling(mark.take, environment);
        // Its files could not be read whole: it keeps its mark.
        if (outcome && outcome->readAgain())
            TakeMarks::endRecovery(defaults, mark.take);
        else
            TakeMarks::release(defaults, mark.take);
        defaults.synchronize();
        if (outcome)
            outcomes.append(std::move(*outcome));
    }
    return outcomes;
}

QList<InterruptedTakeRecovery::Outcome> InterruptedTakeRecovery::recoverInterruptedTakes(UserDefaults& defaults)
{
    return recoverInterruptedTakes(defaults, Environment{});
}

std::optional<QString> InterruptedTakeRecovery::recoverTake(const QString& markedPath, const Environment& environment)
{
    const std::optional<Outcome> outcome = recoverTakeTelling(markedPath, environment);
    if (!outcome)
        return std::nullopt;
    return outcome->take;
}

std::optional<InterruptedTakeRecovery::Outcome> InterruptedTakeRecovery::recoverTakeTelling(
    const QString& markedPath, const Environment& environment)
{
    if (markedPath.isEmpty())
        return std::nullopt;
    // A take killed before its movie got a byte still has its cues and
    // notes in its recovery file and its journal, whose names follow the
    // movie's: they are restored beside where the movie would be.
    const std::optional<QString> movie = checkedTake(markedPath);
    const QString take = movie.value_or(QFileInfo(markedPath).absoluteFilePath());
    Outcome outcome;
    outcome.take = take;
    // A movie the drive cannot tell of is no missing movie: the take is
    // read again once it can. Nor is something else in the movie's place (a
    // folder, a FIFO: never opened): what is there is said, nothing of it is
    // touched, and the take keeps its mark. Missing is a movie the system
    // says is not there, or one with no byte in it.
    if (const FileLook look = movie ? FileLook{} : lookAtFile(take); !movie && look.unknown())
        outcome.unreadable.append(look.error);
    else if (!movie && look.state == FileLook::State::present && !look.regular)
        outcome.unreadable.append(QStringLiteral("%1 is %2 where its movie should be, not a movie; it is left as it is")
                                      .arg(take, look.kind));
    else
        outcome.movieMissing = !movie;
    // A movie that is there and cannot be opened to be read (refused to the
    // person, an error from its drive) is not read whole either: nothing of
    // it is measured, cut or added to, and the take is recovered again.
    if (movie) {
        const int fd = ::open(QFile::encodeName(*movie).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            outcome.unreadable.append(QStringLiteral("cannot open %1: %2").arg(*movie, errnoText(errno)));
        else
            ::close(fd);
    }
    const InterruptedTakeReporter reporter{environment};
    const QFileInfo info(take);
    const QString name = info.fileName();
    // Said by its name and folder: two takes of one name in two folders.
    const QString said = fileInFolderText(take);

    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
    const QString restored = sidecarCandidateURLs(take).first();
    // A file that is there and cannot be read whole (a share that answers
    // an error as it comes back, a drive that fails the read at a file's
    // end) is never taken for a file that is not: what was read before the
    // error is kept, and the take is recovered again later.
    std::optional<SidecarData> sidecar = readRecord(recovery, name, outcome.unreadable);
    // What arrived after the last recovery write that landed is in the
    // take's journal.
    const QString journal = CueJournal::pathFor(recovery);
    // A recovery that ended its files but not its launch (the application
    // quit while the take's folder hung) left the record it restored beside
    // the take and neither the recovery file nor the journal: that record is
    // the take's cues, offered again, so the retry tells what it holds.
    if (!sidecar && outcome.unreadable.isEmpty() && lookAtFile(recovery).absent() && lookAtFile(journal).absent())
        sidecar = readRecord(restored, name, outcome.unreadable);
    CueJournal::Replay replayed = CueJournal::replay(std::move(sidecar), journal, name);
    sidecar = std::move(replayed.record);
    outcome.fromJournal = replayed.added;
    if (!replayed.unreadable.isEmpty())
        outcome.unreadable.append(replayed.unreadable);
    if (environment.cueBackupRoot) {
        const auto [added, file] = mergeBackup(sidecar, take, *environment.cueBackupRoot);
        outcome.fromBackup = added;
        outcome.backup = file;
        if (added > 0)
            reporter.log(QStringLiteral("INFO"), QStringLiteral("Auto-recover: %1 cue(s) and note(s) of %2 taken from "
                                                                "its cue backup %3")
                                                     .arg(QString::number(added), said, file));
    }
    if (sidecar && sidecar->notes && !environment.deletedNotes.isEmpty()) {
        QList<NoteEvent>& notes = *sidecar->notes;
        const qsizetype before = notes.size();
        const QString record = standardizedFilePath(take);
        notes.removeIf([&](const NoteEvent& note) {
            const auto from = environment.deletedNotes.constFind(note.id);
            return from != environment.deletedNotes.constEnd() && (from->isEmpty() || from->contains(record));
        });
        if (notes.size() != before)
            reporter.log(QStringLiteral("INFO"), QStringLiteral("Auto-recover: %1 note(s) of %2 deleted here before "
                                                                "the take's last write landed stay deleted")
                                                     .arg(QString::number(before - notes.size()), said));
        if (notes.isEmpty())
            sidecar->notes.reset();
    }
    if (replayed.added > 0)
        reporter.log(QStringLiteral("INFO"), QStringLiteral("Auto-recover: %1 cue(s), note(s) and show event(s) of %2 "
                                                            "taken from its journal")
                                                 .arg(QString::number(replayed.added), said));
    if (outcome.readAgain())
        return keptForAnotherRead(std::move(outcome), std::move(sidecar), restored, environment, reporter);
    // The take's work files go once its record is true. The journal goes
    // only after the recovery file holds the whole record (what the journal
    // gave included): a kill between the two removals leaves the next
    // launch a recovery file that lacks nothing, never one without the
    // journal's cues. A journal with lines that could not be read may hold
    // more than was taken from it: it stays for a look by hand.
    const auto dropWorkFiles = [&] {
        if (!replayed.fullyRead) {
            reporter.log(QStringLiteral("WARN"),
                         QStringLiteral("Auto-recover: kept the journal %1 of %2: part of it could not be read")
                             .arg(QFileInfo(journal).fileName(), said));
        } else if (!lookAtFile(journal).absent()) {
            const Expected<QByteArray> encoded = sidecar->encodedJSON();
            const Expected<void> whole =
                encoded ? writeFileAtomically(recovery, *encoded) : Expected<void>(encoded.error());
            if (!whole) {
                reporter.log(QStringLiteral("WARN"),
                             QStringLiteral("Auto-recover: kept the recovery file and the journal of %1: the recovery "
                                            "file could not take the whole record first (%2)")
                                 .arg(said, whole.error().message));
                return;
            }
            QFile::remove(journal);
        }
        QFile::remove(recovery);
    };
    const bool quickTime = info.suffix().toLower() == QStringLiteral("mov");
    if (!sidecar) {
        // Nothing of the take is left.
        if (!movie)
            return std::nullopt;
        // A QuickTime take is never modified; any other loses its torn tail
        // here too, so the saves made to it later follow its last complete
        // fragment.
        if (!quickTime) {
            if (const Expected<AppendedCueMetadata::TailCut> cut = cutTornTail(take, reporter, &outcome.tornTail); !cut)
                reporter.report(QStringLiteral("WARN"), QStringLiteral("warning"),
                                QStringLiteral("Auto-recover: could not move the torn tail of %1 aside: %2")
                                    .arg(said, cut.error().message));
        }
        reporter.log(QStringLiteral("INFO"),
                     QStringLiteral("Auto-recovered interrupted recording %1, no recovery sidecar found (video only).")
                         .arg(said));
        outcome.pictureSeconds = recoveredDuration(take);
        outcome.notInMovie = QStringLiteral("no cues were recorded");
        return outcome;
    }

    // The record beside the take (its stop's) marked the cues past where
    // its picture then ended: kept until the movie is measured below, so a
    // movie that cannot be read now never unmarks them.
    {
        QStringList besideUnreadable;
        if (const std::optional<SidecarData> beside = readRecord(restored, name, besideUnreadable))
            keepPastEndMarks(*sidecar, *beside);
    }
    if (environment.amend)
        environment.amend(*sidecar);
    outcome.cues = int(sidecar->cues.size());
    outcome.notes = int(sidecar->notes.value_or(QList<NoteEvent>{}).size());
    const auto writeSidecar = [&]() -> bool {
        const Expected<QByteArray> encoded = sidecar->encodedJSON();
        const Expected<void> written = encoded ? writeFileAtomically(restored, *encoded) : Expected<void>(encoded.error());
        if (!written)
            reporter.report(QStringLiteral("ERROR"), QStringLiteral("error"),
                            QStringLiteral("Auto-recover: sidecar write failed: ") + written.error().message);
        return bool(written);
    };
    // The cues are safe in the sidecar before the movie is touched; the
    // recovery file stays for a later attempt by hand when it cannot be.
    if (!writeSidecar()) {
        if (movie)
            outcome.pictureSeconds = recoveredDuration(take);
        outcome.notInMovie = QStringLiteral("its record could not be saved first");
        return outcome;
    }
    outcome.sidecar = restored;

    if (!movie) {
        // No movie to measure or to put the cues in: the record is the take.
        outcome.notInMovie = QStringLiteral("the movie is missing");
        dropWorkFiles();
        reporter.report(QStringLiteral("WARN"), QStringLiteral("warning"),
                        QStringLiteral("Auto-recovered interrupted recording %1 without its movie, which is missing or "
                                       "empty: %2 cue(s) and %3 note(s) restored in %4.")
                            .arg(said, QString::number(outcome.cues), QString::number(outcome.notes),
                                 QFileInfo(restored).fileName()));
        return outcome;
    }

    // A QuickTime take is never modified: its sidecar carries the cues. Any
    // other has its torn tail moved aside first, so what is measured next is
    // the picture the movie keeps.
    std::optional<Expected<void>> appendable;
    if (!quickTime)
        appendable = appendableAfter(cutTornTail(take, reporter, &outcome.tornTail));
    // A read of the movie that failed as its boxes were walked is no movie
    // that cannot take a save: the record read is kept beside it, and the
    // movie, its recovery file, its journal and its mark stay for the next
    // launch's read.
    const auto readFailed = [&](const Error& error) {
        outcome.unreadable.append(QStringLiteral("%1 could not be read (%2)").arg(take, error.message));
        return keptForAnotherRead(std::move(outcome), std::move(sidecar), restored, environment, reporter);
    };
    if (appendable && !*appendable && isReadError(appendable->error()))
        return readFailed(appendable->error());
    outcome.pictureSeconds = recoveredDuration(take);
    // The movie as measured here, else where its caller read its picture to
    // end: a movie that cannot be measured now never unmarks a cue.
    if (const std::optional<double> duration =
            outcome.pictureSeconds ? outcome.pictureSeconds : environment.pictureEnd) {
        // Cues recorded after the last picture that reached the disk are kept
        // at their own times and marked.
        const QList<CueEvent> before = sidecar->cues;
        const int marked = markCuesPastTheEnd(sidecar->cues, *duration);
        outcome.pastEnd = marked;
        if (marked > 0)
            reporter.log(QStringLiteral("WARN"),
                         QStringLiteral("Auto-recover: %1 of %2 cues of %3 lie past the movie's end at %4 s; kept and "
                                        "marked as past the end")
                             .arg(QString::number(marked), QString::number(sidecar->cues.size()), said,
                                  QString::number(*duration, 'f', 2)));
        // The sidecar written above keeps every cue; its marks as they were
        // if this fails.
        if (sidecar->cues != before)
            writeSidecar();
    }
    if (appendable) {
        const Expected<QString> why = [&]() -> Expected<QString> {
            if (!*appendable)
                return appendable->error();
            const Expected<QByteArray> encoded = sidecar->encodedJSON();
            if (!encoded)
                return encoded.error();
            const AppendedCueMetadata store;
            const Expected<AppendedCueMetadata::AppendedSave> appended =
                store.appendEncoded(*encoded, outcome.cues, take);
            if (!appended)
                return appended.error();
            if (environment.afterAppend)
                environment.afterAppend(take);
            // A write can say it succeeded and not stick (a FAT drive's other
            // handle writing its old length back): the cues are in the movie
            // when a reader of it takes them, as the take's own final save
            // checks.
            const qsizetype readBack = store.cuesReadBack(take, *appended, *encoded, outcome.cues);
            if (readBack == outcome.cues)
                return QString();
            if (readBack > outcome.cues)
                return QStringLiteral("an earlier save of %1 cues in it is the one read").arg(readBack);
            return QStringLiteral("the save did not read back whole");
        }();
        if (!why && isReadError(why.error()))
            return readFailed(why.error());
        outcome.inMovie = why && why->isEmpty();
        if (!outcome.inMovie) {
            outcome.notInMovie = why ? *why : why.error().message;
            reporter.report(QStringLiteral("WARN"), QStringLiteral("warning"),
                            QStringLiteral("Auto-recover: could not append recovered cues to %1: %2")
                                .arg(said, outcome.notInMovie));
        }
    } else {
        outcome.notInMovie = QStringLiteral("a QuickTime movie is never changed");
    }
    dropWorkFiles();
    reporter.log(QStringLiteral("INFO"),
                 QStringLiteral("Auto-recovered interrupted recording %1, sidecar restored from recovery.").arg(said));
    return outcome;
}

int InterruptedTakeRecovery::markCuesPastTheEnd(QList<CueEvent>& cues, double pictureEnd)
{
    int marked = 0;
    for (CueEvent& cue : cues) {
        cue.pastMovieEnd = cue.videoTimestamp > pictureEnd + kPastEndTolerance;
        marked += cue.pastMovieEnd ? 1 : 0;
    }
    return marked;
}

QString InterruptedTakeRecovery::tornTailPath(const QString& takePath)
{
    const QFileInfo info(takePath);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".torn-tail"));
}

}  // namespace corvallet
