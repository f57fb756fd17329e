#include "cues/CueJournal.h"

#include "foundation/ErrnoText.h"
#include "foundation/Json.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "model/SidecarJson.h"
#include "model/TakeCompanionFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <mutex>
#include <type_traits>

namespace corvallet {

namespace {

const QString kJournalDomain = QStringLiteral("cue-journal");
const QString kCuesList = QStringLiteral("cues");

Error journalError(const QString& path, const QString& what)
{
    return makeError(kJournalDomain, 1, QStringLiteral("the cue journal %1 %2").arg(path, what));
}

QByteArray jsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The take's record without its lists: what each entry's record is written
// against (its stand-in dates).
SidecarData withoutLists(SidecarData take)
{
    take.cues.clear();
    take.notes.reset();
    take.showEvents.reset();
    return take;
}

// One line of the journal: a whole record, or the record behind torn ones
// (a journal written before a record's line was ended after a torn write
// holds them on one line). Each record starts with one of a few keys
// (compact JSON sorts them) that nothing inside a record begins an object
// with, so the record behind is the last such start whose object runs to
// the line's end; a few starts are tried from the end, so a damaged line
// costs a few reads of it. `whole` tells whether the line was the record
// alone.
std::optional<QJsonObject> journalLine(const QByteArray& line, bool& whole)
{
    whole = false;
    if (Expected<QJsonObject> object = parseJsonObject(line)) {
        whole = true;
        return std::move(object).value();
    }
    static const QByteArray starts[] = {QByteArrayLiteral("{\"cues\":"), QByteArrayLiteral("{\"notes\":"),
                                        QByteArrayLiteral("{\"seq\":"), QByteArrayLiteral("{\"covered\":")};
    qsizetype before = line.size();
    for (int tries = 0; tries < 4; ++tries) {
        qsizetype at = -1;
        for (const QByteArray& start : starts)
            if (before > 1)
                at = std::max(at, line.lastIndexOf(start, before - 1));
        if (at <= 0)
            return std::nullopt;
        if (Expected<QJsonObject> behind = parseJsonObject(line.mid(at));
            behind && (behind->contains(QStringLiteral("seq")) || behind->contains(QStringLiteral("covered"))))
            return std::move(behind).value();
        before = at;
    }
    return std::nullopt;
}

}  // namespace

struct CueJournal::QueueState {
    int fd = -1;
    QString path;
    std::optional<Error> openFailure;
    SidecarData shell;
    // The journal's first line, and whether the file holds it whole: until
    // it does, it is written again before each record, and a record is
    // never called written while the line before it all is not.
    QByteArray header;
    bool headerWritten = false;
    // The last write left a line cut short in the file (a full disk, a
    // failed write): the next record starts a line of its own.
    bool torn = false;

    ~QueueState() { closeFile(); }

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Writes the header line unless the file holds it whole already.
    Expected<void> writeHeader()
    {
        if (fd < 0)
            return openFailure ? *openFailure : journalError(path, QStringLiteral("is not open"));
        if (headerWritten)
            return {};
        const QByteArray line = torn ? '\n' + header : header;
        if (writeOut(line) < line.size())
            return journalError(path, QStringLiteral("could not be written (its first line): ") + errnoText(lastError));
        headerWritten = true;
        return {};
    }

    Expected<void> write(const QByteArray& record)
    {
        if (Expected<void> first = writeHeader(); !first)
            return first;
        const QByteArray line = torn ? '\n' + record : record;
        const qsizetype done = writeOut(line);
        if (done < line.size())
            return journalError(path, QStringLiteral("could not be written: ") + errnoText(lastError));
        return {};
    }

    // Writes `lines` (whole records, one after another) in as few write(2)
    // calls as the kernel takes; `ends` gives where each record ends in it
    // and which of `outcomes` is its. Should the file stop taking them, the
    // records it took whole stay taken, the one it stopped in fails, and
    // each after it is tried on its own, as if it had come alone.
    struct Placed {
        size_t outcome = 0;
        qsizetype end = 0;
    };
    void write(const QByteArray& lines, const std::vector<Placed>& ends, std::vector<Expected<void>>& outcomes)
    {
        // Without the header whole before them the records would be lost
        // with it: each fails while it cannot be written.
        if (const Expected<void> first = writeHeader(); !first) {
            for (const Placed& each : ends)
                outcomes[each.outcome] = first;
            return;
        }
        size_t next = 0;
        qsizetype start = 0;
        if (fd >= 0) {
            const QByteArray buffer = torn ? '\n' + lines : lines;
            const qsizetype lead = buffer.size() - lines.size();
            const qsizetype done = writeOut(buffer);
            if (done == buffer.size())
                return;
            while (next < ends.size() && lead + ends[next].end <= done)
                start = ends[next++].end;
            outcomes[ends[next].outcome] =
                journalError(path, QStringLiteral("could not be written: ") + errnoText(lastError));
            start = ends[next++].end;
        }
        for (; next < ends.size(); start = ends[next++].end)
            outcomes[ends[next].outcome] = write(lines.mid(start, ends[next].end - start));
    }

    // Writes what it can of `bytes`: how much the file took.
    qsizetype writeOut(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                lastError = n < 0 ? errno : ENOSPC;
                // Whatever of it reached the file (a failed write may have
                // left part of it too) is ended before the next record.
                torn = true;
                return done;
            }
            done += n;
        }
        torn = false;
        return done;
    }
    int lastError = 0;

    // Records asked for and not yet taken by the queue, and answers not yet
    // taken by the main thread: each side takes all that wait in one turn.
    struct Asked {
        quint64 seq = 0;
        QString list;
        std::function<void(SidecarData&)> place;
        Written written;
        // A cue appended ahead: the record itself, and what hears its write.
        std::shared_ptr<const CueEvent> cue;
        std::shared_ptr<WriteListener> listener;
    };
    struct Answer {
        Written written;
        std::shared_ptr<WriteListener> listener;
        Expected<void> outcome;
    };
    PriorityInheritingMutex lock;
    std::vector<Asked> asked;
    // The list the queue last emptied, its room kept for the next asks.
    std::vector<Asked> spareAsked;
    // Both lists hold a burst of this many from the start, so a cue input's
    // real-time thread grows neither for one.
    static constexpr std::size_t kAskedRoom = 64;
    QueueState()
    {
        asked.reserve(kAskedRoom);
        spareAsked.reserve(kAskedRoom);
    }
    std::vector<Answer> answers;
    // While records come faster than one per half kLinger (a turn found
    // more than one, or came that soon after the last), the queue looks
    // again kLinger after each turn that wrote: records asked for meanwhile
    // wait for that look instead of waking the queue each (a burst of cues
    // costs its thread one wake per kLinger, and each record waits at most a
    // write and kLinger). Records further apart each wake the queue
    // themselves: a look timed kLinger after one of them would only fall
    // beside the next one's arrival, a timer going off on the processor
    // that the cue input's reader is being woken on.
    bool lingering = false;
    // When the queue's last turn that wrote began (its own clock).
    std::optional<std::chrono::nanoseconds> lastTurnAt;
};

CueJournal::CueJournal(Scheduler& scheduler) : m_scheduler(scheduler) {}

CueJournal::~CueJournal()
{
    m_stallCheck.cancel();
    // Drains: every write asked for lands before the queues' threads end,
    // the earlier takes' first.
    m_retired.clear();
    m_lane.reset();
}

QString CueJournal::pathFor(const QString& recoveryFile)
{
    return TakeCompanionFiles::journalBesideRecoveryFile(recoveryFile);
}

void CueJournal::retireLane()
{
    std::optional<Lane> retiring;
    {
        const std::lock_guard hold(m_lock);
        retiring.swap(m_lane);
    }
    if (!retiring)
        return;
    Lane lane = std::move(*retiring);
    const quint64 generation = lane.generation;
    // The close may wait as long as the folder hangs; only this take's
    // queue waits with it. Once it is done the queue is let go here.
    lane.queue->async([this, state = lane.state, generation] {
        // What waits for the queue's next look is written before the close.
        writeAsked(state, generation);
        state->closeFile();
        // Answers held back for the bound (setAnswersWithin) go now: the
        // queue drops its timers as it ends.
        deliverAnswers(state, generation);
        runOnMain(&m_context, [this, generation] {
            std::erase_if(m_retired, [&](const Lane& retired) { return retired.generation == generation; });
        });
    });
    m_retired.push_back(std::move(lane));
}

bool CueJournal::isOpen() const
{
    const std::lock_guard hold(m_lock);
    return m_open;
}

quint64 CueJournal::generation() const
{
    const std::lock_guard hold(m_lock);
    return m_generation;
}

quint64 CueJournal::lastEntry() const
{
    const std::lock_guard hold(m_lock);
    return m_lastEntry;
}

quint64 CueJournal::heldThrough() const
{
    const std::lock_guard hold(m_lock);
    return m_ahead.empty() ? m_lastEntry : m_ahead.front() - 1;
}

void CueJournal::open(const QString& path, const SidecarData& take)
{
    retireLane();
    m_path = path;
    // A new take's journal: what the last one met is its own.
    m_stallCheck.cancel();
    setHealth(Health{});
    QJsonObject header{{QStringLiteral("journal"), 1}, {QStringLiteral("take"), take.toJson()}};
    const std::lock_guard hold(m_lock);
    ++m_generation;
    m_open = true;
    m_lastEntry = 0;
    m_waiting.clear();
    m_ahead.clear();
    m_lane = Lane{m_generation, std::make_shared<QueueState>(),
                  std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.cue-journal")), nullptr};
    m_lane->wake = m_lane->queue->makeWake(
        [this, state = m_lane->state, generation = m_generation] { writeAsked(state, generation); });
    m_lane->queue->async([state = m_lane->state, path, shell = withoutLists(take), header = std::move(header)] {
        state->path = path;
        state->shell = shell;
        const QByteArray name = QFile::encodeName(path);
        state->fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (state->fd < 0) {
            state->openFailure = journalError(path, QStringLiteral("could not be opened: ") + errnoText(errno));
            return;
        }
        state->header = jsonLine(header);
        // Should this fail, the next record's write tries it again first.
        (void)state->writeHeader();
    });
}

void CueJournal::close()
{
    {
        const std::lock_guard hold(m_lock);
        if (!m_open)
            return;
        m_open = false;
        m_ahead.clear();
    }
    retireLane();
}

std::optional<CueJournal::Ticket> CueJournal::append(Record record)
{
    const bool ahead = record.ahead;
    const auto asked = m_scheduler.clock().now();
    bool tellMain = false;
    Ticket ticket;
    {
        // The entry's number, its place among the writes waiting and its
        // place in the queue's list are taken together, so the entries of
        // every thread reach the file in the order of their numbers.
        const std::lock_guard hold(m_lock);
        if (!m_open || !m_lane)
            return std::nullopt;
        ticket = {m_generation, ++m_lastEntry};
        if (ahead)
            m_ahead.push_back(ticket.entry);
        m_waiting.push_back(asked);
        tellMain = m_waiting.size() == 1 || m_stalled;
        const std::shared_ptr<QueueState>& state = m_lane->state;
        bool first = false;
        {
            const std::lock_guard holdAsked(state->lock);
            first = state->asked.empty() && !state->lingering;
            state->asked.push_back({ticket.entry, record.list, std::move(record.place), std::move(record.written),
                                    std::move(record.cue), std::move(record.listener)});
        }
        // One turn of the queue writes every record asked for before it, in
        // one write where it can; the main thread takes their answers in one
        // call.
        if (first && record.wakeLater)
            m_lane->wakeOwed = true;
        else if (first || (m_lane->wakeOwed && !record.wakeLater)) {
            m_lane->wakeOwed = false;
            m_lane->wake->ring();
        }
    }
    // A cue handed over ahead is watched from its taking in on the main
    // thread (takenIn), so the input's thread wakes nothing else.
    if (tellMain && !ahead)
        noteWaiting();
    return ticket;
}

void CueJournal::noteWaiting()
{
    int waiting = 0;
    {
        const std::lock_guard hold(m_lock);
        waiting = int(m_waiting.size());
    }
    noteWaiting(waiting);
}

void CueJournal::noteWaiting(int waiting)
{
    if (waiting == 0)
        return;
    if (!m_stallCheck.isPending() && !m_health.stalled)
        armStallCheck();
    if (m_health.stalled && m_health.waiting != waiting) {
        Health more = m_health;
        more.waiting = waiting;
        setHealth(more);
    }
}

void CueJournal::takenIn(const Ticket& ticket)
{
    // One hold of the lock for all of it: a cue input's reader takes it for
    // every cue it hands over.
    int waiting = 0;
    {
        const std::lock_guard hold(m_lock);
        if (ticket.generation != m_generation)
            return;
        if (const auto it = std::lower_bound(m_ahead.begin(), m_ahead.end(), ticket.entry);
            it != m_ahead.end() && *it == ticket.entry)
            m_ahead.erase(it);
        // Its reader's wake after the batch never came (its input stopped
        // meanwhile): the queue is woken here.
        if (m_lane && std::exchange(m_lane->wakeOwed, false))
            m_lane->wake->ring();
        waiting = int(m_waiting.size());
    }
    // The stall check counts from when the cue was handed over.
    noteWaiting(waiting);
}

void CueJournal::writeAsked(const std::shared_ptr<QueueState>& state, quint64 generation)
{
    SerialQueue* queue = SerialQueue::current();
    const std::optional<std::chrono::nanoseconds> now =
        queue ? std::optional(queue->clock().now()) : std::nullopt;
    std::vector<QueueState::Asked> batch;
    bool linger = false;
    {
        const std::lock_guard hold(state->lock);
        // Decided under the lock with the batch taken: an ask that finds the
        // queue not lingering wakes it, so none waits for a look not made.
        linger = !state->asked.empty() && now
                 && (state->asked.size() > 1 || (state->lastTurnAt && *now - *state->lastTurnAt < kLinger / 2));
        state->lingering = linger;
        if (state->asked.empty())
            return;
        state->lastTurnAt = now;
        batch.swap(state->asked);
        // The asks that come meanwhile fill the room of the last batch.
        state->asked.swap(state->spareAsked);
    }
    // Looks again a little later (see lingering); the queue's own thread
    // keeps the time, whatever the input threads do.
    if (linger)
        (void)queue->asyncAfter(kLinger, [this, state, generation] { writeAsked(state, generation); });
    std::vector<Expected<void>> outcomes(batch.size());
    QByteArray lines;
    std::vector<QueueState::Placed> ends;
    ends.reserve(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        QueueState::Asked& each = batch[i];
        // The record as the take's record writes it, against its stand-in dates.
        if (each.cue)
            state->shell.cues = {*each.cue};
        else
            each.place(state->shell);
        QJsonObject object{{each.list, state->shell.listJson(each.list)}};
        state->shell = withoutLists(std::move(state->shell));
        outcomes[i] = checkFiniteNumbers(object);
        if (!outcomes[i])
            continue;
        object.insert(QStringLiteral("seq"), qint64(each.seq));
        lines += jsonLine(object);
        ends.push_back({i, lines.size()});
    }
    if (!ends.empty())
        state->write(lines, ends, outcomes);
    // Made outside the lock a cue input's real-time thread takes (the heap
    // may keep this thread waiting), handed over whole under it.
    std::vector<QueueState::Answer> made;
    made.reserve(batch.size());
    for (size_t i = 0; i < batch.size(); ++i)
        made.push_back({std::move(batch[i].written), std::move(batch[i].listener), std::move(outcomes[i])});
    bool first = false;
    {
        const std::lock_guard hold(state->lock);
        first = state->answers.empty();
        if (first)
            state->answers.swap(made);
        else
            std::move(made.begin(), made.end(), std::back_inserter(state->answers));
    }
    // Emptied here (what the asks held goes on this thread), its room kept
    // for the asks after the next batch.
    batch.clear();
    {
        const std::lock_guard hold(state->lock);
        if (state->spareAsked.capacity() < batch.capacity())
            state->spareAsked.swap(batch);
    }
    if (!first)
        return;
    // The answers of the writes done within the bound go with these: the
    // queue's own timer keeps it, so the main thread hears of them once.
    const std::chrono::nanoseconds within(m_answersWithin.load());
    if (within > std::chrono::nanoseconds(0) && queue)
        (void)queue->asyncAfter(within, [this, state, generation] { deliverAnswers(state, generation); });
    else
        deliverAnswers(state, generation);
}

void CueJournal::deliverAnswers(const std::shared_ptr<QueueState>& state, quint64 generation)
{
    runOnMain(&m_context, [this, state, generation] {
        std::vector<QueueState::Answer> answers;
        {
            const std::lock_guard hold(state->lock);
            answers.swap(state->answers);
        }
        for (const QueueState::Answer& answer : answers) {
            answered(generation, answer.outcome);
            if (answer.written)
                answer.written(answer.outcome);
            if (answer.listener)
                answer.listener->written(answer.outcome);
        }
    });
}

void CueJournal::answered(quint64 generation, const Expected<void>& outcome)
{
    int waiting = 0;
    {
        // A closed take's late answer: its caller hears it, the open
        // journal's health is not its.
        const std::lock_guard hold(m_lock);
        if (generation != m_generation)
            return;
        if (!m_waiting.empty())
            m_waiting.pop_front();
        waiting = int(m_waiting.size());
    }
    Health now = m_health;
    if (!outcome) {
        ++now.failed;
        now.lastFailure = outcome.error().message;
    }
    if (waiting == 0) {
        m_stallCheck.cancel();
        now.stalled = false;
        now.waiting = 0;
        now.stalledSeconds = 0;
    } else if (now.stalled) {
        now.waiting = waiting;
    }
    setHealth(now);
}

void CueJournal::setHealth(const Health& health)
{
    if (m_health == health)
        return;
    m_health = health;
    {
        const std::lock_guard hold(m_lock);
        m_stalled = health.stalled;
    }
    if (m_healthChanged)
        m_healthChanged(m_health);
}

void CueJournal::armStallCheck()
{
    m_stallCheck.cancel();
    std::optional<std::chrono::nanoseconds> oldest;
    {
        const std::lock_guard hold(m_lock);
        if (!m_waiting.empty())
            oldest = m_waiting.front();
    }
    if (!oldest)
        return;
    m_stallCheck = m_scheduler.scheduleAt(*oldest + kStallLimit, [this] {
        std::optional<std::chrono::nanoseconds> oldest;
        int waiting = 0;
        {
            const std::lock_guard hold(m_lock);
            if (!m_waiting.empty())
                oldest = m_waiting.front();
            waiting = int(m_waiting.size());
        }
        if (!oldest)
            return;
        const std::chrono::nanoseconds age = m_scheduler.clock().now() - *oldest;
        if (age < kStallLimit) {
            armStallCheck();  // the oldest of then was answered: watch the next one
            return;
        }
        if (m_health.stalled)
            return;
        Health stalled = m_health;
        stalled.stalled = true;
        stalled.waiting = waiting;
        stalled.stalledSeconds = std::chrono::duration<double>(age).count();
        setHealth(stalled);
    });
}

void CueJournal::appendCue(const CueEvent& cue, Written written)
{
    (void)append({kCuesList, [cue](SidecarData& shell) { shell.cues = {cue}; }, std::move(written)});
}

std::optional<CueJournal::Ticket> CueJournal::appendCueAhead(std::shared_ptr<const CueEvent> cue, Written written)
{
    return append({kCuesList, {}, std::move(written), std::move(cue), nullptr, true});
}

std::optional<CueJournal::Ticket> CueJournal::appendCueAhead(std::shared_ptr<const CueEvent> cue,
                                                             std::shared_ptr<WriteListener> listener, bool wakeLater)
{
    return append({kCuesList, {}, {}, std::move(cue), std::move(listener), true, wakeLater});
}

void CueJournal::wakeIfOwed()
{
    const std::lock_guard hold(m_lock);
    if (m_lane && std::exchange(m_lane->wakeOwed, false))
        m_lane->wake->ring();
}

void CueJournal::appendNote(const NoteEvent& note, Written written)
{
    static const QString notes = QStringLiteral("notes");
    (void)append({notes, [note](SidecarData& shell) { shell.notes = QList<NoteEvent>{note}; }, std::move(written)});
}

void CueJournal::appendShowEvent(const ShowEvent& event, Written written)
{
    static const QString showEvents = QStringLiteral("showEvents");
    (void)append({showEvents, [event](SidecarData& shell) { shell.showEvents = QList<ShowEvent>{event}; },
                  std::move(written)});
}

void CueJournal::markCovered(quint64 generation, quint64 entry)
{
    const std::lock_guard hold(m_lock);
    if (!m_open || generation != m_generation || entry == 0 || !m_lane)
        return;
    m_lane->queue->async([state = m_lane->state, entry] {
        (void)state->write(jsonLine(QJsonObject{{QStringLiteral("covered"), qint64(entry)}}));
    });
}

// ---- Replay --------------------------------------------------------------------------

CueJournal::Replay CueJournal::replay(std::optional<SidecarData> recovered, const QString& path,
                                      const QString& takeName)
{
    Replay replay{std::move(recovered), 0, true, QString()};
    // A journal the drive cannot tell of is no missing journal: the take
    // is read again once it can.
    if (const FileLook look = lookAtFile(path); look.absent()) {
        return replay;
    } else if (look.unknown()) {
        replay.fullyRead = false;
        replay.unreadable = look.error;
        return replay;
    }
    QByteArray readBeforeError;
    const Expected<QByteArray> read = readRegularFile(path, RegularFileKind::sidecar, readBeforeError);
    if (!read) {
        replay.fullyRead = false;
        // Damage that no later read mends (a file too large, one that is no
        // regular file) is kept for a look by hand; any other failure is
        // the drive's or the share's, and what came before it is read.
        if (!isRegularFileError(read.error(), RegularFileError::tooLarge)
            && !isRegularFileError(read.error(), RegularFileError::notRegular))
            replay.unreadable = read.error().message;
    }
    const QByteArray& bytes = read ? *read : readBeforeError;
    if (bytes.isEmpty())
        return replay;  // killed before its first line landed, or nothing came before the error
    const QList<QByteArray> lines = bytes.split('\n');

    struct Entry {
        qint64 seq = 0;
        QJsonObject object;
    };
    QList<Entry> entries;
    qint64 covered = 0;
    // The take's record the journal began with: its first line, or, where
    // a short write cut that line, the one written again after it. Every
    // record is read whatever became of it.
    std::optional<QJsonObject> take;
    for (const QByteArray& text : lines) {
        if (text.isEmpty())
            continue;  // the end of the last line, or a line ended after a torn one
        if (!take) {
            if (const Expected<QJsonObject> header = parseJsonObject(text);
                header && header->value(QStringLiteral("journal")).toInt() == 1
                && header->value(QStringLiteral("take")).isObject()) {
                take = header->value(QStringLiteral("take")).toObject();
                continue;
            }
        }
        bool whole = false;
        const std::optional<QJsonObject> line = journalLine(text, whole);
        // A torn line (a kill, a full disk) or damage, before a record or not.
        if (!whole)
            replay.fullyRead = false;
        if (!line)
            continue;
        const JsonReader reader(*line);
        if (line->contains(QStringLiteral("covered"))) {
            // A mark past what any journal counts is damage, not a mark.
            if (const std::optional<qint64> through = reader.optionalInt64(u"covered"); through && *through > 0)
                covered = std::max(covered, *through);
        } else if (line->contains(QStringLiteral("seq"))) {
            // A record whose place is unreadable is never taken as covered:
            // what the recovery file holds already is not added twice.
            const std::optional<qint64> seq = reader.optionalInt64(u"seq");
            entries.append({seq && *seq > 0 ? *seq : std::numeric_limits<qint64>::max(), *line});
        }
    }
    if (!take)
        replay.fullyRead = false;

    // With a recovery file, only what came after the last write of it that
    // landed; without one, everything since the take's start.
    const bool fromRecovery = replay.record.has_value();
    const QString keys[3] = {QStringLiteral("cues"), QStringLiteral("notes"), QStringLiteral("showEvents")};
    // The records gathered into `shell`, the take's lists first when there
    // is no recovery file.
    const auto gather = [&](QJsonObject shell, bool withTakeLists) {
        QJsonArray lists[3];
        for (int k = 0; k < 3; ++k)
            lists[k] = withTakeLists ? shell.value(keys[k]).toArray() : QJsonArray();
        for (const Entry& entry : entries) {
            if (fromRecovery && entry.seq <= covered)
                continue;
            for (int k = 0; k < 3; ++k)
                for (const QJsonValue record : entry.object.value(keys[k]).toArray())
                    lists[k].append(record);
        }
        for (int k = 0; k < 3; ++k)
            shell.insert(keys[k], lists[k]);
        return SidecarData::decode(jsonLine(shell), takeName);
    };
    Expected<SidecarData> decoded = take ? gather(*take, !fromRecovery) : Expected<SidecarData>(Error{});
    if (!decoded) {
        replay.fullyRead = false;
        if (entries.isEmpty())
            return replay;
        // No take's record to hold them (its line was cut, or it cannot be
        // read): the records go into a stand-in whose start their own wall
        // clocks give.
        SidecarData standIn;
        standIn.recordingDateUnknown = true;
        decoded = gather(standIn.toJson(), false);
        if (!decoded)
            return replay;
        if (!fromRecovery) {
            // In whole seconds, as the record writes it.
            decoded->recordingDate = QDateTime();
            decoded->recordingDate =
                QDateTime::fromSecsSinceEpoch(decoded->standInWallClock(0).toSecsSinceEpoch(), QTimeZone::utc());
        }
    }
    if (!fromRecovery) {
        replay.added = int(decoded->cues.size() + decoded->notes.value_or(QList<NoteEvent>{}).size()
                           + decoded->showEvents.value_or(QList<ShowEvent>{}).size());
        replay.record = std::move(decoded).value();
        return replay;
    }

    // Added where the recovery file does not hold them yet (a write that
    // landed before its mark did).
    SidecarData& record = *replay.record;
    QSet<QUuid> held;
    for (const CueEvent& cue : record.cues)
        held.insert(cue.id);
    for (const CueEvent& cue : decoded->cues)
        if (!held.contains(cue.id)) {
            record.cues.append(cue);
            ++replay.added;
        }
    const auto addMissing = [&](auto& into, const auto& from) {
        if (!from || from->isEmpty())
            return;
        auto list = into.value_or(std::remove_cvref_t<decltype(*from)>{});
        QSet<QUuid> there;
        for (const auto& item : list)
            there.insert(item.id);
        for (const auto& item : *from)
            if (!there.contains(item.id)) {
                list.append(item);
                ++replay.added;
            }
        into = list;
    };
    addMissing(record.notes, decoded->notes);
    addMissing(record.showEvents, decoded->showEvents);
    return replay;
}

}  // namespace corvallet
