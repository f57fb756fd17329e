#pragma once

#include "appstate/TakeTimestamp.h"
#include "cues/CueIntake.h"
#include "cues/CueJournal.h"
#include "foundation/PriorityInheritingMutex.h"
#include "foundation/ReturningPool.h"
#include "foundation/RoomKeepingQueue.h"
#include "model/CueEvent.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvallet {

// What a repeated fire is told by: the cue's source, page and number, and
// its list, sequence and sequence name.
struct CueRepeatKey {
    CueSource source = CueSource::unknown;
    qint64 page = 0;
    double number = 0;
    std::optional<qint64> list;
    std::optional<qint64> sequence;
    std::optional<QString> sequenceName;
    bool operator==(const CueRepeatKey&) const = default;

    // A cue of the take as it was recorded.
    static CueRepeatKey of(const CueEvent& cue);
    // A cue coming in, as its intake names its list and sequence.
    static CueRepeatKey of(const CueIntake& intake);
    struct Hash {
        size_t operator()(const CueRepeatKey& key) const;
    };
};

// The live take as a cue input's own thread sees it: whether a take
// records, the take's clock and timecode, the take's journal, and the cues
// recorded in it for the repeat check, each as the main thread published it
// last. The input stamps a cue against them and hands it to the take's
// journal on its own thread (take), in the kernel's hands before the main
// thread runs; the main thread then only takes the stamped cue into the
// take's list to show it (CueManager::takeStampedCue). Any thread.
class LiveCueLane : public std::enable_shared_from_this<LiveCueLane> {
public:
    // What the journal answered for a cue handed over ahead, kept until the
    // main thread has the cue in the take's list; main thread only.
    struct Answer final : CueJournal::WriteListener {
        std::optional<Expected<void>> outcome;
        std::function<void(const Expected<void>&)> then;
        // The journal's answer, on the main thread: to `then` if set, else
        // kept in `outcome`.
        void written(const Expected<void>& outcome) override;
    };
    struct Stamped {
        enum class Kind { notRecording, repeat, recorded };
        Kind kind = Kind::notRecording;
        // The cue as it came in.
        LXCue cue;
        // Seconds into the take and the timecode it was stamped with
        // (recorded and repeat).
        double videoTime = 0;
        QString timecode;
        // recorded: the cue as the take's journal has it (shared with the
        // journal's queue, so the input's thread copies it nowhere). Made
        // in a block of the lane's pool, which goes back there from
        // whichever thread lets go of it last (as does the answer's).
        std::shared_ptr<const CueEvent> event;
        // recorded into an open journal: its entry there.
        std::optional<CueJournal::Ticket> ticket;
        std::shared_ptr<Answer> answer;
    };

    explicit LiveCueLane(std::function<QDateTime()> wallClock);
    ~LiveCueLane();
    LiveCueLane(const LiveCueLane&) = delete;
    LiveCueLane& operator=(const LiveCueLane&) = delete;

    // Any thread: a cue whose message arrived at `arrivedAt` (none: now).
    // While a take records it is stamped with the take's time of that
    // instant and the timecode, checked against the take's cues for a
    // repeated fire (the same cue within 2 s of take time, sources other
    // than media servers), and, unless a repeat, handed to the take's
    // journal. `intake`'s videoTime and timecode are not read.
    // With `wakeJournalLater`, the journal's queue is woken by wakeJournal
    // (after the caller's batch of cues), not here.
    Stamped take(const CueIntake& intake, std::optional<std::chrono::nanoseconds> arrivedAt,
                 bool wakeJournalLater = false);
    // Any thread: wakes the journal's queue for the cues taken with
    // wakeJournalLater, if they need it.
    void wakeJournal();

    // Main thread: what the lane stamps against.
    void setRecording(bool recording);
    void setWallClock(std::function<QDateTime()> wallClock);
    void setClock(TakeTimestamp::Reader clock);
    void setTimecode(const QString& timecode);
    // The take's journal (none: cues are stamped, but handed to no journal);
    // it must outlive the lane or be taken away first.
    void setJournal(CueJournal* journal);
    // The cue a take records for `intake` at `videoTime` with `timecode`,
    // dated `wallClock`, under a fresh id.
    static CueEvent eventOf(const CueIntake& intake, double videoTime, const QString& timecode,
                            const QDateTime& wallClock);
    // A cue recorded in the take on the main thread (no input's thread
    // stamped it): later repeats of it are told too.
    void noteRecorded(const CueEvent& cue);
    // The take's list was replaced (a new take, a load, an edit): the
    // repeat check reads `live` from now on, with the cues stamped and not
    // yet taken in.
    void restartRepeats(const QList<CueEvent>& live);
    // Main thread: the cue stamped here is in the take's list now.
    void takenIn(const Stamped& stamped);

    // Diagnostics and benches: called on the input's thread for each cue
    // recorded, once the journal has it.
    void setRecordedObserver(std::function<void(const CueEvent&)> observer);

private:
    // The cues remembered for the repeat check, oldest first, each under
    // the number it was remembered as (counting on from the oldest's): a
    // ring whose room doubles when full, so neither remembering nor
    // forgetting moves what it holds. The larger room comes ready from the
    // main thread once the ring is three quarters full (giveRoom; made
    // here only if it is not there in time), and the cues move into it a
    // few with each one remembered, so no cue waits for the whole move;
    // the room they left goes back to the main thread to be let go of.
    struct Remembered {
        double time = 0;
        std::uint64_t hash = 0;
        CueRepeatKey key;
    };
    class Ring {
    public:
        std::uint64_t push(Remembered entry);
        void popFront();
        void clear();
        bool empty() const { return m_first == m_next; }
        std::uint64_t firstNumber() const { return m_first; }
        const Remembered& front() const { return at(m_first); }
        const Remembered& at(std::uint64_t number) const
        {
            const std::vector<Remembered>& room = number >= m_moving && number < m_movingEnd ? m_old : m_items;
            return room[std::size_t(number) & (room.size() - 1)];
        }
        // The room to make ahead for the next growth (0: none).
        std::size_t roomWanted() const;
        // Takes `room` as the next growth's if it is the room wanted;
        // gives back what it does not keep.
        std::vector<Remembered> giveRoom(std::vector<Remembered> room);
        // The room left once every cue moved out of it, if it was.
        std::vector<Remembered> takeLeftRoom();

    private:
        Remembered& slot(std::uint64_t number) { return const_cast<Remembered&>(std::as_const(*this).at(number)); }
        void grow();
        // Moves up to `count` of the cues still in the left room.
        void moveOn(std::uint64_t count);
        std::vector<Remembered> m_items;
        std::uint64_t m_first = 0, m_next = 0;
        // The room grown from: the cues numbered [m_moving, m_movingEnd)
        // are still there.
        std::vector<Remembered> m_old;
        std::uint64_t m_moving = 0, m_movingEnd = 0;
        std::vector<Remembered> m_ready;
    };
    // The latest remembered cue of each key, by the key's hash: one flat
    // table of small slots (the key itself is the remembered cue's),
    // probed in place, so a look-up touches a row or two of memory, takes
    // nothing from the heap and a growth moves no key. Grown like the
    // ring: into a room made ahead on the main thread, moving a few slots
    // with each key kept; a key not moved yet is looked for in the left
    // room too, and moves over when it is found there.
    class Table {
    public:
        struct Slot {
            std::uint64_t hash = 0;  // 0: empty
            double time = 0;
            std::uint64_t number = 0;  // the remembered cue's, in the ring
        };
        // Where `key` (hash `hash`, see hashOf) is kept, or the empty slot
        // where it would go.
        std::size_t place(const CueRepeatKey& key, std::uint64_t hash, const Ring& ring);
        const Slot* slotAt(std::size_t index) const { return m_slots.empty() || !m_slots[index].hash ? nullptr : &m_slots[index]; }
        // Starts fetching the home slot of a key of hash `hash`, which a
        // look-up soon after reads first.
        void prefetch(std::uint64_t hash) const
        {
            if (!m_slots.empty())
                __builtin_prefetch(&m_slots[std::size_t(hash) & (m_slots.size() - 1)]);
        }
        // The same without the lock that guards the table: in the room it
        // had when last seen (a fetch ahead only; a room since replaced
        // costs nothing but the fetch).
        void prefetchSeen(std::uint64_t hash) const
        {
            const auto base = reinterpret_cast<std::uintptr_t>(m_seenSlots.load(std::memory_order_relaxed));
            if (base)
                __builtin_prefetch(reinterpret_cast<const void*>(
                    base + (std::size_t(hash) & m_seenMask.load(std::memory_order_relaxed)) * sizeof(Slot)));
        }
        // Keeps `time` and `number` for `key`; `place` is its place as
        // found (none: looked up here).
        void set(const CueRepeatKey& key, std::uint64_t hash, double time, std::uint64_t number, const Ring& ring,
                 std::optional<std::size_t> place = std::nullopt);
        // Lets go of the key of remembered cue `number` if it is still the
        // one kept for that key.
        void eraseIfAt(const CueRepeatKey& key, std::uint64_t hash, std::uint64_t number, const Ring& ring);
        void clear();
        bool willGrow() const { return (m_used + 1) * 2 > m_slots.size(); }
        // A key's hash, never 0.
        static std::uint64_t hashOf(const CueRepeatKey& key);
        // As the ring's.
        std::size_t roomWanted() const;
        std::vector<Slot> giveRoom(std::vector<Slot> room);
        std::vector<Slot> takeLeftRoom();

    private:
        void grow();
        bool moving() const { return m_moveAt < m_old.size(); }
        // Moves the keys of up to `count` more slots of the left room.
        void moveOn(std::size_t count);
        // The first empty slot from `hash`'s home.
        std::size_t freeSlot(std::uint64_t hash) const;
        std::vector<Slot> m_slots;
        // m_slots' room and size - 1 as it grew last, for prefetchSeen.
        std::atomic<const Slot*> m_seenSlots{nullptr};
        std::atomic<std::size_t> m_seenMask{0};
        std::size_t m_used = 0;  // keys, here and still in the left room
        // The room grown from: its slots from m_moveAt on are still to
        // move; a moved key leaves a mark (kMoved) there, so the keys
        // after it stay reachable.
        std::vector<Slot> m_old;
        std::size_t m_moveAt = 0;
        std::vector<Slot> m_ready;
    };
    // The next growths' rooms made and handed over, away from the input's
    // thread: on the global pool's thread of normal scheduling, for a lane
    // a shared pointer holds (so neither the real-time main thread nor the
    // reader waits for the memory, nor for the rooms left let go of), else
    // on the thread that took the cue in. One such work at a time.
    void keepRoomAhead(std::size_t ringRoom, std::size_t tableRoom);
    std::atomic<bool> m_makingRoom{false};

    std::function<QDateTime()> m_wallClock;
    // Shared with the real-time input thread: priority inheriting.
    mutable PriorityInheritingMutex m_lock;
    bool m_recording = false;
    std::optional<TakeTimestamp::Reader> m_clock;
    QString m_timecode = QStringLiteral("--:--:--:--");
    CueJournal* m_journal = nullptr;
    // Records `cue` as the latest of its key, and lets go of the keys whose
    // latest cue lies further back than any repeat of it can (the
    // stamps of this lane only grow within a take). `place`: the key's
    // place in the table as looked up just before, if it was.
    void remember(const CueRepeatKey& key, std::uint64_t hash, double time,
                  std::optional<std::size_t> place = std::nullopt);
    void remember(const CueRepeatKey& key, double time) { remember(key, Table::hashOf(key), time); }
    Ring m_remembered;
    Table m_latest;
    double m_newest = 0;
    // Cues stamped and not yet in the take's list, oldest first: their id,
    // their key and take time.
    struct NotTakenIn {
        QUuid id;
        CueRepeatKey key;
        double time = 0;
    };
    RoomKeepingQueue<NotTakenIn> m_notTakenIn;
    // Main thread: the cues taken into the take's list and not yet let go
    // of in m_notTakenIn (see takenIn), at most kTakenInBatch.
    static constexpr std::size_t kTakenInBatch = 16;
    std::vector<QUuid> m_takenIn;
    void forgetTakenInLocked();
    std::function<void(const CueEvent&)> m_observer;
    // Blocks for the cues stamped and their answers: the input's thread
    // takes them back once let go of, wherever that was (see Stamped).
    // The pool outlives every block: pools are never freed, and the pool of
    // a lane that goes is the next lane's. So a cue's blocks name their
    // pool without a count: no count of the pool's is shared between the
    // input's thread, which makes the cues, and the threads that let go of
    // them (each such count a cache line the two would pass back and forth
    // with every cue).
    template <typename T>
    using BlockAllocator = ReturningPool::Allocator<T, ReturningPool*>;
    static ReturningPool* takePool();
    static void givePool(ReturningPool* pool);
    ReturningPool* const m_blocks = takePool();
    const BlockAllocator<CueEvent> m_eventAllocator{m_blocks};
    const BlockAllocator<Answer> m_answerAllocator{m_blocks};
};

}  // namespace corvallet
