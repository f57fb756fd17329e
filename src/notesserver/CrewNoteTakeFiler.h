#pragma once

#include "foundation/Expected.h"
#include "model/NoteEvent.h"
#include "notesserver/NotesServer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

class AppLogManager;
class CueManager;
class Scheduler;

// Files a crew note whose take no longer records (a phone or a station that
// held it while it was away, across a Stop and a Record or a relaunch) into
// its own take, found by its start and the id its record holds (the take id
// of NotesServer::takeIdOf, a TakeIdentity): into that take's record on disk through the cue
// manager (CueManager::fileNoteInTake, on the take folder's own queue), then
// the still of its moment read from that take's movie and named on it. It
// is held while that take is still being finished or the last run's takes
// are still being recovered, and kept with its wall clock among the show's
// notes without a take, and said, when the take is no longer on this
// computer; never put in another take. Main thread; made shared (its work
// answers only while it lives).
class CrewNoteTakeFiler : public std::enable_shared_from_this<CrewNoteTakeFiler> {
public:
    struct Hooks {
        // The places a take that started at `start` may be, in the order to
        // try (movies, or where a movie would be beside its record); read on
        // the main thread, so no disk is looked at.
        std::function<QStringList(const QDateTime& start)> places;
        // The take that started at `start` was stopped and its record is not
        // on its disk yet.
        std::function<bool(const QDateTime& start)> finishing;
        // A take of this run whose movie was given up unfinished: that
        // movie as the recorder named it (not looked at: it may have been
        // deleted since). Looked at on its folder's queue before it is
        // said: a note its record cannot take is kept in the show, its
        // movie said there or gone as it is.
        std::function<std::optional<QString>(const QDateTime& start)> givenUp;
        // Takes the last run left are still to be recovered.
        std::function<bool()> recovering;
        // The show's folder for its notes without a take, and its name.
        std::function<QString()> showFolder;
        std::function<QString()> showName;
        // Where notes of a take still being finished are held on this
        // computer's disk until its finish ends ("<folder>/<start>.jsonl");
        // unset: such a note is held by its device only.
        std::function<QString()> heldFolder;
        // Whether notes get stills, and the project's still folder.
        std::function<bool()> stillsEnabled;
        std::function<std::optional<QUrl>()> projectSnapshotsFolder;
        AppLogManager* log = nullptr;
        // Where the held notes' looks and tries are timed; none: the main
        // thread's.
        Scheduler* scheduler = nullptr;
        // The wall clock a held note's coming is kept in, so that its bound
        // counts from then across a relaunch; none: the system's.
        std::function<QDateTime()> wallClock;
    };

    // The places tried for one take, at most.
    static constexpr qsizetype kMostPlaces = 16;

    CrewNoteTakeFiler(CueManager* cues, Hooks hooks);
    ~CrewNoteTakeFiler();
    CrewNoteTakeFiler(const CrewNoteTakeFiler&) = delete;
    CrewNoteTakeFiler& operator=(const CrewNoteTakeFiler&) = delete;

    // NotesServer::TakeNoteFiler.
    void file(const QString& takeId, const NoteEvent& note, const QString& device, NotesServer::TakeNoteTold told);
    // The file that keeps the notes of the take started at `start` whose
    // take is gone: "<show folder>/<show> <start>.jsonl", one line a note
    // ({"showName":…,"take":<the start>,"note":<the note as a record holds
    // it>}), each appended by a write of its own and synced before its
    // note is said kept. A line torn by a kill or a full disk is skipped
    // on reading, and the next write begins on a line of its own.
    QString showNotesFile(const QDateTime& start) const;
    // What such a file holds, as a person reading it gets it: the show, the
    // take's start and its notes, each once (torn lines skipped), but a note
    // a later line ({"moved":<its id>,"to":<where>}) says its take's record
    // took after all. Blocking file work.
    struct ShowNotes {
        QString showName;
        std::optional<QDateTime> takeStart;
        QList<NoteEvent> notes;
    };
    static Expected<ShowNotes> readShowNotes(const QString& file);
    // Notes held for takes being finished, at most, and of them at most
    // kMostHeldNotesPerDevice from one device and kMostHeldNotesPerShare of
    // each share: one take's (its notes), one take folder's (those its
    // record refused or did not answer) and the show folder's (those past
    // the bound being kept there); a take's or a take folder's share has at
    // most half the room the others leave it, so the shares that do not
    // answer never fill all of it between them. One beyond is its device's to keep, said
    // at once; one past the bound beyond the show folder's share waits for
    // room there, in its own take's share, and that is said. One station's
    // flood leaves the others room, and one take, take folder or show
    // folder that does not answer fills only its own share.
    static constexpr int kMostHeldNotes = 256;
    static constexpr int kMostHeldNotesPerDevice = 64;
    static constexpr int kMostHeldNotesPerShare = 128;
    // How often the held notes' takes are looked at: each is filed once
    // its take's finish has ended and no recovery is under way.
    static constexpr std::chrono::seconds kHeldLook{2};
    // A held note whose take's record does not take it is tried again
    // after kHeldLook, then twice as long each time, at most
    // kHeldRetryLongest apart; the failure is logged once (and again only
    // when it changes). A note not in its take kHeldLongest after it came
    // (at the first look from then, whatever wait its record's tries had)
    // (its take still being finished, its record not written or not
    // answering) is kept among the show's notes without a take, naming its
    // take, and its device told where.
    static constexpr std::chrono::seconds kHeldRetryLongest{60};
    static constexpr std::chrono::minutes kHeldLongest{10};
    // Takes in the notes an earlier run held on disk (once, at launch): each
    // is filed in its take as above, a kill between them losing none; its
    // bound counts from when it came to that run (its line keeps the wall
    // clock of that, and its device, whose share it stays in). Until they
    // are read back no note is held (the room is theirs first).
    void loadHeld();
    // Files the held notes whose takes are finished now.
    void fileHeld();

    // Notes waiting for the show's folder, at most, and of them at most
    // kMostShowNotesWaitingPerDevice from one device (the room is taken as
    // a note is handed over; one beyond it is held and said so at once).
    static constexpr int kMostShowNotesWaiting = 256;
    static constexpr int kMostShowNotesWaitingPerDevice = 64;
    // A note of a finished take sent to be filed rewrites its record (and
    // its cue backups and movie): at most this many such writes wait for
    // their records at once, and at most kMostFilingsPerFolder for one
    // record's folder (one that hangs holds only those). The room is taken
    // before the write is asked for, and given back when the record answers
    // (once the note kept has its still: the movie read and the record
    // written again) or the note is held (the held notes' shares bound it
    // then); a note that finds none is its device's to keep and send again,
    // said at once. A held note's still, made once a later try keeps it,
    // takes a room of its movie's folder too (none there: kept without it,
    // said).
    // A folder whose writes under way have stood kFilingsStandAfter without
    // one room given back or taken (its record's or its stills' folder
    // hangs), however many they are and however full the others are,
    // stands: it keeps its rooms, fills no more than its own share until
    // one comes back, and no longer counts against kMostFilingsAtOnce (nor
    // do the rooms it takes meanwhile), so any number of
    // folders that stand leave the others their room (those rooms are
    // kMostFilingsPerFolder a folder the takes lie in, which no note adds).
    static constexpr int kMostFilingsAtOnce = 64;
    static constexpr int kMostFilingsPerFolder = 4;
    static constexpr std::chrono::seconds kFilingsStandAfter{10};
    // The stills of notes a later try kept (their room went back as they
    // were held) that find no room: they wait, at most this many, and each
    // is made once a room of its folder is given back, and at most
    // kMostStillsWaitingPerFolder of one movie's folder, and at most half the
    // room the other folders leave (however many folders' stills hang, the
    // next finds room); one beyond is filed without its still, said.
    // Those of folders that stand (kFilingsStandAfter) wait apart, at most
    // kMostStandingStillsWaiting of them however many folders stand: at
    // that total (as a folder comes to stand, or one more comes for one)
    // the standing folder holding the most gives up its oldest, filed
    // without it and said, the folder adding on a tie. Both together are
    // never more than kMostStillsWaitingInAll.
    static constexpr int kMostStillsWaiting = 256;
    static constexpr int kMostStillsWaitingPerFolder = 64;
    static constexpr int kMostStandingStillsWaiting = 256;
    static constexpr int kMostStillsWaitingInAll = kMostStillsWaiting + kMostStandingStillsWaiting;

private:
    // One room of the record writes (kMostFilingsAtOnce), of `folder`'s
    // share; given back once.
    struct FilingRoom {
        QString folder;
        bool givenBack = false;
    };
    // None when the room is full in all (unless `folder` stands) or for
    // `folder`; `mark`: the folders that stood long enough marked first.
    std::shared_ptr<FilingRoom> takeFilingRoom(const QString& folder, bool mark = true);
    bool isStanding(const QString& folder) const;
    // How many of m_stillsWaiting are of folders that stand.
    qsizetype standingStillsWaiting() const;
    // Keeps the standing folders' waiting stills within their total, the
    // fullest giving up its oldest; with `adding` (a standing folder), makes
    // room for one more of it: false when it is the one to give way.
    bool fitStandingStills(const QString& adding);
    // Gives the room back, and starts the waiting stills that find room.
    void giveBack(const std::shared_ptr<FilingRoom>& room);
    struct WaitingStill {
        QString movie;
        TakeIdentity take;
        NoteEvent note;
    };
    std::deque<WaitingStill> m_stillsWaiting;
    // How many of m_stillsWaiting are of each movie's folder.
    std::map<QString, int> m_stillsWaitingByFolder;
    bool m_startingStills = false;
    void startWaitingStills();
    // The places of the take that started at `start`, at most kMostPlaces.
    QStringList placesOf(const QDateTime& start) const;
    // `refused`, when set, gets a record's refusal of the write instead of
    // `told`.
    // `room`, when set, is given back once no record is being written for
    // the note any more (kept and its still made, refused, or none of the
    // places is its).
    void tryPlace(QStringList places, qsizetype index, TakeIdentity take, NoteEvent note, QString device,
                  NotesServer::TakeNoteTold told, std::function<void(const QString& error)> refused = {},
                  std::shared_ptr<FilingRoom> room = {});
    // A note of a finished take, filed in its record: one its record
    // refuses, or that has no answer kHeldLook after it was asked, is held
    // as a note of a take being finished is (on this computer's disk, tried
    // again, kept in the show past kHeldLongest from when it came).
    void fileFinished(const QString& takeId, const TakeIdentity& take, const NoteEvent& note, const QString& device,
                      NotesServer::TakeNoteTold told);
    // The still of a note `movie`'s record kept, read from the movie and
    // written into the record again, in `room` (given back once both are
    // done); without one still held, in a room of the movie's folder.
    void captureStill(const QString& movie, const TakeIdentity& take, const NoteEvent& note,
                      std::shared_ptr<FilingRoom> room);
    // `why` says what became of its take (empty: it is no longer on this
    // computer); the device is told it with where the note is kept.
    void keepInShow(const TakeIdentity& take, const NoteEvent& note, const QString& device,
                    NotesServer::TakeNoteTold told, const QString& why = {});
    // A take this run gave up (Hooks::givenUp), looked at on its folder's
    // queue: there, gone (deleted since), or its folder not answering
    // within kHeldLook; none: not a take given up. `then` gets it on the
    // main thread.
    struct GivenUpLook {
        enum class Kind { none, there, gone, notAnswering };
        Kind kind = Kind::none;
        QString movie{};
    };
    void lookGivenUp(const QDateTime& start, std::function<void(const GivenUpLook&)> then);
    // What a note kept in the show is told of its given-up take as `look`
    // found it gone or not answering; empty otherwise.
    static QString givenUpText(const QDateTime& start, const GivenUpLook& look);
    // A held note past kHeldLongest kept in the show, its take as `look`
    // found it.
    void keepHeldInShow(const QUuid& id, const GivenUpLook& look, NotesServer::TakeNoteTold told);
    // A record's failure to take a note, logged once for its movie until it
    // changes or the record takes one.
    void sayFailure(const QString& movie, const QString& error);
    Scheduler& scheduler() const;
    // A note of a take being finished: appended to the held file of its
    // take, said held on disk once synced.
    void holdUntilFinished(const QString& takeId, const TakeIdentity& take, const NoteEvent& note,
                           const QString& device, NotesServer::TakeNoteTold told);
    // How a note comes to be held: why (said to its device), when it came
    // (its bound counts from then), whether its record is being asked
    // still, and the record's last refusal.
    struct Holding {
        QString why;
        std::chrono::nanoseconds since{};
        bool filing = false;
        QString lastError{};
    };
    // Held as above; false (nothing told) when no held folder is set or
    // the held notes (or its device's share of them) are full.
    // `refusal`, when set, gets which room was full.
    bool hold(const QString& takeId, const TakeIdentity& take, const NoteEvent& note, const QString& device,
              NotesServer::TakeNoteTold told, Holding holding, QString* refusal = nullptr);
    // `keeping`: the answer of its keeping in the show past kHeldLongest.
    void heldFiled(const QUuid& id, const TakeNoteFiling& filing, bool keeping);
    void armHeldLook();
    // The held notes' folder, cleaned (its queue's name); empty: none.
    QString heldFolderPath() const;
    // Appends what waits for `folder` on its queue, one write and one sync
    // a file; what arrives meanwhile goes with the next.
    void writeShowNotes(const QString& folder);
    void warn(const QString& text) const;
    QDateTime wallNow() const;

    QPointer<CueManager> m_cues;
    Hooks m_hooks;
    // The show's notes without a take, by folder: those waiting for the
    // folder's queue (FolderQueues) and those being written; together no
    // more than kMostShowNotesWaiting.
    struct ShowNote {
        QString device;
        QString file;
        QByteArray line;
        QDateTime start;
        NoteEvent note;
        NotesServer::TakeNoteTold told;
        QString why;
    };
    struct ShowLane {
        std::vector<ShowNote> waiting;
        std::vector<ShowNote> writing;
    };
    std::map<QString, ShowLane> m_showLanes;
    // The notes held for takes being finished, by id: on disk once their
    // line is synced, being filed once their take is finished; `told` is
    // the device that asked last.
    struct HeldNote {
        QString takeId;
        TakeIdentity take;
        NoteEvent note;
        QString file;
        bool onDisk = false;
        bool filing = false;
        NotesServer::TakeNoteTold told;
        // Who brought it; empty for one an earlier run held.
        QString device;
        // When it came (this run), the tries its record refused, when the
        // next may be, and the last refusal; `keeping`: being kept in the
        // show past kHeldLongest.
        std::chrono::nanoseconds since{};
        int tries = 0;
        std::chrono::nanoseconds nextTry{};
        QString lastError{};
        bool keeping = false;
        // Why it is held, as its device is told.
        QString why{};
        // When it came by the wall clock, in ms since the epoch (0: not known).
        qint64 cameAt = 0;
        // The show's notes refused it past the bound: its next try waits.
        bool showRefused = false;
        // Its record's answer and the show's keeping, when one came while
        // the other was still under way: the note is in one place once both
        // are answered (moveOutOfShow).
        std::optional<TakeNoteFiling> recordTook{};
        std::optional<TakeNoteFiling> showTook{};
        // Its device was told it kept in the show while its record had not
        // answered yet.
        bool keptSaid = false;
        // Read back from the held file an earlier run left: it may be kept
        // in the show already.
        bool lastRun = false;
        // The take folder whose record refused it or did not answer (its
        // share); empty: held for its take's finish.
        QString recordFolder{};
        // Past the bound, in the show folder's share.
        bool inShowShare = false;
    };
    std::map<QUuid, HeldNote> m_held;
    // The folder a take's record is written in (its share's name).
    QString recordFolderOf(const QDateTime& start) const;
    // Whether a note past the bound waits for room in the show folder's
    // share: said once while any does.
    bool m_showShareSaid = false;
    // The held note is done with (its told gets `filing`): its line on
    // disk marked filed (unless `markFiled` is false: moveOutOfShow marks
    // it), its room given back.
    void heldDone(std::map<QUuid, HeldNote>::iterator held, const TakeNoteFiling& filing, bool markFiled = true);
    // The line of note `id` in the held file `file` marked filed (the file
    // removed when no held note is left in it).
    void markHeldFiled(const QString& file, const QUuid& id);
    // A note kept in the show whose take's record took it after all (a
    // hung folder come back, or a kill before its record answered): its
    // line in the show's file, when the file shows it, is marked moved to
    // its take, so it is in one place, and that is said; then its held
    // line is marked filed.
    // `looking`: not known to be there (an earlier run may have kept it):
    // looked for, and said only if it was there.
    void moveOutOfShow(const HeldNote& held, const TakeNoteFiling& filed, bool looking = false);
    // A note's "moved" line to be appended to the show's file: a folder
    // that does not answer within kHeldLook is said, a failed write said
    // and tried again within the run, backing off as a held note's tries
    // do (at most one a note moved: its held line waits for it).
    struct Moving {
        QString file;
        QString heldFile;
        QUuid id;
        QByteArray line;
        QString text;
        int tries = 0;
        QString lastError{};
        bool looking = false;
        // The note and its take, for its held line.
        QString takeId{};
        TakeIdentity take{};
        NoteEvent note{};
    };
    void markMoved(Moving moving);
    // One with no held line (filed as it came) is given one on this
    // computer's disk while its mark is under way (a look: once it fails),
    // so that a kill before it is marked leaves it held, and the next run
    // finds it in its record and marks it.
    void holdWhileMarking(Moving& moving);
    // The notes this run kept in the show, by id (their text's start), the
    // last kMostKeptInShowRemembered of them: one sent again (its answer
    // lost) and filed in its record is marked moved out of the show.
    static constexpr int kMostKeptInShowRemembered = 1024;
    QHash<QUuid, QString> m_keptInShow;
    std::deque<QUuid> m_keptInShowOrder;
    void rememberKeptInShow(const NoteEvent& note);
    void forgetKeptInShow(const QUuid& id);
    // A note its take's record took: its line among the show's notes is
    // marked moved when this run kept it there, and looked for otherwise
    // (an earlier run may have, its answer lost before a kill), so a note
    // sent again across a relaunch is in one place. At most
    // kMostShowLooks looks wait for the show folder's queue; one beyond is
    // said and not looked for. True when a mark or a look is under way:
    // `heldFile`'s line of it is marked filed once it ends.
    static constexpr int kMostShowLooks = 256;
    int m_showLooks = 0;
    bool m_showLooksFullSaid = false;
    bool moveOutOfShowIfKept(const TakeIdentity& take, const NoteEvent& note, const QString& heldFile,
                             const TakeNoteFiling& filed);
    // Held files with a note done with whose line is not marked filed yet
    // (moveOutOfShow under way, or failed): not removed until it is.
    std::map<QString, int> m_heldMarking;
    bool m_heldLookArmed = false;
    // loadHeld's read is under way: no note is held until it has taken its
    // room (one that comes meanwhile is its device's to keep, said so).
    bool m_loadingHeld = false;
    // The given-up movies being looked at, one look each (its serial):
    // what waits for the look, and whether it has gone kHeldLook without
    // an answer. An entry goes when its look comes back.
    struct GivenUpLooking {
        std::vector<std::function<void(const GivenUpLook&)>> waiting;
        bool overdue = false;
        std::uint64_t serial = 0;
    };
    std::map<QString, GivenUpLooking> m_givenUpLooks;
    std::uint64_t m_givenUpLookSerial = 0;
    // The last failure logged of each movie's record (at most kMostPlaces
    // times four movies).
    std::map<QString, QString> m_saidFailures;
    // The record writes asked for (with the stills they make) and not
    // answered yet, in all and by the folder of the take's record.
    // The rooms taken, of folders that do not stand (kFilingsStandAfter).
    int m_filings = 0;
    struct FolderFilings {
        int rooms = 0;
        // When a room of it was last taken or given back.
        std::chrono::nanoseconds moved{};
        bool standing = false;
    };
    std::map<QString, FolderFilings> m_filingsByFolder;
    // Folders whose rooms have all stood long enough stand from now on
    // (their rooms leave m_filings) until one of their rooms comes back;
    // their waiting stills are fitted to their total.
    void markStandingFolders();
};

}  // namespace corvallet
