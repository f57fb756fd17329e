// Crew notes of a take that no longer records: each filed into its own take.

#include "notesserver/CrewNoteTakeFiler.h"

#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/ErrnoText.h"
#include "foundation/FolderQueues.h"
#include "log/AppLogManager.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "model/SidecarJson.h"
#include "notesserver/NoteSnapshotManager.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

// Takes in a crew note of a take that has stopped recording and brings it to the take's own
// record, to a hold on disk, or to the show's notes without a take. file() picks the first step,
// tryPlace() walks the movies that may be the take, and a note that cannot settle yet waits in
// m_held, where fileHeld() tries it again on a timer and heldFiled() joins the answers. Blocking
// file work runs on folder queues with captured copies, and its results come back through
// runOnMain before the maps are touched. Filing rooms bound the record and still writes under way,
// so that one hanging folder cannot stop the others. Held and show files are append-only JSON
// lines: a later line marks a note as filed or moved.
constexpr auto kCrewNoteTakesCategory = "notes";

// A take's start as a file name ("2025-03-01T19-30-05Z").
QString startStamp(const QDateTime& start)
{
    // The colons of the time become dashes, and a start that has no date text becomes "unknown",
    // so such takes share one file. Both the show's file and the held file are named with this
    // stamp; another format would make showNotesFile() miss the files already written.
    QString stamp = sidecarDateText(start).value_or(QStringLiteral("unknown"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return stamp;
}

QString crewNoteTakeText(const QDateTime& start)
{
    // Local time, for text that people read. File names and JSON lines use the sidecar date text
    // instead, which does not depend on this computer's time zone or locale.
    return QLocale().toString(start.toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// How a note kept in the show names its take: its start, and its movie
// when known.
QString noteTakeText(const QDateTime& start, const QString& movie)
{
    // Both values go into one arg() call, so a movie name that contains "%1" is not filled in a
    // second time. The text has no verb yet: the callers add how the take ended.
    return QStringLiteral("The take this note was written in (recorded %1%2)")
        .arg(crewNoteTakeText(start), movie.isEmpty() ? QString() : QStringLiteral(", ") + movie);
}

}  // namespace

// Gives the reason why a given-up take cannot hold the note. It is empty when nothing was given up
// or the movie is still there, and a caller that can meet those cases must word them itself:
// tryPlace() does so for a movie that is there, keepHeldInShow() for both.
QString CrewNoteTakeFiler::givenUpText(const QDateTime& start, const GivenUpLook& look)
{
    switch (look.kind) {
    case GivenUpLook::Kind::gone:
        return noteTakeText(start, look.movie) + QStringLiteral(" was given up unfinished and is no longer on this computer");
    case GivenUpLook::Kind::notAnswering:
        return noteTakeText(start, look.movie) + QStringLiteral(" was given up unfinished, and its folder does not answer");
    case GivenUpLook::Kind::none:
    case GivenUpLook::Kind::there:
        break;
    }
    return {};
}

// The object must be owned by a shared_ptr, since the callbacks reach it through weak_from_this()
// and drop their answer when that cannot be locked. The cue manager may be null: file() then
// refuses notes, while fileHeld() still moves held notes past their bound into the show.
CrewNoteTakeFiler::CrewNoteTakeFiler(CueManager* cues, Hooks hooks) : m_cues(cues), m_hooks(std::move(hooks))
{
}

CrewNoteTakeFiler::~CrewNoteTakeFiler() = default;

Scheduler& CrewNoteTakeFiler::scheduler() const
{
    // The same scheduler gives both the timers and the clock. HeldNote::since, nextTry and
    // FolderFilings::moved are readings of that clock, so they compare only with times taken from
    // here, not with wallNow().
    return m_hooks.scheduler ? *m_hooks.scheduler : mainThreadScheduler();
}

// Warns once per movie and cause. The comparison uses the shortened cause while the warning itself
// shows the whole error, so a retry that fails in the same way stays silent. tryPlace() erases the
// entry when a write succeeds, and a failure after that is said afresh.
void CrewNoteTakeFiler::sayFailure(const QString& movie, const QString& error)
{
    // What failed, without the file names (a write's temporary file is
    // named anew each time): "read-only file system", "no space left".
    QStringList gist;
    // Keeps what follows the last ": " of each part. "a.tmp1: no space left; b.tmp2: no space
    // left" yields the same text twice, and with duplicates removed the cause is just "no space
    // left", equal to that of the next try with other temporary names.
    for (const QString& part : error.split(QStringLiteral("; ")))
        gist.append(part.section(QStringLiteral(": "), -1));
    gist.removeDuplicates();
    const QString what = gist.join(QStringLiteral("; "));
    const auto said = m_saidFailures.find(movie);
    if (said != m_saidFailures.end() && said->second == what)
        return;
    // Bounds the map by dropping its first entry in the map's own order, not the oldest. The price
    // is at most a repeated warning for that movie. The iterator "said" is the end here and is not
    // used again.
    if (said == m_saidFailures.end() && m_saidFailures.size() >= std::size_t(kMostPlaces * 4))
        m_saidFailures.erase(m_saidFailures.begin());
    m_saidFailures[movie] = what;
    warn(QStringLiteral("A crew note of the take %1 could not be filed in it: %2 (tried again, and said again only "
                        "if that changes)")
             .arg(QFileInfo(movie).fileName(), error));
}

QDateTime CrewNoteTakeFiler::wallNow() const
{
    // Wall time goes into the "came" value of held lines, which the next run has to understand.
    // Waits within this run are measured with the scheduler's clock.
    return m_hooks.wallClock ? m_hooks.wallClock() : QDateTime::currentDateTimeUtc();
}

void CrewNoteTakeFiler::warn(const QString& text) const
{
    if (m_hooks.log)
        m_hooks.log->warn(QString::fromLatin1(kCrewNoteTakesCategory), text);
}

// The order of the checks matters. A take still being finished is held before its record is asked;
// a note already in m_held is answered from there, so that it is not filed twice side by side; and
// while the last run's takes are being recovered the note is turned back to its device without a
// line on disk.
void CrewNoteTakeFiler::file(const QString& takeId, const NoteEvent& note, const QString& device,
                             NotesServer::TakeNoteTold told)
{
    const std::optional<TakeIdentity> take = TakeIdentity::parse(takeId);
    if (!take || !m_cues) {
        told({TakeNoteFiling::Kind::refused,
              QStringLiteral("The take this note names (%1) is not a take this computer can know.").arg(takeId)});
        return;
    }
    if (m_hooks.finishing && m_hooks.finishing(take->start)) {
        holdUntilFinished(takeId, *take, note, device, std::move(told));
        return;
    }
    // The new callback replaces the one of the earlier send, which is not called any more. A note
    // with showTook set is in the show already and stays here only until its record's answer
    // comes. The entry must not be used after fileHeld(), which may finish and erase it.
    if (const auto held = m_held.find(note.id); held != m_held.end()) {
        // Held on disk already: filed from there, this device told then.
        held->second.told = std::move(told);
        if (held->second.showTook)
            held->second.told(*held->second.showTook);
        else if (held->second.onDisk)
            held->second.told({TakeNoteFiling::Kind::held,
                               held->second.why.isEmpty() ? QStringLiteral("its take's finish has just ended")
                                                          : held->second.why,
                               true});
        fileHeld();
        return;
    }
    if (m_hooks.recovering && m_hooks.recovering()) {
        told({TakeNoteFiling::Kind::held, QStringLiteral("the takes of the last run are still being recovered")});
        return;
    }
    fileFinished(takeId, *take, note, device, std::move(told));
}

QStringList CrewNoteTakeFiler::placesOf(const QDateTime& start) const
{
    // The order of the hook's list is kept, since tryPlace() walks it from the front and
    // recordFolderOf() takes the first entry as the take's folder. Duplicates go before the cut,
    // so they do not use up the kMostPlaces entries.
    QStringList places = m_hooks.places ? m_hooks.places(start) : QStringList{};
    places.removeDuplicates();
    if (places.size() > kMostPlaces)
        places.resize(kMostPlaces);
    return places;
}

// Starts the record's write and a kHeldLook timer, and lets the first to come decide. file() has
// already ruled out that the note is in m_held; hold() would refuse it otherwise.
void CrewNoteTakeFiler::fileFinished(const QString& takeId, const TakeIdentity& take, const NoteEvent& note,
                                     const QString& device, NotesServer::TakeNoteTold told)
{
    // Answered by its record, or held: whichever comes first; a record that
    // answers once the note is held answers the held note.
    struct Asking {
        // The two flags are not both set: the timer does nothing once answered is true, and an
        // answer that finds held true goes to heldFiled() instead of to the device. When the timer
        // found no room to hold the note, both stay false and the record's late answer still
        // reaches the device.
        bool answered = false;
        bool held = false;
    };
    const auto asking = std::make_shared<Asking>();
    // Read before the record is asked, so that a note held kHeldLook later still counts its time
    // from its arrival towards kHeldLongest.
    const std::chrono::nanoseconds since = scheduler().clock().now();
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    const QUuid id = note.id;
    const auto refusedText = [](const QString& error) {
        return QStringLiteral("its take's record could not be written: ") + error;
    };
    // The room for the record's write, taken before it is asked for.
    const QString recordFolder = recordFolderOf(take.start);
    // Without a room nothing is started and nothing is written to disk, so the device is told
    // "held" without the on-disk flag. The text tells apart a folder that does not answer, the
    // limit over the other folders and this folder's own limit.
    const std::shared_ptr<FilingRoom> room = takeFilingRoom(recordFolder);
    if (!room) {
        if (isStanding(recordFolder))
            told({TakeNoteFiling::Kind::held,
                  QStringLiteral("its take's folder has not answered the notes being filed there for %1 s")
                      .arg(kFilingsStandAfter.count())});
        else
            told({TakeNoteFiling::Kind::held, QStringLiteral("its take's record is being written with %1 other notes now")
                                                  .arg(m_filings >= kMostFilingsAtOnce ? m_filings : kMostFilingsPerFolder)});
        return;
    }
    tryPlace(
        placesOf(take.start), 0, take, note, device,
        [weak, asking, id, told, take, note](const TakeNoteFiling& filing) {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            // The note went over to m_held while its record was silent, so the answer must settle
            // that entry. The last argument, false, says that the answer comes from the record and
            // not from the show.
            if (asking->held) {
                self->heldFiled(id, filing, false);
                return;
            }
            asking->answered = true;
            told(filing);
            // Sent again after it was kept in the show (its answer lost,
            // in this run or before a relaunch): its line there is marked
            // moved, so it is in one place.
            if (filing.kind == TakeNoteFiling::Kind::filed)
                self->moveOutOfShowIfKept(take, note, QString(), filing);
        },
        [weak, asking, id, takeId, take, note, device, told, since, refusedText](const QString& error) {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            if (asking->held) {
                self->heldFiled(id, {TakeNoteFiling::Kind::held, refusedText(error)}, false);
                return;
            }
            asking->answered = true;
            QString refusal;
            // The record has answered, so the entry is made with filing false, which lets
            // fileHeld() ask again. The last error given here makes hold() count one try as spent
            // and wait kHeldLook. If hold() refuses, the device is told at once, as hold() does
            // not call it in that case.
            if (!self->hold(takeId, take, note, device, told, {refusedText(error), since, false, refusedText(error)},
                            &refusal))
                told({TakeNoteFiling::Kind::held,
                      refusedText(error) + (refusal.isEmpty() ? QString() : QStringLiteral(", and ") + refusal)});
        },
        room);
    // tryPlace() may answer inside its own call, for example when there are no places and no movie
    // was given up. No timer is needed then.
    if (asking->answered)
        return;
    (void)scheduler().schedule(kHeldLook, [weak, asking, takeId, take, note, device, told, since, room] {
        const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
        if (!self || asking->answered)
            return;
        const QString why = QStringLiteral("its take's record has not answered");
        QString refusal;
        // Held with filing true, as the write is still out: fileHeld() then leaves the record
        // alone until the answer arrives. An empty refusal (no held folder, or the note is held
        // already) tells the device nothing here, and the record's answer still goes to it.
        asking->held = self->hold(takeId, take, note, device, told, {why, since, true}, &refusal);
        // Held, its write waiting for its record counts in the held notes'
        // room (its take's and its folder's shares) from now on.
        if (asking->held)
            self->giveBack(room);
        // No room to hold it: its device keeps it, told so now, not when
        // (if ever) its record answers.
        if (!asking->held && !refusal.isEmpty())
            told({TakeNoteFiling::Kind::held, why + QStringLiteral(", and ") + refusal});
    });
}

// Asks one movie after another, each step starting from the answer to the last. The arguments are
// taken by value because those answers may come long after the caller returned. Without a refused
// callback, as from fileHeld(), a failed write is reported to told as "held".
void CrewNoteTakeFiler::tryPlace(QStringList places, qsizetype index, TakeIdentity take, NoteEvent note,
                                 QString device, NotesServer::TakeNoteTold told,
                                 std::function<void(const QString& error)> refused,
                                 std::shared_ptr<FilingRoom> room)
{
    // The walk ends here without a write, so the room goes back now. Otherwise the folder would
    // keep a room counted for a write that does not exist.
    if (index >= places.size() || !m_cues)
        giveBack(room);
    // No place took the note. A movie given up unfinished explains why, and looking for it may
    // block, so keepInShow() runs from the answer. An empty reason is passed on when no movie was
    // given up; keepInShow() and writeShowNotes() then word it as a take no longer on this
    // computer.
    if (index >= places.size()) {
        const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
        lookGivenUp(take.start, [weak, take, note, device, told](const GivenUpLook& look) {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            const QString why = look.kind == GivenUpLook::Kind::there
                ? noteTakeText(take.start, look.movie)
                      + QStringLiteral(" is on this computer, but it was not finished and has no record that can hold "
                                       "the note")
                : givenUpText(take.start, look);
            self->keepInShow(take, note, device, told, why);
        });
        return;
    }
    if (!m_cues)
        return;
    const QString movie = places[index];
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    // The note is first written without the name of a still (nullopt), so that it is filed even
    // when no still can be made. captureStill() files it a second time with the name.
    m_cues->fileNoteInTake(
        movie, take, note, std::nullopt,
        [weak, places, index, take, note, device, told, refused, movie,
         room](const CueMetadataWriter::TakeNoteOutcome& outcome) {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            using Kind = CueMetadataWriter::TakeNoteOutcome::Kind;
            // Kept, the room goes on to its still.
            if (outcome.kind == Kind::failed || (outcome.kind == Kind::kept && outcome.note.snapshotFilename))
                self->giveBack(room);
            switch (outcome.kind) {
            case Kind::kept:
                // The next failure of this movie is news again, even with the same cause as the
                // last one.
                self->m_saidFailures.erase(movie);
                told({TakeNoteFiling::Kind::filed, QStringLiteral("Filed in its take, recorded %1 (%2).")
                                                       .arg(crewNoteTakeText(take.start), QFileInfo(movie).fileName())});
                if (!outcome.note.snapshotFilename)
                    self->captureStill(movie, take, outcome.note, room);
                return;
            // This movie belongs to another take or has no record, so the next place is asked with
            // the same room. The room stays counted against the folder it was taken for, wherever
            // the walk goes.
            case Kind::otherTake:
            case Kind::noRecord:
                self->tryPlace(places, index + 1, take, note, device, told, refused, room);
                return;
            // A failed write ends the walk; the next place is not asked. A held note is tried
            // again later from the first place.
            case Kind::failed:
                self->sayFailure(movie, outcome.error);
                if (refused)
                    refused(outcome.error);
                else
                    told({TakeNoteFiling::Kind::held,
                          QStringLiteral("its take's record could not be written: ") + outcome.error});
                return;
            }
        });
}

// A folder stands when it has writes under way and no room of it was taken or given back for
// kFilingsStandAfter. Called before rooms are handed out, as no timer of its own looks for such
// folders.
void CrewNoteTakeFiler::markStandingFolders()
{
    const std::chrono::nanoseconds now = scheduler().clock().now();
    bool anyStood = false;
    for (auto& [folder, filings] : m_filingsByFolder) {
        if (filings.standing || filings.rooms <= 0 || now - filings.moved < kFilingsStandAfter)
            continue;
        filings.standing = true;
        anyStood = true;
        // m_filings counts the rooms of folders that do not stand. With 5 rooms in all, 3 of them
        // of this folder, it drops to 2, and the other folders can use the 3 at once. giveBack()
        // adds them again when the folder answers.
        m_filings -= filings.rooms;
        warn(QStringLiteral("The notes filed into the takes of %1 have not been written for %2 s (its stills' folder "
                            "does not answer): its %3 writes under way wait there, and the notes of other folders "
                            "are filed meanwhile")
                 .arg(folder)
                 .arg(kFilingsStandAfter.count())
                 .arg(filings.rooms));
    }
    // The waiting stills of these folders now count against the smaller total for standing folders
    // and may be beyond it. The empty name means that no new still is being added.
    if (anyStood)
        fitStandingStills(QString());
}

bool CrewNoteTakeFiler::isStanding(const QString& folder) const
{
    // A folder without writes under way has no entry, as giveBack() erases it with its last room,
    // and so does not stand.
    const auto filings = m_filingsByFolder.find(folder);
    return filings != m_filingsByFolder.end() && filings->second.standing;
}

qsizetype CrewNoteTakeFiler::standingStillsWaiting() const
{
    // Summed from the counts per folder, not from the list, so m_stillsWaitingByFolder must change
    // together with m_stillsWaiting wherever stills are added or removed.
    qsizetype standing = 0;
    for (const auto& [folder, count] : m_stillsWaitingByFolder)
        if (isStanding(folder))
            standing += count;
    return standing;
}

// Trims the stills waiting on standing folders to their shared total. With a folder in "adding" it
// also answers whether one more still of that folder may wait; the caller adds it then. It may
// rebuild m_stillsWaiting, so no iterator into that list may be kept across the call.
bool CrewNoteTakeFiler::fitStandingStills(const QString& adding)
{
    // The whole list full (folders that answered again bring theirs back
    // among the others'): nothing more waits until it drains.
    if (!adding.isEmpty() && qsizetype(m_stillsWaiting.size()) >= kMostStillsWaitingInAll)
        return false;
    // With a still to be added, one place less is allowed, so that the total is met again once the
    // caller has pushed it.
    const qsizetype limit = adding.isEmpty() ? kMostStandingStillsWaiting : kMostStandingStillsWaiting - 1;
    qsizetype standing = standingStillsWaiting();
    if (standing <= limit)
        return true;
    // One look at the list: where each standing folder's stills wait,
    // oldest first. They give way one by one as entryGivingWay chooses (the
    // folder holding the most, counting the still `adding` brings; on a tie
    // the one whose oldest is older, or `adding` itself), each choice taken
    // from the folders ranked by what they hold and their oldest.
    struct Waiting {
        // Indexes into m_stillsWaiting, oldest first, and how many of them from the front have
        // given way. The list itself is left alone until the choice is complete, so the indexes
        // stay valid.
        std::vector<std::size_t> at;
        std::size_t given = 0;
    };
    std::map<QString, Waiting> ofStanding;
    for (std::size_t i = 0; i < m_stillsWaiting.size(); ++i)
        if (const QString folder = FolderQueues::folderOf(m_stillsWaiting[i].movie); isStanding(folder))
            ofStanding[folder].at.push_back(i);
    const auto holds = [&adding](const QString& folder, const Waiting& waiting) {
        return qsizetype(waiting.at.size() - waiting.given) + (folder == adding ? 1 : 0);
    };
    using Rank = std::tuple<qsizetype, std::size_t, QString>;  // what it holds (negated), its oldest
    // The set's first entry is the folder to give way. Counts are negated so that the largest
    // sorts first: folders holding 5 and 3 rank as -5 and -3. On equal counts the smaller index,
    // the older still, comes first.
    std::set<Rank> ranked;
    for (const auto& [folder, waiting] : ofStanding)
        ranked.emplace(-holds(folder, waiting), waiting.at.front(), folder);
    // Zero when the adding folder has no waiting still left. It then does not count as the
    // largest, and a folder that hoards makes room for its first still.
    const auto addingHolds = [&]() -> qsizetype {
        const auto own = ofStanding.find(adding);
        return own == ofStanding.end() || own->second.given == own->second.at.size() ? 0 : holds(adding, own->second);
    };
    std::vector<bool> out(m_stillsWaiting.size(), false);
    std::map<QString, int> givenUp;
    bool room = true;
    // Each pass either lowers the total by one or stops. Say the adding folder has 3 stills
    // waiting: with the new one it holds 4, so against a largest holder of 4 it gives way itself,
    // while a holder of 5 gives up its oldest.
    while (standing > limit) {
        // The folder adding holds the most (or none holds any): it gives
        // way itself, its new still not kept waiting.
        if (ranked.empty() || (!adding.isEmpty() && addingHolds() >= -std::get<0>(*ranked.begin()))) {
            room = false;
            break;
        }
        // Copied before the entry is erased, since the string lives in the set. The folder is
        // ranked anew below with its lowered count and its next oldest still, because an entry of
        // a set cannot be changed in place.
        const QString folder = std::get<2>(*ranked.begin());
        ranked.erase(ranked.begin());
        Waiting& waiting = ofStanding[folder];
        out[waiting.at[waiting.given++]] = true;
        if (waiting.given < waiting.at.size())
            ranked.emplace(-holds(folder, waiting), waiting.at[waiting.given], folder);
        ++givenUp[folder];
        --standing;
    }
    // The list is rebuilt in one pass that keeps the order of the rest, then the counts per folder
    // are lowered to match. A count left at zero is erased.
    if (!givenUp.empty()) {
        std::deque<WaitingStill> kept;
        for (std::size_t i = 0; i < m_stillsWaiting.size(); ++i)
            if (!out[i])
                kept.push_back(std::move(m_stillsWaiting[i]));
        m_stillsWaiting = std::move(kept);
        for (const auto& [folder, count] : givenUp)
            if (const auto waiting = m_stillsWaitingByFolder.find(folder);
                waiting != m_stillsWaitingByFolder.end() && (waiting->second -= count) <= 0)
                m_stillsWaitingByFolder.erase(waiting);
    }
    for (const auto& [folder, count] : givenUp)
        warn(QStringLiteral("%1 crew note(s) filed in the takes of %2 are kept without their still: their folder has "
                            "not answered for %3 s, and the stills waiting on folders that do not answer are %4 at "
                            "most, shared by those folders")
                 .arg(count)
                 .arg(folder)
                 .arg(kFilingsStandAfter.count())
                 .arg(kMostStandingStillsWaiting));
    return room;
}

// Counts one more write under way for the folder, or returns null when its own share or the total
// over the others is full. The caller must return the room through giveBack(), also on failure.
// With mark false the search for standing folders is left out, which startWaitingStills() needs
// while it walks the list.
std::shared_ptr<CrewNoteTakeFiler::FilingRoom> CrewNoteTakeFiler::takeFilingRoom(const QString& folder, bool mark)
{
    if (mark)
        markStandingFolders();
    const auto ofFolder = m_filingsByFolder.find(folder);
    const bool standing = ofFolder != m_filingsByFolder.end() && ofFolder->second.standing;
    // A folder that stands fills its own share only, outside the others'.
    if ((!standing && m_filings >= kMostFilingsAtOnce)
        || (ofFolder != m_filingsByFolder.end() && ofFolder->second.rooms >= kMostFilingsPerFolder))
        return nullptr;
    FolderFilings& filings = m_filingsByFolder[folder];
    ++filings.rooms;
    // Taking a room counts as movement too, so a folder is judged by the time since its last take
    // or return. At its full share no more can be taken, and only an answer moves the time on.
    filings.moved = scheduler().clock().now();
    if (!standing)
        ++m_filings;
    return std::make_shared<FilingRoom>(FilingRoom{folder});
}

// Accepts null and a room already given back, so several ends of one write may call it without
// lowering the counts twice.
void CrewNoteTakeFiler::giveBack(const std::shared_ptr<FilingRoom>& room)
{
    if (!room || std::exchange(room->givenBack, true))
        return;
    if (const auto it = m_filingsByFolder.find(room->folder); it != m_filingsByFolder.end()) {
        FolderFilings& filings = it->second;
        // A folder that stood answers again: its rooms count from now on.
        if (std::exchange(filings.standing, false))
            m_filings += filings.rooms;
        --m_filings;
        filings.moved = scheduler().clock().now();
        if (--filings.rooms <= 0)
            m_filingsByFolder.erase(it);
    }
    startWaitingStills();
}

// Starts the waiting stills that can get a room, oldest first, skipping those whose folder has
// none free. The flag stops a nested run: captureStill() gives its room back at once when stills
// are switched off, and giveBack() calls this method again.
void CrewNoteTakeFiler::startWaitingStills()
{
    if (std::exchange(m_startingStills, true))
        return;
    // Done once before the walk, because marking may trim and rebuild m_stillsWaiting and so break
    // the iterator. That is why the rooms in the loop are taken with false.
    markStandingFolders();
    for (auto it = m_stillsWaiting.begin(); it != m_stillsWaiting.end();) {
        const QString folder = FolderQueues::folderOf(it->movie);
        std::shared_ptr<FilingRoom> room = takeFilingRoom(folder, false);
        if (!room) {
            ++it;
            continue;
        }
        // Taken out of the list and its count before the capture starts, since the capture may
        // change the list. The room goes along, so captureStill() does not ask for another.
        WaitingStill still = std::move(*it);
        it = m_stillsWaiting.erase(it);
        if (const auto waiting = m_stillsWaitingByFolder.find(folder);
            waiting != m_stillsWaitingByFolder.end() && --waiting->second <= 0)
            m_stillsWaitingByFolder.erase(waiting);
        captureStill(still.movie, still.take, still.note, std::move(room));
        // The list may have changed beneath: looked at again from its start.
        it = m_stillsWaiting.begin();
    }
    m_startingStills = false;
}

// Makes the still of a note that is already in its record. It uses the room of the record's write
// when that is still held, takes a new one otherwise, and puts the still in the waiting list when
// none is free. Whatever fails here costs the still, not the note.
void CrewNoteTakeFiler::captureStill(const QString& movie, const TakeIdentity& take, const NoteEvent& note,
                                     std::shared_ptr<FilingRoom> room)
{
    if (m_hooks.stillsEnabled && !m_hooks.stillsEnabled()) {
        giveBack(room);
        return;
    }
    // A held note kept by a later try: its room went back as it was held.
    if (!room || room->givenBack) {
        const QString folder = FolderQueues::folderOf(movie);
        room = takeFilingRoom(folder);
        if (!room) {
            // Made once a still or record write of its folder is done.
            const bool standing = isStanding(folder);
            const qsizetype ofFolder = m_stillsWaitingByFolder.count(folder) ? m_stillsWaitingByFolder.at(folder) : 0;
            bool folderFull = ofFolder >= kMostStillsWaitingPerFolder;
            bool waits = false;
            if (standing) {
                // A folder that stands waits within the standing folders'
                // own total, shared by them: at that total the one holding
                // the most gives up its oldest (the one adding, on a tie).
                waits = !folderFull && fitStandingStills(folder);
            } else {
                // A folder's share is at most half the room the others leave
                // it: the next folder whose stills hang finds room. Those of
                // folders that stand count only against their own total, so
                // that any number of them leave the others the whole list.
                const qsizetype waiting = qsizetype(m_stillsWaiting.size()) - standingStillsWaiting();
                // The share shrinks as the others fill the list. If kMostStillsWaiting were 100,
                // with 40 waiting and 10 of them of this folder, the others hold 30 and leave 70,
                // so this folder may have 35 waiting, or kMostStillsWaitingPerFolder if that is
                // less.
                const qsizetype leftByOthers = kMostStillsWaiting - (waiting - ofFolder);
                folderFull = ofFolder >= std::min<qsizetype>(kMostStillsWaitingPerFolder, leftByOthers / 2);
                waits = waiting < kMostStillsWaiting && !folderFull
                    && qsizetype(m_stillsWaiting.size()) < kMostStillsWaitingInAll;
            }
            if (waits) {
                // The count and the list go up together; startWaitingStills() and
                // fitStandingStills() lower them together.
                ++m_stillsWaitingByFolder[folder];
                m_stillsWaiting.push_back({movie, take, note});
                return;
            }
            warn(QStringLiteral("Crew note %1 is filed in %2 without its still: %3 stills wait for the record "
                                "writes under way%4")
                     .arg(note.id.toString(QUuid::WithoutBraces).toUpper(), movie)
                     .arg(folderFull ? ofFolder : (standing ? standingStillsWaiting() : qsizetype(kMostStillsWaiting)))
                     .arg(folderFull ? QStringLiteral(" of its folder")
                                     : (standing ? QStringLiteral(" of folders that do not answer") : QString())));
            return;
        }
    }
    // The capture answers later, when the cue manager may be gone, hence the guarded pointer. The
    // room is returned through done() on each way out; a path without it would leave the folder's
    // count too high.
    QPointer<CueManager> cues = m_cues;
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    const auto done = [weak, room] {
        if (const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock())
            self->giveBack(room);
    };
    NoteSnapshotManager::capturePlaybackStill(
        QUrl::fromLocalFile(movie), note.id, note.videoTimestamp,
        m_hooks.projectSnapshotsFolder ? m_hooks.projectSnapshotsFolder() : std::nullopt,
        [cues, movie, take, note, done](std::optional<QString> name) {
            if (!cues || !name) {
                done();
                return;
            }
            // The second write adds the name of the still, within the same room. Its outcome is
            // not looked at, as the note itself was kept by the first write.
            cues->fileNoteInTake(movie, take, note, name,
                                 [done](const CueMetadataWriter::TakeNoteOutcome&) { done(); });
        });
}

// One file per take: the show "A/B" and a start of 19:30:05Z on 1 March 2025 give "A-B
// 2025-03-01T19-30-05Z.jsonl". Without a name the show is called "Show", so the file name does not
// begin with a space.
QString CrewNoteTakeFiler::showNotesFile(const QDateTime& start) const
{
    const QString folder = m_hooks.showFolder ? m_hooks.showFolder() : QString();
    const QString show = m_hooks.showName ? m_hooks.showName().trimmed() : QString();
    const QString stamp = startStamp(start);
    // The show's name is the user's: no separator of it makes a path.
    QString name = show.isEmpty() ? QStringLiteral("Show") : show;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QDir(folder).filePath(name + QLatin1Char(' ') + stamp + QStringLiteral(".jsonl"));
}

// Returns the notes the file still shows. Ids marked moved are collected over the whole file and
// taken out at the end, so a mark hides its note wherever the two lines stand. Of several lines
// with one id the first counts, and the first note accepted gives the show's name and the take's
// start.
Expected<CrewNoteTakeFiler::ShowNotes> CrewNoteTakeFiler::readShowNotes(const QString& file)
{
    const Expected<QByteArray> bytes = readRegularFile(file, RegularFileKind::sidecar);
    if (!bytes)
        return bytes.error();
    ShowNotes kept;
    QSet<QUuid> ids;
    QSet<QUuid> moved;
    for (const QByteArray& line : bytes->split('\n')) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Skipping is needed for sound files too: the split leaves an empty piece after the last
        // line break, and that does not parse.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;  // torn, or not a line of this file
        const QJsonObject o = doc.object();
        if (o.value(QStringLiteral("moved")).isString()) {
            moved.insert(QUuid::fromString(o.value(QStringLiteral("moved")).toString()));
            continue;
        }
        if (!o.value(QStringLiteral("note")).isObject())
            continue;
        const Expected<NoteEvent> note = decodeObject<NoteEvent>(o.value(QStringLiteral("note")).toObject());
        if (!note || ids.contains(note->id))
            continue;
        if (ids.isEmpty()) {
            kept.showName = o.value(QStringLiteral("showName")).toString();
            kept.takeStart = parseSidecarDate(o.value(QStringLiteral("take")).toString());
        }
        ids.insert(note->id);
        kept.notes.append(*note);
    }
    kept.notes.removeIf([&moved](const NoteEvent& note) { return moved.contains(note.id); });
    return kept;
}

namespace {

// Appends `lines` to `file` in one write and syncs it; a file whose last
// line was torn gets a line break first, so the torn line stays one of its
// own. Blocking file work.
Expected<void> appendShowLines(const QString& file, const QByteArray& lines)
{
    const auto failed = [&file](const QString& what) {
        return makeError(QStringLiteral("notes"), 1, QStringLiteral("%1 %2").arg(file, what));
    };
    // The folder is made first, so the first note of a show needs no setup. mkpath() also succeeds
    // when the folder exists.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return failed(QStringLiteral("could not be made (its folder)"));
    const QByteArray name = QFile::encodeName(file);
    // O_APPEND puts new lines at the end whatever was read before, and reading is allowed because
    // the last byte is looked at below. O_NOFOLLOW makes the open fail when the file name itself
    // is a symbolic link.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return failed(QStringLiteral("could not be opened: ") + errnoText(errno));
    // Closes the descriptor on each return below. The error texts are built before it runs, so
    // closing cannot change the errno they show.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return failed(QStringLiteral("is not a file"));
    QByteArray out;
    char last = '\n';
    // A file that ends in half a line, from a write cut short, gets a line break before the new
    // lines. Without it the new note would be joined to the torn text and both would be
    // unreadable; this way the readers skip the torn line alone.
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        out += '\n';
    out += lines;
    qsizetype done = 0;
    // Goes on after a short write from where it stopped, and repeats one that a signal
    // interrupted. A write of 0 bytes is taken as a full disk, as the loop would otherwise not
    // end.
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.constData() + done, std::size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failed(QStringLiteral("could not be written: ") + errnoText(n < 0 ? errno : ENOSPC));
        done += n;
    }
    // Success is reported only after the data is synced. The callers rely on it: a note is called
    // held on disk, kept or marked on the strength of this result.
    if (::fdatasync(fd) != 0)
        return failed(QStringLiteral("could not be synced: ") + errnoText(errno));
    return {};
}

}  // namespace

// Queues a note for the show's file, grouped by folder so that notes that come during a write go
// out together in the next one. told is called now if there is no room, otherwise after the write,
// with "kept" or "held".
void CrewNoteTakeFiler::keepInShow(const TakeIdentity& take, const NoteEvent& note, const QString& device,
                                   NotesServer::TakeNoteTold told, const QString& why)
{
    const QDateTime& start = take.start;
    const QString file = showNotesFile(start);
    const QString folder = QFileInfo(file).absolutePath();
    ShowLane& lane = m_showLanes[folder];
    // The room is taken here, before the write: one beyond it, or beyond
    // its device's share, is the device's to keep for now.
    const auto ofDevice = [&device](const std::vector<ShowNote>& notes) {
        // Notes being written count as well as those waiting. Otherwise a folder that hangs in a
        // write would let a whole new set wait behind it.
        return std::count_if(notes.cbegin(), notes.cend(), [&](const ShowNote& n) { return n.device == device; });
    };
    if (lane.waiting.size() + lane.writing.size() >= std::size_t(kMostShowNotesWaiting)
        || ofDevice(lane.waiting) + ofDevice(lane.writing) >= kMostShowNotesWaitingPerDevice) {
        told({TakeNoteFiling::Kind::held,
              (why.isEmpty() ? QStringLiteral("its take is no longer on this computer")
                             : QStringLiteral("its take's record cannot hold it"))
                  + QStringLiteral(" and the show's notes without a take are full of notes waiting for %1").arg(folder)});
        return;
    }
    const QJsonObject line{{QStringLiteral("showName"), m_hooks.showName ? m_hooks.showName() : QString()},
                           {QStringLiteral("take"), sidecarDateText(start).value_or(QString())},
                           {QStringLiteral("takeId"), take.text()},
                           {QStringLiteral("note"), note.toJson()}};
    lane.waiting.push_back(
        {device, file, QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n', start, note, std::move(told), why});
    // With a batch being written nothing is started here: its answer calls writeShowNotes() again
    // and takes this note along.
    if (lane.writing.empty())
        writeShowNotes(folder);
}

// Writes what is waiting for one folder as one batch, and is called again from that batch's answer
// for what came meanwhile. With nothing waiting the lane is erased, so m_showLanes holds no idle
// folders.
void CrewNoteTakeFiler::writeShowNotes(const QString& folder)
{
    const auto it = m_showLanes.find(folder);
    if (it == m_showLanes.end())
        return;
    ShowLane& lane = it->second;
    if (lane.waiting.empty()) {
        m_showLanes.erase(it);
        return;
    }
    lane.writing = std::exchange(lane.waiting, {});
    // Each file's lines in the order they came.
    QList<QPair<QString, QByteArray>> files;
    // Notes of the same file are joined into one text and share one write, one sync and one
    // outcome. A list instead of a map keeps the files in the order in which they first came.
    for (const ShowNote& kept : lane.writing) {
        auto same = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == kept.file; });
        if (same == files.end())
            files.append({kept.file, kept.line});
        else
            same->second += kept.line;
    }
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    FolderQueues::run(folder, [weak, folder, files] {
        QHash<QString, Expected<void>> written;
        for (const auto& [file, lines] : files)
            written.insert(file, appendShowLines(file, lines));
        runOnMain([weak, folder, written] {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            const auto lane = self->m_showLanes.find(folder);
            if (lane == self->m_showLanes.end())
                return;
            // The batch is taken out before the devices are told, since their callbacks may come
            // back into this object and add notes to the lane. A file without a result in the hash
            // counts as failed, so its notes are answered too.
            const std::vector<ShowNote> done = std::exchange(lane->second.writing, {});
            for (const ShowNote& kept : done) {
                const Expected<void> outcome = written.value(kept.file, makeError(QStringLiteral("notes"), 1, QString()));
                if (!outcome) {
                    self->warn(QStringLiteral("A crew note could not be kept among the show's notes without a take in "
                                              "%1: %2")
                                   .arg(kept.file, outcome.error().message));
                    kept.told({TakeNoteFiling::Kind::held,
                               (kept.why.isEmpty() ? QStringLiteral("its take is no longer on this computer")
                                                   : QStringLiteral("its take's record cannot hold it"))
                                   + QStringLiteral(" and the show's notes without a take could not be written: ")
                                   + outcome.error().message});
                    continue;
                }
                const QString why = !kept.why.isEmpty()
                    ? kept.why
                    : noteTakeText(kept.start, {}) + QStringLiteral(" is no longer on this computer");
                const QString text =
                    why + QStringLiteral(": it is kept with its time among the show's notes without a take, in %1.")
                              .arg(kept.file);
                self->warn(QStringLiteral("Crew note \"%1\": %2").arg(kept.note.text.left(60), text));
                // Remembered before the device is told. If the note is sent again and its record
                // takes it, moveOutOfShowIfKept() then knows that a line in the show has to be
                // marked moved.
                self->rememberKeptInShow(kept.note);
                kept.told({TakeNoteFiling::Kind::keptInShow, text});
            }
            self->writeShowNotes(folder);
        });
    });
}

namespace {

const QString kHeldReason = QStringLiteral("its take is still being finished");

QByteArray jsonLine(const QJsonObject& o)
{
    // Compact JSON has no raw line breaks, as those inside a note's text are escaped. One object
    // is therefore one line, which the readers' split at line breaks depends on.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

// The folder of the first place stands for the take in the room and share counts, even if a later
// place takes the note. It is empty when there are no places, and hold() then counts no folder
// share.
QString CrewNoteTakeFiler::recordFolderOf(const QDateTime& start) const
{
    const QStringList places = placesOf(start);
    return places.isEmpty() ? QString() : FolderQueues::folderOf(places.first());
}

// Made absolute and clean because held files are compared as text, in hold()'s share of a take, in
// m_heldMarking and in markHeldFiled(). Two spellings of one folder would split those counts. An
// empty result means that notes are not held on disk.
QString CrewNoteTakeFiler::heldFolderPath() const
{
    const QString folder = m_hooks.heldFolder ? m_hooks.heldFolder() : QString();
    return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

// The record is not asked while the take is being finished. A note sent again gets its new
// callback here; if its line is not on disk yet, the write begun by hold() answers that callback
// when it is done.
void CrewNoteTakeFiler::holdUntilFinished(const QString& takeId, const TakeIdentity& take, const NoteEvent& note,
                                          const QString& device, NotesServer::TakeNoteTold told)
{
    if (heldFolderPath().isEmpty()) {
        told({TakeNoteFiling::Kind::held, kHeldReason});
        return;
    }
    if (const auto held = m_held.find(note.id); held != m_held.end()) {
        held->second.told = std::move(told);
        if (held->second.onDisk)
            held->second.told({TakeNoteFiling::Kind::held, held->second.why.isEmpty() ? kHeldReason : held->second.why, true});
        return;
    }
    QString refusal;
    if (!hold(takeId, take, note, device, told, {kHeldReason, scheduler().clock().now()}, &refusal))
        told({TakeNoteFiling::Kind::held,
              kHeldReason
                  + (m_loadingHeld ? QStringLiteral(", and the notes the last run held are still being read back")
                                   : QStringLiteral(", and ") + refusal)});
}

// Takes the note into m_held and writes its line. On true, told is called when the write has
// ended; on false it has not been called, and the caller must answer the device. The on-disk flag
// goes out only after the line was synced, so a device is not told so too early.
bool CrewNoteTakeFiler::hold(const QString& takeId, const TakeIdentity& take, const NoteEvent& note,
                             const QString& device, NotesServer::TakeNoteTold told, Holding holding,
                             QString* refusal)
{
    const QDateTime& start = take.start;
    const QString folder = heldFolderPath();
    // The notes the last run held take their room first: until they are
    // read back, all of it is theirs.
    if (folder.isEmpty() || m_held.contains(note.id) || m_loadingHeld) {
        if (refusal && m_loadingHeld && !folder.isEmpty())
            *refusal = QStringLiteral("the notes the last run held are still being read back");
        return false;
    }
    // The room is taken before the write, within the device's share, its
    // take's (a take's held notes share its file) and, for one its record
    // refused or did not answer, its take folder's.
    const QString file = QDir(folder).filePath(startStamp(start) + QStringLiteral(".jsonl"));
    // The folder's share applies to notes whose record was asked and refused or kept silent. A
    // note that just waits for its take to be finished says nothing about its folder, so it is
    // left out.
    const QString recordFolder =
        holding.filing || !holding.lastError.isEmpty() ? recordFolderOf(start) : QString();
    const auto ofDevice = std::count_if(m_held.cbegin(), m_held.cend(),
                                        [&device](const auto& held) { return held.second.device == device; });
    const auto ofTake = std::count_if(m_held.cbegin(), m_held.cend(),
                                      [&file](const auto& held) { return held.second.file == file; });
    const auto ofFolder = recordFolder.isEmpty()
        ? 0
        : std::count_if(m_held.cbegin(), m_held.cend(),
                        [&recordFolder](const auto& held) { return held.second.recordFolder == recordFolder; });
    const auto refuse = [refusal](const QString& why) {
        if (refusal)
            *refusal = why;
        return false;
    };
    // A share has at most half the room the other shares leave it: however
    // many takes or take folders do not answer, the next one finds room.
    const auto shareFull = [this](qsizetype of) {
        // If kMostHeldNotes were 200, with 80 held and 20 of them in this share, the others hold
        // 60 and leave 140, so the share is full at 70, or at kMostHeldNotesPerShare if that is
        // less. The share tightens as the rest fills up.
        const qsizetype leftByOthers = kMostHeldNotes - (qsizetype(m_held.size()) - of);
        return of >= std::min<qsizetype>(kMostHeldNotesPerShare, leftByOthers / 2);
    };
    if (m_held.size() >= std::size_t(kMostHeldNotes))
        return refuse(QStringLiteral("the notes held for such takes are full"));
    if (ofDevice >= kMostHeldNotesPerDevice)
        return refuse(QStringLiteral("this device's share of the notes held for such takes is full"));
    if (shareFull(ofTake))
        return refuse(QStringLiteral("its take's share of the notes held for such takes is full"));
    if (!recordFolder.isEmpty() && shareFull(ofFolder))
        return refuse(QStringLiteral("the share of the notes held for takes in %1 is full").arg(recordFolder));
    // In the map before the write, so the room is taken at once and the same note sent again finds
    // it. onDisk is false until the write's answer, and fileHeld() passes over the entry until
    // then.
    HeldNote& held = m_held[note.id] = HeldNote{takeId, take, note, file, false, holding.filing, std::move(told), device};
    held.recordFolder = recordFolder;
    held.since = holding.since;
    held.why = holding.why;
    held.lastError = holding.lastError;
    if (!holding.lastError.isEmpty()) {
        // Refused once already: tried again after kHeldLook.
        held.tries = 1;
        // The same wait that heldFiled() sets after a first failure. The next failure makes it two
        // tries and so doubles the wait.
        held.nextTry = scheduler().clock().now() + kHeldLook;
    }
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler().clock().now() - holding.since);
    // The arrival is worked out back from now: a note held 30 s after it came is stored with a
    // time 30 s ago. A negative span counts as none, so the time does not lie ahead.
    held.cameAt = wallNow().toMSecsSinceEpoch() - std::max<qint64>(ago.count(), 0);
    const QByteArray line = jsonLine({{QStringLiteral("take"), takeId},
                                      {QStringLiteral("came"), double(held.cameAt)},
                                      {QStringLiteral("device"), device},
                                      {QStringLiteral("note"), note.toJson()}});
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    FolderQueues::run(folder, [weak, file, line, id = note.id] {
        const Expected<void> written = appendShowLines(file, line);
        runOnMain([weak, id, written] {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            const auto held = self->m_held.find(id);
            if (held == self->m_held.end())
                return;
            // The note could not be held after all. Callback and reason are copied before the
            // entry is erased, since they live in it, and the device is told without the on-disk
            // flag.
            if (!written) {
                self->warn(QStringLiteral("A crew note of a take not filed yet could not be held on disk: ")
                           + written.error().message);
                const NotesServer::TakeNoteTold told = held->second.told;
                const QString why = held->second.why;
                self->m_held.erase(held);
                if (told)
                    told({TakeNoteFiling::Kind::held, why});
                return;
            }
            held->second.onDisk = true;
            if (held->second.told)
                held->second.told({TakeNoteFiling::Kind::held, held->second.why, true});
            self->armHeldLook();
        });
    });
    return true;
}

// Reads back the notes held by the last run. Until the answer is in, m_loadingHeld makes hold()
// refuse new notes, so the old ones find their room. Without a held folder the flag stays unset,
// as no answer would come to clear it.
void CrewNoteTakeFiler::loadHeld()
{
    const QString folder = heldFolderPath();
    if (folder.isEmpty())
        return;
    m_loadingHeld = true;
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    FolderQueues::run(folder, [weak, folder] {
        QList<HeldNote> found;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
            const QString file = QDir(folder).filePath(name);
            const Expected<QByteArray> bytes = readRegularFile(file, RegularFileKind::sidecar);
            if (!bytes)
                continue;
            QList<HeldNote> notes;
            // Ids marked filed are collected over the whole file before the notes are chosen, so a
            // note is dropped whatever the order of its lines.
            QSet<QUuid> filed;
            for (const QByteArray& line : bytes->split('\n')) {
                // A torn or empty line parses to an empty object. That has no "filed" value and no
                // take that can be parsed, so it is passed over below.
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.value(QStringLiteral("filed")).isString()) {
                    filed.insert(QUuid::fromString(o.value(QStringLiteral("filed")).toString()));
                    continue;
                }
                const QString takeId = o.value(QStringLiteral("take")).toString();
                const std::optional<TakeIdentity> take = TakeIdentity::parse(takeId);
                if (!take || !o.value(QStringLiteral("note")).isObject())
                    continue;  // torn, or not a line of this file
                const Expected<NoteEvent> note = decodeObject<NoteEvent>(o.value(QStringLiteral("note")).toObject());
                if (!note)
                    continue;
                // Already on disk, with no write under way and no callback, as no device has asked
                // in this run. If the device sends the note again, file() sets the callback.
                // lastRun marks that an earlier run may have put the note in the record or the
                // show already.
                HeldNote held{takeId, *take, *note, file, true, false, {}, o.value(QStringLiteral("device")).toString()};
                held.lastRun = true;
                held.cameAt = qint64(o.value(QStringLiteral("came")).toDouble());
                notes.append(held);
            }
            qsizetype left = 0;
            for (const HeldNote& held : notes)
                if (!filed.contains(held.note.id)) {
                    found.append(held);
                    ++left;
                }
            if (left == 0)
                QFile::remove(file);
        }
        runOnMain([weak, found] {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            self->m_loadingHeld = false;
            const std::chrono::nanoseconds now = self->scheduler().clock().now();
            const qint64 wall = self->wallNow().toMSecsSinceEpoch();
            // An entry already in m_held stays as it is. It may carry a callback and the state of
            // a write under way, which the copy from disk does not have. The same holds for a
            // second line with the same id.
            for (const HeldNote& held : found)
                if (const auto [it, added] = self->m_held.try_emplace(held.note.id, held); added) {
                    // The time it has been held already, by the wall clock
                    // (none when that went back or is not known).
                    const qint64 ago = held.cameAt > 0 ? std::clamp<qint64>(wall - held.cameAt, 0,
                                                                             std::chrono::milliseconds(kHeldLongest).count())
                                                       : 0;
                    // Carries the held time over to this run's clock. A note that came 10 minutes
                    // ago starts 10 minutes in the past; one held longer than the bound starts
                    // exactly at it, so the fileHeld() below treats it as past the bound.
                    it->second.since = now - std::chrono::milliseconds(ago);
                }
            self->fileHeld();
        });
    });
}

// Keeps one timer under way however often it is called, and none when nothing is held. The flag is
// cleared before fileHeld(), which arms the next look at its end; this goes on until m_held is
// empty.
void CrewNoteTakeFiler::armHeldLook()
{
    if (m_heldLookArmed || m_held.empty())
        return;
    m_heldLookArmed = true;
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    scheduler().schedule(kHeldLook, [weak] {
        if (const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock()) {
            self->m_heldLookArmed = false;
            self->fileHeld();
        }
    });
}

// One round over the held notes. Those within kHeldLongest have their record tried when due; those
// past it are kept in the show as far as its share goes. Some are asked of both, and heldFiled()
// joins the two answers. It may run at any time, since entries with a request under way are not
// asked the same thing twice.
void CrewNoteTakeFiler::fileHeld()
{
    const std::chrono::nanoseconds now = scheduler().clock().now();
    const bool recovering = !m_cues || (m_hooks.recovering && m_hooks.recovering());
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    // Builds the callback for one request. It carries the id and not a reference, as the entry may
    // be gone when the answer comes; heldFiled() then does nothing. "keeping" tells the show's
    // answer from the record's.
    const auto answer = [weak](const QUuid& id, bool keeping) {
        return [weak, id, keeping](const TakeNoteFiling& filing) {
            if (const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock())
                self->heldFiled(id, filing, keeping);
        };
    };
    // Collected first: an answer may come inside a call below.
    std::vector<QUuid> toKeep, toTry;
    for (auto& [id, held] : m_held) {
        // Passed over: notes whose line is not on disk yet, notes on their way into the show, and
        // notes that one side has taken while the other's answer is awaited.
        if (!held.onDisk || held.keeping || held.recordTook || held.showTook)
            continue;
        // Past the bound, a wait for its record's next try is not waited
        // out: only the show's own refusal is.
        const bool due = now >= held.nextTry;
        const bool askable = !recovering && !held.filing && !(m_hooks.finishing && m_hooks.finishing(held.take.start));
        if (now - held.since >= kHeldLongest) {
            if (due || !held.showRefused)
                toKeep.push_back(id);
            // One the last run held may be in its record already (a kill
            // before its held line was marked filed): its record is asked
            // too, so that it ends in one place.
            if (held.lastRun && held.tries == 0 && askable)
                toTry.push_back(id);
        } else if (due && askable) {
            toTry.push_back(id);
        }
    }
    // Past the bound, a note is kept in the show within the show folder's
    // share; the others wait in their own shares for room there.
    qsizetype inShowShare = std::count_if(m_held.cbegin(), m_held.cend(),
                                          [](const auto& held) { return held.second.inShowShare; });
    qsizetype waitingForShow = 0;
    for (const QUuid& id : toKeep) {
        const auto found = m_held.find(id);
        if (found == m_held.end())
            continue;
        // The flag stays set until the entry is erased, so a note that the show refused keeps its
        // place in the share and does not queue for it again.
        if (!found->second.inShowShare) {
            if (inShowShare >= kMostHeldNotesPerShare) {
                ++waitingForShow;
                const HeldNote& held = found->second;
                if (now >= held.nextTry && !recovering && !held.filing
                    && !(m_hooks.finishing && m_hooks.finishing(held.take.start))
                    && std::find(toTry.cbegin(), toTry.cend(), id) == toTry.cend())
                    toTry.push_back(id);
                continue;
            }
            found->second.inShowShare = true;
            ++inShowShare;
        }
        // Set before the look, which can answer within the call and lead on to heldFiled(). That
        // may erase the entry, so "found" is not used after it.
        found->second.keeping = true;
        lookGivenUp(found->second.take.start, [weak, id, answer](const GivenUpLook& look) {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (self)
                self->keepHeldInShow(id, look, answer(id, true));
        });
    }
    // Said once and not at each look; the flag falls back when no note waits for the share any
    // more.
    if (waitingForShow > 0 && !m_showShareSaid) {
        const QString show = m_hooks.showFolder ? m_hooks.showFolder() : QString();
        warn(QStringLiteral("%1 crew note(s) held on this computer's disk past %2 minutes wait for room among the notes "
                            "being kept in the show's notes without a take (%3), which has not answered the %4 before "
                            "them; each stays held and its take's record is tried still (said again once none waits)")
                 .arg(waitingForShow)
                 .arg(qlonglong(kHeldLongest.count()))
                 .arg(show)
                 .arg(kMostHeldNotesPerShare));
        m_showShareSaid = true;
    } else if (waitingForShow == 0) {
        m_showShareSaid = false;
    }
    for (const QUuid& id : toTry) {
        const auto found = m_held.find(id);
        if (found == m_held.end())
            continue;
        HeldNote& held = found->second;
        // Within the record writes' room, taken before the write is asked
        // for and kept through its still; none free: tried at the next look,
        // its try not spent.
        const std::shared_ptr<FilingRoom> room = takeFilingRoom(recordFolderOf(held.take.start));
        if (!room)
            continue;
        // Set before the ask, since an answer inside tryPlace() clears it again. The arguments are
        // copied, so the entry may be erased during the call. No refused callback is given: a
        // failure comes to heldFiled() as "held" and sets the next try.
        held.filing = true;
        tryPlace(placesOf(held.take.start), 0, held.take, held.note, held.device, answer(id, false), {}, room);
    }
    armHeldLook();
}

// Tells whether the movie given up for this start still exists. "then" is called at once when
// there is none or when its folder is known not to answer, otherwise later, so callers must be
// ready for both.
void CrewNoteTakeFiler::lookGivenUp(const QDateTime& start, std::function<void(const GivenUpLook&)> then)
{
    const std::optional<QString> movie = m_hooks.givenUp ? m_hooks.givenUp(start) : std::nullopt;
    if (!movie) {
        then({});
        return;
    }
    // One look of a movie at a time: a look asked while one is under way
    // waits for it, and once that has gone kHeldLook without an answer its
    // folder is said not to answer at once, however many notes ask, until
    // the look comes back; a hung folder's queue holds one look, not one
    // a note.
    if (const auto looking = m_givenUpLooks.find(*movie); looking != m_givenUpLooks.end()) {
        if (looking->second.overdue)
            then({GivenUpLook::Kind::notAnswering, *movie});
        else
            looking->second.waiting.push_back(std::move(then));
        return;
    }
    GivenUpLooking& looking = m_givenUpLooks[*movie];
    looking.waiting.push_back(std::move(then));
    // Ties the timer below to this look. When the look has ended and a new one for the same movie
    // is under way, the old timer finds another number and does not call the new one overdue.
    looking.serial = ++m_givenUpLookSerial;
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    FolderQueues::run(FolderQueues::folderOf(*movie), [weak, movie = *movie] {
        const bool there = QFileInfo::exists(movie);
        runOnMain([weak, movie, there] {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            const auto looking = self->m_givenUpLooks.find(movie);
            if (looking == self->m_givenUpLooks.end())
                return;
            // Taken out and the entry erased before the callbacks run, as these may ask for the
            // same movie and must start a fresh look. After an overdue look nobody waits here any
            // more, and the late answer just clears the entry.
            const std::vector<std::function<void(const GivenUpLook&)>> waiting = std::move(looking->second.waiting);
            self->m_givenUpLooks.erase(looking);
            for (const auto& then : waiting)
                then({there ? GivenUpLook::Kind::there : GivenUpLook::Kind::gone, movie});
        });
    });
    (void)scheduler().schedule(kHeldLook, [weak, movie = *movie, serial = looking.serial] {
        const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
        if (!self)
            return;
        const auto looking = self->m_givenUpLooks.find(movie);
        if (looking == self->m_givenUpLooks.end() || looking->second.serial != serial || looking->second.overdue)
            return;
        // Set before the callbacks, so one that asks again is answered at once instead of being
        // added to the list. The entry stays until the look returns, which keeps a second look off
        // the hanging queue.
        looking->second.overdue = true;
        const std::vector<std::function<void(const GivenUpLook&)>> waiting = std::move(looking->second.waiting);
        looking->second.waiting.clear();
        for (const auto& then : waiting)
            then({GivenUpLook::Kind::notAnswering, movie});
    });
}

// Second half of keeping a held note in the show, after the look at its take. The note may have
// changed meanwhile, so it is looked up anew by id.
void CrewNoteTakeFiler::keepHeldInShow(const QUuid& id, const GivenUpLook& look, NotesServer::TakeNoteTold told)
{
    const auto found = m_held.find(id);
    if (found == m_held.end())
        return;
    HeldNote& held = found->second;
    // Its record took it while its take was looked at: it is there.
    if (held.recordTook && !held.filing) {
        // The record took the note during the look and heldFiled() left the entry because keeping
        // was set, so it is finished here. For a note of the last run the show's file is looked at
        // too. moveOutOfShow() must come first, as heldDone() erases the entry it reads.
        held.keeping = false;
        if (held.lastRun) {
            moveOutOfShow(held, *held.recordTook);
            heldDone(found, *held.recordTook, false);
        } else {
            heldDone(found, *held.recordTook);
        }
        return;
    }
    const QString taken = noteTakeText(held.take.start, look.movie);
    const QString minutes = QString::number(qlonglong(kHeldLongest.count()));
    // The reason goes from the most to the least exact: what became of the given-up movie, then
    // the record's last error, then a record that has not answered, then a take still being
    // finished.
    QString why = givenUpText(held.take.start, look);
    if (why.isEmpty()) {
        if (!held.lastError.isEmpty())
            why = taken
                + QStringLiteral(" is on this computer, but its record could not take the note for %1 minutes (%2)")
                      .arg(minutes, held.lastError);
        else if (held.filing)
            why = taken + QStringLiteral(" is on this computer, but its record has not answered for %1 minutes").arg(minutes);
        else
            why = taken + QStringLiteral(" is on this computer, but still being finished after %1 minutes").arg(minutes);
    }
    keepInShow(held.take, held.note, held.device, std::move(told), why);
}

// Joins the answers of the record and the show for one held note. Each side clears its own flag,
// and the entry ends when one has taken the note and none is under way. If both took it, the
// record wins and the show's line is marked moved. If neither did, the next try is set.
void CrewNoteTakeFiler::heldFiled(const QUuid& id, const TakeNoteFiling& filing, bool keeping)
{
    const auto held = m_held.find(id);
    if (held == m_held.end())
        return;
    HeldNote& note = held->second;
    const bool took = filing.kind == TakeNoteFiling::Kind::filed || filing.kind == TakeNoteFiling::Kind::keptInShow;
    (keeping ? note.keeping : note.filing) = false;
    if (took) {
        // A try of its record that found no place for it kept it in the
        // show: it is there, not in its record.
        const bool inRecord = filing.kind == TakeNoteFiling::Kind::filed;
        (keeping || !inRecord ? note.showTook : note.recordTook) = filing;
        // Its record's answer and the show's keeping both come once they
        // were both asked: the note is done with when neither is under way.
        if (note.filing || note.keeping) {
            // The show has the note but its record is still silent. The device is told now, and
            // keptSaid stops heldDone() from telling it the same again later.
            if (keeping && note.told) {
                note.told(filing);
                note.keptSaid = true;
            }
            return;
        }
        // moveOutOfShow() runs before heldDone() because it reads the entry that heldDone()
        // erases. The last argument, false, leaves the held line unmarked until the show's line
        // has been dealt with.
        if (note.recordTook && note.showTook) {
            moveOutOfShow(note, *note.recordTook);
            TakeNoteFiling moved = *note.recordTook;
            moved.message = QStringLiteral("Moved from the show's notes without a take (%1) into its take, whose "
                                           "record took it after all. ")
                                .arg(showNotesFile(note.take.start))
                + moved.message;
            heldDone(held, moved, false);
            return;
        }
        // One the last run held may have been kept in the show before it
        // was killed (its record's write still under way then): the show's
        // file is looked at before its held line is marked filed.
        // So may one this run kept there before it was sent again (its
        // answer lost).
        if (inRecord && note.lastRun) {
            moveOutOfShow(note, filing);
            heldDone(held, filing, false);
            return;
        }
        if (inRecord && moveOutOfShowIfKept(note.take, note.note, note.file, filing)) {
            heldDone(held, filing, false);
            return;
        }
        heldDone(held, filing);
        return;
    }
    // The other, when it took the note, keeps it there.
    if (note.recordTook || note.showTook) {
        // One side refused after the other took the note, so this is no failure: no try is
        // counted, and the entry ends with the answer of the side that has it.
        if (!note.filing && !note.keeping)
            heldDone(held, note.recordTook ? *note.recordTook : *note.showTook);
        return;
    }
    // Its take's record (or, past the bound, the show's notes) could not
    // be written: tried again later, each wait twice the last.
    // A late refusal of its take's record while it is kept in the show
    // changes nothing of that.
    if (note.keeping)
        return;
    if (!keeping) {
        note.lastError = filing.message;
        if (note.recordFolder.isEmpty())
            note.recordFolder = recordFolderOf(note.take.start);
    } else
        note.showRefused = true;
    // The waits are 1, 2, 4 and so on times kHeldLook: the third failure gives 1 shifted by 2, so
    // 4 times. From the ninth on the factor stays at 256, and kHeldRetryLongest caps the result.
    // The limits on tries and shift keep the product from overflowing.
    note.tries = std::min(note.tries + 1, 16);
    const auto wait = std::min<std::chrono::nanoseconds>(kHeldLook * (qint64(1) << std::min(note.tries - 1, 8)),
                                                         kHeldRetryLongest);
    note.nextTry = scheduler().clock().now() + wait;
    armHeldLook();
}

// Ends a held note. The entry is copied and erased first, because markHeldFiled() looks through
// m_held for others of the same file, and because the device's callback, called last, may come
// back into this object. With markFiled false, moveOutOfShow() must have been called for the note:
// its answer marks the line and lowers the count raised here.
void CrewNoteTakeFiler::heldDone(std::map<QUuid, HeldNote>::iterator held, const TakeNoteFiling& filing,
                                 bool markFiled)
{
    const HeldNote done = held->second;
    const QUuid id = held->first;
    m_held.erase(held);
    if (markFiled)
        markHeldFiled(done.file, id);
    else
        ++m_heldMarking[done.file];
    // A device told it kept in the show is told again only when it moved.
    if (done.told && !(done.keptSaid && filing.kind == TakeNoteFiling::Kind::keptInShow))
        done.told(filing);
}

void CrewNoteTakeFiler::markHeldFiled(const QString& file, const QUuid& id)
{
    // The file may go when no held note and no pending mark uses it. This is decided here, where
    // the maps may be read, and not on the queue.
    const bool last = std::none_of(m_held.cbegin(), m_held.cend(), [&](const auto& other) { return other.second.file == file; })
        && !m_heldMarking.contains(file);
    const QByteArray line = jsonLine({{QStringLiteral("filed"), id.toString(QUuid::WithoutBraces)}});
    FolderQueues::run(FolderQueues::folderOf(file), [file, line, last] {
        // The mark is written before the file is removed. If the run ends in between, loadHeld()
        // finds the note filed; if the mark cannot be written, the file stays. A note held later
        // for this take writes its line on the same folder's queue and makes the file anew.
        if (appendShowLines(file, line) && last)
            QFile::remove(file);
    });
}

// Gathers what is needed to mark the note's line in the show as moved, by value, since retries
// outlive the entry. "looking" means that it is not known whether the show has the note; such
// looks are counted here and counted off when they end in markMoved().
void CrewNoteTakeFiler::moveOutOfShow(const HeldNote& held, const TakeNoteFiling& filed, bool looking)
{
    forgetKeptInShow(held.note.id);
    const QString file = showNotesFile(held.take.start);
    const QString where = filed.message;
    Moving moving;
    moving.file = file;
    moving.heldFile = held.file;
    moving.id = held.note.id;
    // Matches what readShowNotes() looks for: the "moved" id hides the note. The note's own line
    // stays in the file, which is only appended to.
    moving.line = jsonLine({{QStringLiteral("moved"), held.note.id.toString(QUuid::WithoutBraces)},
                            {QStringLiteral("to"), where}});
    moving.text = QStringLiteral("Crew note \"%1\", kept among the show's notes without a take in %2, was taken "
                                 "by its take's record after all: it is there now, and no longer among the "
                                 "show's notes. %3")
                      .arg(held.note.text.left(60), file, where);
    moving.looking = looking;
    moving.takeId = held.takeId;
    moving.take = held.take;
    moving.note = held.note;
    if (looking)
        ++m_showLooks;
    markMoved(std::move(moving));
}

void CrewNoteTakeFiler::rememberKeptInShow(const NoteEvent& note)
{
    if (m_keptInShow.contains(note.id))
        return;
    // Bounds the memory by forgetting the oldest note. That is no loss of the note: one forgotten
    // is treated as not known, and moveOutOfShowIfKept() looks into the show's file for it. The
    // hash and the order list must change together.
    if (m_keptInShowOrder.size() >= std::size_t(kMostKeptInShowRemembered)) {
        m_keptInShow.remove(m_keptInShowOrder.front());
        m_keptInShowOrder.pop_front();
    }
    m_keptInShow.insert(note.id, note.text.left(60));
    m_keptInShowOrder.push_back(note.id);
}

// Returns true when the marking has been started; the caller must then end a held note without
// marking its line filed. On false, when too many looks wait already, nothing was started and the
// caller marks it itself. Notes known to be in the show are not subject to that limit.
bool CrewNoteTakeFiler::moveOutOfShowIfKept(const TakeIdentity& take, const NoteEvent& note, const QString& heldFile,
                                            const TakeNoteFiling& filed)
{
    const bool known = m_keptInShow.contains(note.id);
    if (!known && m_showLooks >= kMostShowLooks) {
        if (!std::exchange(m_showLooksFullSaid, true))
            warn(QStringLiteral("Crew notes taken by their takes' records are not looked for among the show's notes "
                                "without a take in %1 (an earlier run may have kept one there): %2 looks wait for "
                                "that folder already (said again once they have ended)")
                     .arg(QFileInfo(showNotesFile(take.start)).absolutePath())
                     .arg(kMostShowLooks));
        return false;
    }
    HeldNote moved;
    moved.takeId = take.text();
    moved.take = take;
    moved.file = heldFile;
    moved.note = note;
    moveOutOfShow(moved, filed, !known);
    return true;
}

void CrewNoteTakeFiler::forgetKeptInShow(const QUuid& id)
{
    if (m_keptInShow.remove(id) > 0)
        m_keptInShowOrder.erase(std::remove(m_keptInShowOrder.begin(), m_keptInShowOrder.end(), id),
                                m_keptInShowOrder.end());
}

// Gives a note that was filed without being held a held line for the time its show line waits to
// be marked. If the run ends before that, the next one reads it back and looks into the show
// again. It does nothing for a note that has a held file, so retries do not add a second line.
void CrewNoteTakeFiler::holdWhileMarking(Moving& moving)
{
    const QString folder = heldFolderPath();
    if (!moving.heldFile.isEmpty() || folder.isEmpty() || moving.takeId.isEmpty())
        return;
    moving.heldFile = QDir(folder).filePath(startStamp(moving.take.start) + QStringLiteral(".jsonl"));
    // Keeps markHeldFiled() from removing the file when another note of the take ends first. The
    // answer in markMoved() takes the count down again.
    ++m_heldMarking[moving.heldFile];
    const QByteArray line = jsonLine({{QStringLiteral("take"), moving.takeId},
                                      {QStringLiteral("came"), double(wallNow().toMSecsSinceEpoch())},
                                      {QStringLiteral("device"), QString()},
                                      {QStringLiteral("note"), moving.note.toJson()}});
    FolderQueues::run(folder, [file = moving.heldFile, line] { (void)appendShowLines(file, line); });
}

// Marks the note's line in the show as moved, and its held line as filed after that. On failure it
// schedules itself again with a longer wait. A note that is just looked for gets a held line only
// when that first look fails, which spares a write for the usual note that was not in the show.
void CrewNoteTakeFiler::markMoved(Moving moving)
{
    if (!moving.looking)
        holdWhileMarking(moving);
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    const QString folder = QFileInfo(moving.file).absolutePath();
    // Said once its folder has not answered kHeldLook from the ask; the
    // answer says when it did after all.
    const auto answered = std::make_shared<bool>(false);
    const auto saidWaiting = std::make_shared<bool>(false);
    (void)scheduler().schedule(kHeldLook, [weak, answered, saidWaiting, moving] {
        const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
        // A look for a note not known to be there is said only if it was.
        if (!self || *answered || moving.looking)
            return;
        *saidWaiting = true;
        self->warn(QStringLiteral("Crew note %1 was taken by its take's record, but its line among the show's notes "
                                  "without a take in %2 waits to be marked moved: that folder has not answered for %3 "
                                  "s. Until it does the note is in both; it stays held on this computer's disk, and "
                                  "this is said again when it is marked.")
                       .arg(moving.id.toString(QUuid::WithoutBraces), moving.file)
                       .arg(qlonglong(kHeldLook.count())));
    });
    // On the show folder's queue, after the line it marks; only a note the
    // file still shows is marked. Its held line is marked filed once that
    // is on disk (or it is not there): a kill before then leaves it held,
    // and the next run looks again.
    FolderQueues::run(folder, [weak, moving, answered, saidWaiting] {
        // notThere covers a missing file, a file without the note and a note already marked moved.
        // It counts as done, like marked; failed alone is tried again.
        enum class Outcome { notThere, marked, failed };
        Outcome outcome = Outcome::notThere;
        QString error;
        if (QFileInfo::exists(moving.file)) {
            const Expected<ShowNotes> kept = readShowNotes(moving.file);
            if (!kept) {
                outcome = Outcome::failed;
                error = kept.error().message;
            } else if (std::any_of(kept->notes.cbegin(), kept->notes.cend(),
                                   [&moving](const NoteEvent& n) { return n.id == moving.id; })) {
                const Expected<void> written = appendShowLines(moving.file, moving.line);
                outcome = written ? Outcome::marked : Outcome::failed;
                if (!written)
                    error = written.error().message;
            }
        }
        runOnMain([weak, outcome, error, moving, answered, saidWaiting] {
            *answered = true;
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            if (outcome == Outcome::failed) {
                // Its held line stays, and so does its held file; asked
                // again after kHeldLook, then twice as long each time, at
                // most kHeldRetryLongest apart (the next run looks too).
                Moving again = moving;
                // Works on a copy, as the captured value is constant. The copy carries the held
                // file, the count of tries and the last error into the next round. A look that
                // failed stays counted in m_showLooks until a later try ends it.
                self->holdWhileMarking(again);
                again.tries = std::min(moving.tries + 1, 16);
                const auto wait = std::min<std::chrono::nanoseconds>(
                    kHeldLook * (qint64(1) << std::min(again.tries - 1, 8)), kHeldRetryLongest);
                // Said at the first failure and when the error text changes, so a folder that
                // stays away does not fill the log.
                if (moving.tries == 0 || moving.lastError != error)
                    self->warn(moving.text
                               + QStringLiteral(" (Its line there could not be marked so: %1; tried again within %2 s, "
                                                "said again only if that changes.)")
                                     .arg(error)
                                     .arg(qlonglong(std::chrono::duration_cast<std::chrono::seconds>(wait).count())));
                again.lastError = error;
                const std::weak_ptr<CrewNoteTakeFiler> later = self->weak_from_this();
                (void)self->scheduler().schedule(wait, [later, again] {
                    if (const std::shared_ptr<CrewNoteTakeFiler> filer = later.lock())
                        filer->markMoved(again);
                });
                return;
            }
            // The look has ended. Once none is left, the warning about too many looks may be said
            // again.
            if (moving.looking && --self->m_showLooks <= 0) {
                self->m_showLooks = 0;
                self->m_showLooksFullSaid = false;
            }
            if (outcome == Outcome::marked)
                self->warn(moving.text);
            else if (!moving.looking && (*saidWaiting || moving.tries > 0))
                self->warn(QStringLiteral("Crew note %1 is no longer among the show's notes without a take in %2: it "
                                          "is in its take only.")
                               .arg(moving.id.toString(QUuid::WithoutBraces), moving.file));
            // One filed as it came, not held: no held line to mark.
            if (moving.heldFile.isEmpty())
                return;
            // Counted off before markHeldFiled(), which takes an entry here as a sign that the
            // file is still needed. In the other order the last note would leave its file behind.
            if (const auto marking = self->m_heldMarking.find(moving.heldFile);
                marking != self->m_heldMarking.end() && --marking->second <= 0)
                self->m_heldMarking.erase(marking);
            self->markHeldFiled(moving.heldFile, moving.id);
        });
    });
}

}  // namespace corvallet
