#pragma once

#include "foundation/Clock.h"
#include "foundation/Expected.h"
#include "foundation/PriorityInheritingMutex.h"
#include "foundation/RoomKeepingQueue.h"
#include "foundation/SerialQueue.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/ShowEvent.h"
#include "model/SidecarData.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace corvallet {

// The live take's journal beside its recovery file: every cue, note and show
// event that enters the take is appended to it, one line each, by a write(2)
// of its own on the take's own journal queue ("com.corvallet.cue-journal",
// one per journal opened): the open, writes and close of one take's journal
// never wait behind another's, so a folder that hangs holds only the take
// in it. A record
// is in the kernel's hands once its `written` answer arrives, so the line
// that calls it recorded is logged from there: a kill of the process at any
// moment after that line loses none of it, whatever the rhythm of arrivals.
// The recovery file stays the take's whole record (edits, timecode runs); the
// journal only adds what came after the last recovery write that landed.
//
// Lines, each a compact JSON object: first {"journal":1,"take":<the take's
// record when the journal was opened>}; then {"seq":n,"cues":[<one cue>]}
// (or "notes", "showEvents"), each record as the take's record writes it;
// and {"covered":n} once a recovery write that holds everything through
// entry n has landed. A torn line (a kill, a full disk or a failed write
// came during its write) is skipped; the record written after a torn one
// starts on a line of its own. A first line cut short is written again
// before the next record, and no record is answered as written until the
// file holds that line whole.
//
// A write that is not answered within kStallLimit (a folder that hangs), and
// a write that fails, are said through the health handler at once, with the
// records waiting; their answers still follow when the folder takes them.
// The health is the open journal's own: a new take's journal starts
// healthy, and the late answers of an earlier take's writes reach their
// callers without touching it.
//
// Requests are made, and answers applied, on the main thread; `scheduler`
// runs the stall check there. A cue input's own thread may hand a cue over
// ahead of the main thread (appendCueAhead), so the cue is in the kernel's
// hands without waiting for it; until the main thread has that cue in the
// take's list (takenIn) no recovery write counts as covering it
// (heldThrough). Destroying the journal lets the writes asked for finish, the
// earlier takes' too.
class CueJournal {
public:
    static constexpr std::chrono::seconds kStallLimit{2};
    // How long after a write the journal's queue looks for records asked for
    // meanwhile (they wake it no sooner), while records come faster than one
    // per half this; slower ones each wake it.
    static constexpr std::chrono::milliseconds kLinger{1};

    explicit CueJournal(Scheduler& scheduler);
    ~CueJournal();
    // How long the answers of a write may wait to go to the main thread:
    // the answers of the writes done meanwhile go with them, in one turn
    // there (a burst of cues wakes it once per this long, not once per
    // write). 0, as made: at once. Any thread.
    void setAnswersWithin(std::chrono::nanoseconds bound) { m_answersWithin.store(bound.count()); }
    CueJournal(const CueJournal&) = delete;
    CueJournal& operator=(const CueJournal&) = delete;

    // The journal beside a take's recovery file.
    static QString pathFor(const QString& recoveryFile);

    // Starts a journal at `path` (an earlier one there is replaced) holding
    // `take`, on a queue of its own; closes the one open before on its queue.
    void open(const QString& path, const SidecarData& take);
    void close();
    bool isOpen() const;
    const QString& path() const { return m_path; }
    // Counts the journals opened, so an answer can tell which one it was for.
    quint64 generation() const;
    // The entry appended last (0: none yet).
    quint64 lastEntry() const;
    // The last entry up to which the main thread's record of the take holds
    // every entry: the one before the first cue appended ahead and not taken
    // in yet, else lastEntry.
    quint64 heldThrough() const;

    // `written` gets the write's outcome on the main thread, in the order of
    // the appends; nothing is appended (and `written` is not called) while
    // no journal is open.
    using Written = std::function<void(const Expected<void>&)>;
    void appendCue(const CueEvent& cue, Written written = {});
    void appendNote(const NoteEvent& note, Written written = {});
    void appendShowEvent(const ShowEvent& event, Written written = {});
    // Notes that a recovery file holding entries 1...`entry` of the
    // journal of `generation` has landed.
    void markCovered(quint64 generation, quint64 entry);

    // Any thread: appends a cue before the main thread takes it into the
    // take's list (none, and `written` never called, while no journal is
    // open). `written` is answered on the main thread as for appendCue.
    struct Ticket {
        quint64 generation = 0;
        quint64 entry = 0;
    };
    std::optional<Ticket> appendCueAhead(std::shared_ptr<const CueEvent> cue, Written written = {});
    // What hears the write of a cue appended ahead, on the main thread: held
    // by the journal until then, so the appending thread (a cue input's
    // real-time reader) wraps nothing in a function of its own.
    class WriteListener {
    public:
        virtual ~WriteListener() = default;
        virtual void written(const Expected<void>& outcome) = 0;
    };
    // The same, `listener` told (none: nobody) instead of a function. The
    // appending thread takes nothing from the heap here once the journal
    // has held as many entries waiting before, and wakes the journal's
    // queue through its Wake (no lock another thread could hold).
    // With `wakeLater`, a wake the queue needs is owed instead (wakeIfOwed),
    // so a reader that hands over a batch of cues wakes it once, after the
    // batch; the main thread's takenIn pays a wake still owed then.
    std::optional<Ticket> appendCueAhead(std::shared_ptr<const CueEvent> cue, std::shared_ptr<WriteListener> listener,
                                         bool wakeLater = false);
    // Any thread: wakes the queue for the records appended with wakeLater,
    // if a wake is owed.
    void wakeIfOwed();
    // Main thread: the cue of `ticket` is in the take's list now (a ticket
    // of a journal closed since counts for nothing).
    void takenIn(const Ticket& ticket);

    // Whether the journal takes its writes: a stall (a write unanswered for
    // kStallLimit: how many records wait, the oldest since how many
    // seconds, when the stall began) and the records whose write failed
    // since the journal opened (the last failure's words). A stall ends as
    // its writes are answered; failures stay until the next journal opens.
    struct Health {
        bool stalled = false;
        int waiting = 0;
        double stalledSeconds = 0;
        int failed = 0;
        QString lastFailure;
        bool operator==(const Health&) const = default;
        bool troubled() const { return stalled || failed > 0; }
    };
    const Health& health() const { return m_health; }
    // Called on the main thread each time the health changes.
    using HealthChanged = std::function<void(const Health&)>;
    void setHealthHandler(HealthChanged handler) { m_healthChanged = std::move(handler); }

    // What the next launch rebuilds: the take's record from its recovery file
    // (`recovered`; without one, the take's record the journal began with)
    // with the journal's records added that it does not hold yet. `added`
    // counts them. Every record that can be read is, whatever lies before
    // it: a first line cut short takes none with it (without a recovery
    // file they go into a stand-in record: the take's name and settings
    // were in that line). `fullyRead` is false when any of the file could
    // not be read (a torn or damaged line, a first line cut short, a file
    // that cannot be opened): such a journal is kept. A read of the file
    // that failed (it could not be opened, or a read failed part way: a
    // share that answers an error, a drive that fails the read at a file's
    // end) is no empty journal: every record read before the error is
    // taken, and `unreadable` says why the rest could not be, so the take
    // is read again later rather than taken as whole.
    struct Replay {
        std::optional<SidecarData> record;
        int added = 0;
        bool fullyRead = true;
        QString unreadable;
    };
    // Blocking file work.
    static Replay replay(std::optional<SidecarData> recovered, const QString& path, const QString& takeName);

    struct QueueState;

private:
    // One journal opened: its file's state and the queue that touches it.
    struct Lane {
        quint64 generation = 0;
        std::shared_ptr<QueueState> state;
        std::unique_ptr<SerialQueue> queue;
        // Runs writeAsked on the queue; gone before the queue.
        std::unique_ptr<SerialQueue::Wake> wake;
        // Records wait that were appended with wakeLater: the queue is not
        // woken for them yet.
        bool wakeOwed = false;
    };
    // Appends one record: `place` puts it into the take's record, whose
    // `list` ("cues", "notes", "showEvents") the entry holds; or, for a cue
    // appended ahead, `cue` is it (and `listener` hears its write).
    // Any thread.
    struct Record {
        const QString& list;
        std::function<void(SidecarData&)> place;
        Written written;
        std::shared_ptr<const CueEvent> cue{};
        std::shared_ptr<WriteListener> listener{};
        bool ahead = false;
        bool wakeLater = false;
    };
    std::optional<Ticket> append(Record record);
    // Main thread: arms the stall check, or tells the waiting count of a stall.
    void noteWaiting();
    // The same with the count read already (under the lock).
    void noteWaiting(int waiting);
    // On the lane's queue: writes what waits, and hands the answers over.
    void writeAsked(const std::shared_ptr<QueueState>& state, quint64 generation);
    // The answers the queue made so far, to the main thread.
    void deliverAnswers(const std::shared_ptr<QueueState>& state, quint64 generation);
    void answered(quint64 generation, const Expected<void>& outcome);
    void armStallCheck();
    // Closes the open journal's file on its queue, and lets the queue go
    // once that is done.
    void retireLane();

    void setHealth(const Health& health);

    Scheduler& m_scheduler;
    HealthChanged m_healthChanged;
    Health m_health;
    DelayedWork m_stallCheck;
    QString m_path;

    // What appends from any thread share (m_lane's queue and state too),
    // a cue input's real-time thread among them: priority inheriting.
    mutable PriorityInheritingMutex m_lock;
    // When each write not answered yet was asked for, oldest first.
    RoomKeepingQueue<std::chrono::nanoseconds> m_waiting;
    bool m_open = false;
    bool m_stalled = false;
    quint64 m_generation = 0;
    quint64 m_lastEntry = 0;
    // Cues appended ahead of the main thread and not taken in yet, in the
    // order of their entries (each appended is the newest; they are mostly
    // taken in oldest first).
    RoomKeepingQueue<quint64> m_ahead;
    // The answers' target on the main thread; dies after the queues.
    QObject m_context;
    std::atomic<std::int64_t> m_answersWithin{0};
    std::optional<Lane> m_lane;
    // Journals closed whose queue has not finished yet (a hung folder's).
    // A list: a lane let go leaves the others in place, each with its wake
    // ahead of its queue (a vector's erase would move the next lane's queue
    // onto one whose wake still watches it, and wait for that queue forever).
    std::list<Lane> m_retired;
};

}  // namespace corvallet
