#include "cues/LiveCueLane.h"

#include "foundation/Clock.h"
#include "foundation/RandomUuid.h"
#include "model/CueKinds.h"

#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace corvallet {

namespace {

template <typename T>
std::optional<qint64> widened(const std::optional<T>& value)
{
    return value ? std::optional<qint64>(qint64(*value)) : std::nullopt;
}

template <typename To, typename From>
To narrowed(const std::optional<From>& value)
{
    return value ? To(typename To::value_type(*value)) : To();
}

// Consoles echo their GOs: the same cue within this much take time is the
// same fire.
constexpr double kRepeatWindowSeconds = 2.0;

}  // namespace

CueRepeatKey CueRepeatKey::of(const CueEvent& cue)
{
    return {cue.source, qint64(cue.pageNumber), cue.cueNumber, widened(cue.eosCueList),
            widened(cue.ma3SequenceNumber), cue.ma3SequenceName};
}

CueRepeatKey CueRepeatKey::of(const CueIntake& intake)
{
    return {intake.source, qint64(intake.cue.page), intake.cue.cueNumber, intake.cueList, intake.sequenceNumber,
            intake.sequenceName};
}

size_t CueRepeatKey::Hash::operator()(const CueRepeatKey& key) const
{
    // 0 and -0 are the same number. Each part is mixed in whole (the
    // numbers' bits, not their text), so cues that differ only in their
    // number spread over the table.
    const double number = key.number == 0 ? 0.0 : key.number;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    const auto mix = [](std::uint64_t h, std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 12) + (h >> 4);
        h *= 0xff51afd7ed558ccdULL;
        return h ^ (h >> 32);
    };
    std::uint64_t h = mix(0, bits);
    h = mix(h, std::uint64_t(key.source) << 40 ^ std::uint64_t(key.page));
    h = mix(h, key.list ? std::uint64_t(*key.list) ^ (1ULL << 63) : 0);
    h = mix(h, key.sequence ? std::uint64_t(*key.sequence) ^ (1ULL << 62) : 0);
    if (key.sequenceName)
        h = mix(h, qHash(*key.sequenceName) ^ (1ULL << 61));
    return size_t(h);
}

LiveCueLane::LiveCueLane(std::function<QDateTime()> wallClock) : m_wallClock(std::move(wallClock)) {}

LiveCueLane::~LiveCueLane()
{
    givePool(m_blocks);
}

namespace {

// The pools of lanes gone, for the next lanes; never freed (blocks of a
// lane gone may still come back to its pool from any thread).
std::mutex& sparePoolsLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<ReturningPool*>& sparePools()
{
    static auto* pools = new std::vector<ReturningPool*>();
    return *pools;
}

constexpr std::size_t kBlockBytes = sizeof(CueEvent) + 64;

}  // namespace

ReturningPool* LiveCueLane::takePool()
{
    {
        const std::lock_guard hold(sparePoolsLock());
        if (std::vector<ReturningPool*>& spare = sparePools(); !spare.empty()) {
            ReturningPool* pool = spare.back();
            spare.pop_back();
            return pool;
        }
    }
    return new ReturningPool(kBlockBytes);
}

void LiveCueLane::givePool(ReturningPool* pool)
{
    const std::lock_guard hold(sparePoolsLock());
    sparePools().push_back(pool);
}

void LiveCueLane::Answer::written(const Expected<void>& written)
{
    if (then)
        std::exchange(then, {})(written);
    else
        outcome = written;
}

LiveCueLane::Stamped LiveCueLane::take(const CueIntake& intake, std::optional<std::chrono::nanoseconds> arrivedAt,
                                       bool wakeJournalLater)
{
    // The repeat check's slot of this cue's key comes from memory while the
    // lock is taken and the cue copied (read where the table was last).
    const CueRepeatKey key = CueRepeatKey::of(intake);
    const std::uint64_t hash = Table::hashOf(key);
    m_latest.prefetchSeen(hash);
    Stamped stamped;
    stamped.cue = intake.cue;
    std::function<void(const CueEvent&)> observer;
    {
        const std::lock_guard hold(m_lock);
        if (!m_recording)
            return stamped;
        // And the oldest cue's (let go of as this one is remembered) while
        // the take's clock is read.
        if (!m_remembered.empty())
            m_latest.prefetch(m_remembered.front().hash);
        const std::chrono::nanoseconds at = arrivedAt.value_or(monotonicNow());
        stamped.videoTime = m_clock ? m_clock->at(at) : 0;
        stamped.timecode = m_timecode;
        std::optional<std::size_t> place;
        if (!isMediaServerSource(intake.source)) {
            place = m_latest.place(key, hash, m_remembered);
            const Table::Slot* earlier = m_latest.slotAt(*place);
            const double gap = earlier ? stamped.videoTime - earlier->time : -1;
            if (earlier && gap >= 0 && gap < kRepeatWindowSeconds) {
                stamped.kind = Stamped::Kind::repeat;
                return stamped;
            }
        }
        stamped.kind = Stamped::Kind::recorded;
        stamped.event = std::allocate_shared<CueEvent>(
            m_eventAllocator,
            eventOf(intake, stamped.videoTime, stamped.timecode,
                    m_wallClock ? m_wallClock() : QDateTime::currentDateTimeUtc()));
        const CueEvent& event = *stamped.event;
        if (m_journal) {
            // The answer is applied on the main thread, before or after the
            // cue reaches the take's list there.
            stamped.answer = std::allocate_shared<Answer>(m_answerAllocator);
            stamped.ticket = m_journal->appendCueAhead(
                stamped.event, std::shared_ptr<CueJournal::WriteListener>(stamped.answer), wakeJournalLater);
            if (!stamped.ticket)
                stamped.answer.reset();
        }
        // The cue as recorded names its list and sequence as the intake
        // does, unless the cue itself gave ones the intake did not.
        const CueRepeatKey recordedKey = CueRepeatKey::of(event);
        if (recordedKey == key)
            remember(key, hash, stamped.videoTime, place);
        else
            remember(recordedKey, stamped.videoTime);
        m_notTakenIn.push_back({event.id, recordedKey, stamped.videoTime});
        observer = m_observer;
    }
    if (observer)
        observer(*stamped.event);
    return stamped;
}

CueEvent LiveCueLane::eventOf(const CueIntake& intake, double videoTime, const QString& timecode,
                              const QDateTime& wallClock)
{
    const LXCue& cue = intake.cue;
    CueEvent event;
    event.id = randomUuid();
    event.cueNumber = cue.cueNumber;
    event.cueLabel = cue.label;
    event.pageNumber = cue.page;
    event.ltcTimecode = timecode;
    event.videoTimestamp = videoTime;
    event.wallClockTime = wallClock;
    event.source = intake.source;
    event.ma3SequenceNumber = narrowed<decltype(event.ma3SequenceNumber)>(
        intake.sequenceNumber ? intake.sequenceNumber : widened(cue.ma3SequenceNumber));
    event.eosCueList = narrowed<decltype(event.eosCueList)>(intake.cueList ? intake.cueList : widened(cue.eosCueList));
    event.ma3SequenceName = intake.sequenceName ? intake.sequenceName : cue.ma3SequenceName;
    event.uniqueID = intake.uniqueID;
    event.cueNumberText = intake.cueNumberText;
    if (cue.cueDuration && *cue.cueDuration > 0)
        event.endVideoTimestamp = videoTime + *cue.cueDuration;
    event.qlabInstanceID = intake.qlabInstanceID;
    event.qlabInstanceLabel = intake.qlabInstanceLabel;
    return event;
}

void LiveCueLane::wakeJournal()
{
    const std::lock_guard hold(m_lock);
    if (m_journal)
        m_journal->wakeIfOwed();
}

void LiveCueLane::setWallClock(std::function<QDateTime()> wallClock)
{
    const std::lock_guard hold(m_lock);
    m_wallClock = std::move(wallClock);
}

void LiveCueLane::setRecording(bool recording)
{
    const std::lock_guard hold(m_lock);
    m_recording = recording;
}

void LiveCueLane::setClock(TakeTimestamp::Reader clock)
{
    const std::lock_guard hold(m_lock);
    m_clock = std::move(clock);
}

void LiveCueLane::setTimecode(const QString& timecode)
{
    const std::lock_guard hold(m_lock);
    m_timecode = timecode;
}

void LiveCueLane::setJournal(CueJournal* journal)
{
    const std::lock_guard hold(m_lock);
    m_journal = journal;
}

void LiveCueLane::remember(const CueRepeatKey& key, std::uint64_t hash, double time,
                           std::optional<std::size_t> place)
{
    const std::uint64_t number = m_remembered.push({time, hash, key});
    m_latest.set(key, hash, time, number, m_remembered, place);
    // A cue whose latest fire lies more than the window before the newest
    // stamp is no repeat of any cue stamped from now on: its key goes.
    m_newest = std::max(m_newest, time);
    while (!m_remembered.empty() && m_remembered.front().time < m_newest - kRepeatWindowSeconds) {
        const Remembered& oldest = m_remembered.front();
        m_latest.eraseIfAt(oldest.key, oldest.hash, m_remembered.firstNumber(), m_remembered);
        m_remembered.popFront();
    }
}

std::uint64_t LiveCueLane::Ring::push(Remembered entry)
{
    if (m_items.empty())
        m_items.resize(64);
    if (m_next - m_first == m_items.size())
        grow();
    m_items[std::size_t(m_next) & (m_items.size() - 1)] = std::move(entry);
    const std::uint64_t number = m_next++;
    // Two moved for each one remembered: the move ends before the room
    // is half as full again as it was (the cues that came after it).
    moveOn(2);
    return number;
}

void LiveCueLane::Ring::grow()
{
    // Full: the same numbers in twice the room, the one made ahead if it
    // is there. A move still going on ends first (it cannot be: the move
    // ends long before the larger room fills).
    moveOn(m_movingEnd - m_moving);
    const std::size_t size = m_items.size() * 2;
    std::vector<Remembered> larger = m_ready.size() == size ? std::exchange(m_ready, {}) : std::vector<Remembered>(size);
    m_old = std::exchange(m_items, std::move(larger));
    m_moving = m_first;
    m_movingEnd = m_next;
}

void LiveCueLane::Ring::moveOn(std::uint64_t count)
{
    for (; count && m_moving < m_movingEnd; --count, ++m_moving)
        m_items[std::size_t(m_moving) & (m_items.size() - 1)] =
            std::move(m_old[std::size_t(m_moving) & (m_old.size() - 1)]);
}

void LiveCueLane::Ring::popFront()
{
    slot(m_first) = Remembered{};
    ++m_first;
    // A cue forgotten before it moved needs no move.
    if (m_moving < m_first)
        m_moving = std::min(m_first, m_movingEnd);
}

void LiveCueLane::Ring::clear()
{
    while (!empty())
        popFront();
    m_first = m_next = 0;
    m_moving = m_movingEnd = 0;
}

std::size_t LiveCueLane::Ring::roomWanted() const
{
    const std::size_t size = m_items.size() * 2;
    return (m_next - m_first) * 4 >= m_items.size() * 3 && m_ready.size() != size ? size : 0;
}

std::vector<LiveCueLane::Remembered> LiveCueLane::Ring::giveRoom(std::vector<Remembered> room)
{
    if (room.size() != m_items.size() * 2 || m_ready.size() == room.size())
        return room;
    return std::exchange(m_ready, std::move(room));
}

std::vector<LiveCueLane::Remembered> LiveCueLane::Ring::takeLeftRoom()
{
    return m_moving == m_movingEnd ? std::exchange(m_old, {}) : std::vector<Remembered>();
}

std::uint64_t LiveCueLane::Table::hashOf(const CueRepeatKey& key)
{
    const std::uint64_t hash = CueRepeatKey::Hash{}(key);
    return hash ? hash : 1;
}

namespace {

// A key moved out of a left room: the slot stays taken there, so the keys
// probed past it are still found.
constexpr std::uint64_t kMoved = ~std::uint64_t(0);

}  // namespace

std::size_t LiveCueLane::Table::place(const CueRepeatKey& key, std::uint64_t hash, const Ring& ring)
{
    if (m_slots.empty())
        return 0;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = std::size_t(hash) & mask;
    for (;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (!slot.hash)
            break;
        if (slot.hash == hash && ring.at(slot.number).key == key)
            return i;
    }
    if (!moving())
        return i;
    // Not moved yet: it moves now, to where it would have gone.
    const std::size_t oldMask = m_old.size() - 1;
    for (std::size_t j = std::size_t(hash) & oldMask; m_old[j].hash; j = (j + 1) & oldMask) {
        Slot& old = m_old[j];
        if (old.hash == hash && old.number != kMoved && ring.at(old.number).key == key) {
            m_slots[i] = old;
            old.number = kMoved;
            break;
        }
    }
    return i;
}

std::size_t LiveCueLane::Table::freeSlot(std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = std::size_t(hash) & mask;
    while (m_slots[i].hash)
        i = (i + 1) & mask;
    return i;
}

void LiveCueLane::Table::set(const CueRepeatKey& key, std::uint64_t hash, double time, std::uint64_t number,
                             const Ring& ring, std::optional<std::size_t> place)
{
    // At most half full, so every probe ends soon at an empty slot.
    if (willGrow()) {
        grow();
        place.reset();
    }
    Slot& slot = m_slots[place ? *place : this->place(key, hash, ring)];
    if (!slot.hash) {
        slot.hash = hash;
        ++m_used;
    }
    slot.time = time;
    slot.number = number;
    // Four slots looked at for each key kept: the move ends before the
    // keys come near half the larger room.
    moveOn(4);
}

void LiveCueLane::Table::eraseIfAt(const CueRepeatKey& key, std::uint64_t hash, std::uint64_t number,
                                   const Ring& ring)
{
    if (m_used == 0)
        return;
    // A key still in the left room moves over first.
    std::size_t hole = place(key, hash, ring);
    if (!m_slots[hole].hash || m_slots[hole].number != number)
        return;
    m_slots[hole] = {};
    --m_used;
    // The slots after the hole that probed past it move back into it, so
    // every key stays reachable from its home slot without a gap.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t next = (hole + 1) & mask; m_slots[next].hash; next = (next + 1) & mask) {
        const std::size_t home = std::size_t(m_slots[next].hash) & mask;
        const bool between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (between)
            continue;
        m_slots[hole] = m_slots[next];
        m_slots[next] = {};
        hole = next;
    }
}

void LiveCueLane::Table::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_used = 0;
    m_moveAt = m_old.size();
}

void LiveCueLane::Table::grow()
{
    // Twice the room, the one made ahead if it is there; a move still
    // going on ends first (it cannot be, as the ring's).
    moveOn(m_old.size());
    const std::size_t size = std::max<std::size_t>(64, m_slots.size() * 2);
    std::vector<Slot> larger = m_ready.size() == size ? std::exchange(m_ready, {}) : std::vector<Slot>(size);
    m_old = std::exchange(m_slots, std::move(larger));
    m_moveAt = 0;
    m_seenSlots.store(m_slots.data(), std::memory_order_relaxed);
    m_seenMask.store(m_slots.size() - 1, std::memory_order_relaxed);
}

void LiveCueLane::Table::moveOn(std::size_t count)
{
    // Each key is in one room only: its slot goes to the first free one
    // from its home here, by its hash alone.
    for (; count && moving(); --count, ++m_moveAt) {
        Slot& old = m_old[m_moveAt];
        if (!old.hash || old.number == kMoved)
            continue;
        m_slots[freeSlot(old.hash)] = old;
        old.number = kMoved;
    }
}

std::size_t LiveCueLane::Table::roomWanted() const
{
    const std::size_t size = m_slots.size() * 2;
    return !m_slots.empty() && m_used * 8 >= m_slots.size() * 3 && m_ready.size() != size ? size : 0;
}

std::vector<LiveCueLane::Table::Slot> LiveCueLane::Table::giveRoom(std::vector<Slot> room)
{
    if (room.size() != m_slots.size() * 2 || m_ready.size() == room.size())
        return room;
    return std::exchange(m_ready, std::move(room));
}

std::vector<LiveCueLane::Table::Slot> LiveCueLane::Table::takeLeftRoom()
{
    if (moving())
        return {};
    m_moveAt = 0;
    return std::exchange(m_old, {});
}

void LiveCueLane::keepRoomAhead(std::size_t ringRoom, std::size_t tableRoom)
{
    // Made here, their memory touched here; handed over ready. What comes
    // back (no longer wanted) is let go of after the lock.
    std::vector<Remembered> ring(ringRoom);
    std::vector<Table::Slot> table(tableRoom);
    const std::lock_guard hold(m_lock);
    if (ringRoom)
        ring = m_remembered.giveRoom(std::move(ring));
    if (tableRoom)
        table = m_latest.giveRoom(std::move(table));
}

void LiveCueLane::noteRecorded(const CueEvent& cue)
{
    const std::lock_guard hold(m_lock);
    remember(CueRepeatKey::of(cue), cue.videoTimestamp);
}

void LiveCueLane::restartRepeats(const QList<CueEvent>& live)
{
    const std::lock_guard hold(m_lock);
    forgetTakenInLocked();
    m_latest.clear();
    m_remembered.clear();
    m_newest = 0;
    for (const CueEvent& cue : live)
        remember(CueRepeatKey::of(cue), cue.videoTimestamp);
    for (const NotTakenIn& cue : m_notTakenIn)
        remember(cue.key, cue.time);
}

void LiveCueLane::forgetTakenInLocked()
{
    for (const QUuid& id : m_takenIn) {
        const auto it = std::find_if(m_notTakenIn.begin(), m_notTakenIn.end(),
                                     [&](const NotTakenIn& cue) { return cue.id == id; });
        if (it != m_notTakenIn.end())
            m_notTakenIn.erase(it);
    }
    m_takenIn.clear();
}

void LiveCueLane::takenIn(const Stamped& stamped)
{
    if (stamped.kind != Stamped::Kind::recorded || !stamped.event)
        return;
    // Noted here, and told the lane under its lock once per kTakenInBatch
    // cues (or as the repeats restart): the cue input's reader takes that
    // lock for every cue, and the main thread takes a whole display
    // frame's cues in at a time.
    if (m_takenIn.capacity() < kTakenInBatch)
        m_takenIn.reserve(kTakenInBatch);
    m_takenIn.push_back(stamped.event->id);
    if (m_takenIn.size() < kTakenInBatch)
        return;
    // The rooms the repeat check grew out of, let go of after the lock.
    std::vector<Remembered> leftRing;
    std::vector<Table::Slot> leftTable;
    std::size_t ringRoom = 0, tableRoom = 0;
    {
        const std::lock_guard hold(m_lock);
        forgetTakenInLocked();
        ringRoom = m_remembered.roomWanted();
        tableRoom = m_latest.roomWanted();
        leftRing = m_remembered.takeLeftRoom();
        leftTable = m_latest.takeLeftRoom();
    }
    if (!ringRoom && !tableRoom && leftRing.empty() && leftTable.empty())
        return;
    const std::weak_ptr<LiveCueLane> weak = weak_from_this();
    if (weak.expired()) {
        if (ringRoom || tableRoom)
            keepRoomAhead(ringRoom, tableRoom);
        return;
    }
    if ((ringRoom || tableRoom) && m_makingRoom.exchange(true)) {
        // Being made already: asked again with a later cue.
        ringRoom = tableRoom = 0;
        if (leftRing.empty() && leftTable.empty())
            return;
    }
    const bool makes = ringRoom || tableRoom;
    QThreadPool::globalInstance()->start([weak, ringRoom, tableRoom, makes, leftRing = std::move(leftRing),
                                          leftTable = std::move(leftTable)]() mutable {
        leftRing = {};
        leftTable = {};
        if (!makes)
            return;
        if (const std::shared_ptr<LiveCueLane> lane = weak.lock()) {
            lane->keepRoomAhead(ringRoom, tableRoom);
            lane->m_makingRoom.store(false);
        }
    });
}

void LiveCueLane::setRecordedObserver(std::function<void(const CueEvent&)> observer)
{
    const std::lock_guard hold(m_lock);
    m_observer = std::move(observer);
}

}  // namespace corvallet
