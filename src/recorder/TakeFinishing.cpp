#include "recorder/TakeFinishing.h"
#include "recorder/WriterMoveBound.h"

#include "foundation/HeapPolicy.h"
#include "foundation/LeftBehindWork.h"
#include "log/AppLog.h"

#include <QDir>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>
#include <thread>

namespace corvallet {

namespace {

struct FinishingMovie {
    std::uint64_t id = 0;
    QString path;
    // Alive while set: whoever lets it go clears this first, under the
    // budget's lock (residual then counts what it held).
    MovieWriter* writer = nullptr;
    std::size_t residual = 0;
    // What its take keeps for it besides (Admission::keeps).
    std::size_t keeps = 0;
    // Once its finish or release outlasted its bound.
    std::optional<std::chrono::steady_clock::time_point> unfinishedSince;
    // Given up whole (MovieWriter::giveUp): it keeps only what its file is
    // being handed, once its finishing thread freed the rest.
    bool givenUp = false;
    // When it was given up, and how much processor time the thread that
    // frees what it holds (its finish, `freeingClock`) had used then or, if
    // that thread came later, when it came: what the writer still holds
    // besides counts as leaving while that thread has had less than
    // kLeavingProcessorTime since, for at most TakeFinishing::kBound.
    std::chrono::steady_clock::time_point givenUpAt;
    std::optional<clockid_t> freeingClock;
    std::optional<std::chrono::nanoseconds> givenUpProcessorTime;
    // Takes back what its take keeps for it (Admission::setReclaim).
    std::function<TakeFinishing::Admission::Reclaimed(std::size_t)> reclaim;
};

// The finishing movies, oldest first.
struct FinishingMovies {
    std::mutex lock;
    std::uint64_t next = 1;
    std::size_t budget = TakeFinishing::kHeldBudgetBytes;
    std::vector<FinishingMovie> movies;
    // What the budget took back of the takes' kept pictures and has not let
    // go yet (a thread of its own frees it): counted in what the process
    // holds, and waited for by an admission with room, as a writer given up
    // is, never taken from another take again.
    std::size_t leaving = 0;
    std::shared_ptr<const TakeFinishing::AdmittedWatch> admitted;
    // Told each time a writer frees memory it held (its encoders, or its
    // finishing thread letting it go): an admission waiting for the room
    // given up for it wakes. Taken under no other lock.
    std::mutex freedLock;
    std::condition_variable freed;
    std::uint64_t freedCount = 0;
};

FinishingMovies& finishingMovies();

void memoryFreed()
{
    FinishingMovies& movies = finishingMovies();
    {
        std::lock_guard guard(movies.freedLock);
        ++movies.freedCount;
    }
    movies.freed.notify_all();
}

std::uint64_t freedSoFar(FinishingMovies& movies)
{
    std::lock_guard guard(movies.freedLock);
    return movies.freedCount;
}


struct HeldDrop {
    QString path;
    MovieWriter::Held dropped;
    // A writer given up: what its file holds.
    MovieWriter::WrittenExtent kept;
};

MovieWriter::Held heldOf(const FinishingMovie& movie)
{
    if (movie.writer)
        return movie.writer->held();
    MovieWriter::Held held;
    held.bytes = held.writingBytes = movie.residual;
    return held;
}

// Under the budget's lock.
std::vector<TakeFinishing::Counted> countedOf(const FinishingMovies& movies)
{
    std::vector<TakeFinishing::Counted> list;
    for (const FinishingMovie& movie : movies.movies) {
        const MovieWriter::Held held = heldOf(movie);
        const std::size_t leaving =
            movie.givenUp && movie.writer ? held.bytes - std::min(held.bytes, held.writingBytes) : 0;
        list.push_back(
            {movie.path, held.bytes + movie.keeps, movie.unfinishedSince.has_value(), movie.keeps, leaving});
    }
    return list;
}

// How long an admission that waits on its caller's thread (a fault's seal,
// on the writer queue) waits for the writers given up for it to free what
// they held: well within the recorder's bound of pictures in front of it
// (VideoBacklog, five seconds of them): the next take's pictures wait, none
// is lost.
constexpr auto kLeavingWait = std::chrono::seconds(2);

// A writer given up frees what it held at its finishing thread's next step
// (its encoders: once that thread is through the encoder flush it may be in,
// well under a second of its own work), which a busy computer may not give
// it for seconds. That memory counts as leaving, so the
// budget gives up no further writer for it and an admission with room waits
// for it, for as long as that thread has had less than this much processor
// time since it was given up (one that had it and still holds the memory is
// busy with something else), and never longer than TakeFinishing::kBound
// (a thread held by its folder, or none yet to free it). Past that, what it
// still holds counts as held again, and the budget's releaser, which looks
// at the budget every kLeavingLook meanwhile, gives up a further writer if
// it is still overrun.
constexpr auto kLeavingProcessorTime = std::chrono::seconds(2);
constexpr auto kLeavingLook = std::chrono::milliseconds(200);

std::optional<std::chrono::nanoseconds> processorTime(clockid_t clock)
{
    timespec now{};
    if (::clock_gettime(clock, &now) != 0)
        return std::nullopt;
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Under the budget's lock: whether what the given-up `movie` still holds
// besides what its file is being handed is leaving at `at` (above).
bool stillLeaving(FinishingMovie& movie, std::chrono::steady_clock::time_point at)
{
    if (!movie.givenUp || !movie.writer || at >= movie.givenUpAt + TakeFinishing::kBound)
        return false;
    if (!movie.freeingClock)
        return true;
    const std::optional<std::chrono::nanoseconds> used = processorTime(*movie.freeingClock);
    if (!used)
        return true;
    if (!movie.givenUpProcessorTime)
        movie.givenUpProcessorTime = *used;
    return *used - *movie.givenUpProcessorTime < kLeavingProcessorTime;
}

// Under the budget's lock (then the releaser's own): asks the budget's
// releaser to look at the budget again at `when` (the earliest asked for).
void reviewBudgetAt(std::chrono::steady_clock::time_point when);

// Under the budget's lock, once the movies hold more than it: the newest
// (and every one still moving on) keep what they hold, the older ones the
// rest of the budget, giving up their queued pictures first, then
// their encoded media; each holds no more than that from now on. What the
// files are being handed is theirs whatever happens (nothing frees it but
// the folder), what the takes keep besides goes as it reaches a writer
// that gave up its end or has no room left for it, and what only letting a
// writer go frees (its encoders) counts as well: while that still overruns
// the budget, the oldest writers are given up. What a writer given up less
// than kLeavingWait ago still holds besides is leaving: it takes no share
// from the others and no further writer is given up for it; if the budget
// would still be overrun were it to stay, the releaser looks again once it
// had its while.
std::vector<HeldDrop> keepWithinBudget(FinishingMovies& movies)
{
    std::vector<HeldDrop> drops;
    std::vector<MovieWriter::Held> held;
    const auto at = std::chrono::steady_clock::now();
    std::size_t leavingNow = 0;
    std::optional<std::chrono::steady_clock::time_point> reviewAt;
    const auto review = [&](std::chrono::steady_clock::time_point at) {
        reviewAt = reviewAt ? std::min(*reviewAt, at) : at;
    };
    std::size_t total = 0;
    for (const FinishingMovie& movie : movies.movies) {
        held.push_back(heldOf(movie));
        total += held.back().writingBytes;
    }
    std::size_t need = total;
    for (std::size_t i = 0; i < movies.movies.size(); ++i)
        need += held[i].bytes - std::min(held[i].bytes, held[i].writingBytes) + movies.movies[i].keeps;
    // Within the budget: nothing is given up.
    if (need <= movies.budget)
        return drops;
    // Only a movie held up by its folder gives up any of it: one whose
    // finish outlasted its bound, or whose writer waits for its folder with
    // all it may hold. One still moving on (a healthy folder, an encoder
    // working through its queue) keeps it all: it only shrinks.
    std::vector<bool> heldUp;
    for (const FinishingMovie& movie : movies.movies)
        heldUp.push_back(!movie.givenUp && movie.writer
                         && (movie.unfinishedSince || movie.writer->isWaitingForWrites()));
    std::size_t left = movies.budget - std::min(movies.budget, total);
    // What the takes keep besides for writers held up or given up: each
    // take lets go what its writer has no room for as it reaches it, and
    // giving another writer up frees none of it.
    std::size_t keptForNoWriter = 0;
    for (std::size_t i = movies.movies.size(); i-- > 0;) {
        FinishingMovie& movie = movies.movies[i];
        const std::size_t writing = held[i].writingBytes;
        const std::size_t rest = held[i].bytes - std::min(held[i].bytes, writing);
        // A writer given up frees the rest as its finishing thread gets to
        // it (not while its own write waits on its folder): counted until
        // it has; one let go holds only what its file is being handed.
        if (movie.givenUp || !movie.writer) {
            std::size_t stillHeld = movie.writer ? rest : 0;
            if (stillHeld > 0 && stillLeaving(movie, at)) {
                leavingNow += stillHeld;
                review(std::min(at + kLeavingLook, movie.givenUpAt + TakeFinishing::kBound));
                stillHeld = 0;
            }
            total += stillHeld + movie.keeps;
            left -= std::min(left, stillHeld + movie.keeps);
            if (movie.givenUp)
                keptForNoWriter += movie.keeps;
            continue;
        }
        if (!heldUp[i]) {
            total += rest + movie.keeps;
            left -= std::min(left, rest + movie.keeps);
            continue;
        }
        // What the take keeps besides is its newest media: it goes first.
        // The writer keeps its own up to the share, then takes what the
        // take keeps as far as the rest of the share goes; a writer cut
        // short takes none of it (its file ends where what it kept ends).
        const std::size_t share = std::min(rest + movie.keeps, left);
        const MovieWriter::Held dropped = movie.writer->holdAtMost(writing + share);
        keptForNoWriter += movie.keeps;
        const std::size_t kept = rest - std::min(rest, dropped.bytes) + movie.keeps;
        left -= std::min(left, kept);
        total += kept;
        if (dropped.bytes > 0)
            drops.push_back({movie.path, dropped, {}});
    }
    // Writers are given up whole, the oldest first, only while what giving
    // them up may free still overruns the budget.
    for (std::size_t i = 0; i < movies.movies.size(); ++i) {
        FinishingMovie& movie = movies.movies[i];
        if (total - std::min(total, keptForNoWriter) <= movies.budget)
            break;
        if (!heldUp[i])
            continue;
        const MovieWriter::Held now = movie.writer->held();
        const std::size_t frees = now.bytes - std::min(now.bytes, now.writingBytes);
        if (frees == 0)
            continue;
        const MovieWriter::Held freed = movie.writer->giveUp();
        if (!freed.givenUp)
            continue;
        movie.givenUp = true;
        movie.givenUpAt = at;
        movie.givenUpProcessorTime.reset();
        (void)stillLeaving(movie, at);
        leavingNow += frees;
        review(at + kLeavingLook);
        total -= std::min(total, frees);
        // What the take lost in all, its earlier drops too.
        MovieWriter::Held lost = movie.writer->droppedHeld();
        lost.encoderBytes = freed.encoderBytes;
        drops.push_back({movie.path, lost, movie.writer->writtenExtent()});
    }
    // Should what is leaving stay, the budget would be overrun: looked at
    // again once it had its while.
    if (reviewAt && total - std::min(total, keptForNoWriter) + leavingNow > movies.budget)
        reviewBudgetAt(*reviewAt);
    return drops;
}

QString heldMegabytes(std::size_t bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'f', 1);
}

// Each named by its whole path: takes of several folders may share a name.
void reportDrops(const std::vector<HeldDrop>& drops, std::size_t budget)
{
    for (const HeldDrop& drop : drops) {
        const QString movie = QDir::toNativeSeparators(drop.path);
        if (drop.dropped.givenUp) {
            applog::error(
                QStringLiteral("recording"),
                QStringLiteral("The takes being finished hold more than %1 MB in memory together even without the "
                               "pictures they could give up: %2 was given up whole, its encoders' %3 MB freed; the "
                               "last %4 s of picture (%5 pictures) it held are lost in all, and its file keeps the %6 "
                               "s of picture already written, not finished")
                    .arg(QString::number(budget >> 20), movie, heldMegabytes(drop.dropped.encoderBytes),
                         QString::number(drop.dropped.seconds, 'f', 2), QString::number(drop.dropped.pictures),
                         QString::number(drop.kept.seconds, 'f', 2)),
                true);
            continue;
        }
        applog::error(
            QStringLiteral("recording"),
            QStringLiteral("The takes being finished hold more than %1 MB in memory together: %2 gave up the last "
                           "%3 s of picture (%4 pictures, %5 MB, %6 MB of it not yet encoded) it held, which are "
                           "lost; its file ends before them")
                .arg(QString::number(budget >> 20), movie, QString::number(drop.dropped.seconds, 'f', 2),
                     QString::number(drop.dropped.pictures), heldMegabytes(drop.dropped.bytes),
                     heldMegabytes(drop.dropped.queuedBytes)),
            true);
    }
}

// Never destroyed: a finishing thread may still end after the statics go.
FinishingMovies& finishingMovies()
{
    static auto* movies = new FinishingMovies();
    return *movies;
}

// Under the budget's lock: the budget kept, and the memory given up handed
// back to the system (asked for before any movie is seen counted, so whoever
// sees one finds its release asked for too).
std::vector<HeldDrop> keepWithinBudgetAndRelease(FinishingMovies& movies)
{
    std::vector<HeldDrop> drops = keepWithinBudget(movies);
    if (!drops.empty())
        HeapPolicy::releaseFreedMemory();
    return drops;
}

// A write of a movie's file held this long is held by its folder (one that
// answers takes a fragment in a fraction of that, on a busy computer too).
constexpr std::chrono::seconds kWriteHeldByItsFolder{1};

// Under the budget's lock, the movie just entered last: what the budget has
// room for besides what nobody can give up for it (what the files are being
// handed, the movies still moving on, what the takes keep, its own writer),
// as much as the older movies held up by their folders can make for it: their
// queued pictures and encoded media, and for a newest movie that moves on
// (its writer neither waits for its folder with all it may hold nor is in a
// write its folder holds, so what it keeps reaches its file) their encoders as
// well, those writers being given up whole for it if need be. A writer given
// up before counts all it still holds until its finishing thread freed it
// (which its own write held by its folder may hold off for long); one given
// up for this movie frees it a moment later (enter waits for it).
std::size_t roomForNewest(const FinishingMovies& movies)
{
    std::size_t fixed = 0;
    const FinishingMovie& last = movies.movies.back();
    const bool newestMovesOn = last.writer && !last.givenUp && !last.writer->isWaitingForWrites()
                               && last.writer->fileWriteHeldFor() < kWriteHeldByItsFolder;
    for (std::size_t i = 0; i < movies.movies.size(); ++i) {
        const FinishingMovie& movie = movies.movies[i];
        const MovieWriter::Held held = heldOf(movie);
        const bool newest = i + 1 == movies.movies.size();
        const bool heldUp = !movie.givenUp && movie.writer
                            && (movie.unfinishedSince || movie.writer->isWaitingForWrites());
        // A writer given up before counts what it still holds (its
        // encoders, until its finishing thread frees them).
        std::size_t kept = held.bytes;
        if (!newest && heldUp)
            kept = std::min(held.bytes, held.writingBytes + (newestMovesOn ? 0 : held.encoderBytes));
        fixed += movie.keeps + kept;
    }
    return movies.budget - std::min(movies.budget, fixed);
}

// Under the budget's lock: whether a writer given up still holds what its
// finishing thread is about to free (its encoders), which nothing but that
// thread's next step is needed for.
bool memoryLeaving(FinishingMovies& movies, std::uint64_t except = 0)
{
    if (movies.leaving > 0)
        return true;
    const auto at = std::chrono::steady_clock::now();
    for (FinishingMovie& movie : movies.movies)
        if (movie.id != except && movie.givenUp && movie.writer && movie.writer->held().encoderBytes > 0
            && stillLeaving(movie, at))
            return true;
    return false;
}


FinishingMovie* movieOf(FinishingMovies& movies, std::uint64_t id);

// Under the budget's lock, the newest movie just entered: while the movies
// would hold more than the budget, the older ones held up by their folders
// (oldest first) are asked to give back what their takes keep for their
// writers, pictures their writers cannot take while their folders hang.
// What each said of its loss is returned, for the log, and what each handed
// out, counted as leaving, to be let go off the lock.
struct ReclaimedForNewest {
    std::vector<QString> said;
    std::vector<std::shared_ptr<void>> memory;
    std::size_t bytes = 0;
};

ReclaimedForNewest reclaimForNewest(FinishingMovies& movies)
{
    ReclaimedForNewest reclaimed;
    const auto need = [&] {
        std::size_t all = 0;
        for (const FinishingMovie& movie : movies.movies)
            all += heldOf(movie).bytes + movie.keeps;
        return all;
    };
    for (std::size_t i = 0; i + 1 < movies.movies.size() && need() > movies.budget; ++i) {
        FinishingMovie& movie = movies.movies[i];
        const bool heldUp = !movie.givenUp && movie.writer
                            && (movie.unfinishedSince || movie.writer->isWaitingForWrites());
        if (!heldUp || movie.keeps == 0 || !movie.reclaim)
            continue;
        TakeFinishing::Admission::Reclaimed back = movie.reclaim(movies.budget);
        const std::size_t taken = std::min(movie.keeps, back.bytes);
        movie.keeps -= taken;
        if (back.memory) {
            reclaimed.bytes += taken;
            reclaimed.memory.push_back(std::move(back.memory));
        }
        if (!back.said.isEmpty())
            reclaimed.said.push_back(back.said);
    }
    movies.leaving += reclaimed.bytes;
    return reclaimed;
}

// Off the budget's lock, once what the budget took back (`bytes` of it) is
// let go: it no longer counts as leaving.
void settle(std::size_t bytes)
{
    FinishingMovies& movies = finishingMovies();
    {
        std::lock_guard guard(movies.lock);
        movies.leaving -= std::min(movies.leaving, bytes);
    }
    memoryFreed();
    HeapPolicy::releaseFreedMemory();
}

// Lets go what the budget took back (counted as leaving until then) off
// the budget's lock, the admitting take's thread (the writer queue the next
// take needs at once) and the take it came from: freeing many full-size
// pictures takes a while on a busy computer. One thread does it for every
// take, started outside the budget's lock at the first admission and kept
// for the life of the process, batch after batch in the order they were
// taken back; its queue holds at most kBatches of them (one more is added
// to the newest), all of it memory the budget counts as leaving. An
// admission asking for room for its held pictures (a hand-over, a fault's
// finish) still waits for it, up to kLeavingWait, as for a writer given up:
// what is leaving is in memory until it has left. Its memory goes back to
// the system. Should the thread not start (the process is out of threads),
// the admission that took the pictures back lets them go itself, off the
// budget's lock, and the next admission tries to start it again.
void reviewBudget();

class ReclaimReleaser {
public:
    static constexpr std::size_t kBatches = 64;

    // Outside the budget's lock: starts the thread unless it runs (a
    // thread that cannot start now is tried again at the next call).
    void start()
    {
        std::lock_guard guard(m_lock);
        if (m_started)
            return;
        try {
            std::thread([this] { run(); }).detach();
            m_started = true;
        } catch (const std::system_error&) {
            // hand() answers false meanwhile.
        }
    }

    // Under the budget's lock (then its own): queued for the thread, or
    // false when it does not run (the caller lets the memory go).
    bool hand(std::vector<std::shared_ptr<void>>& memory, std::size_t bytes)
    {
        std::lock_guard guard(m_lock);
        if (!m_started)
            return false;
        if (m_batches.size() >= kBatches) {
            Batch& newest = m_batches.back();
            std::move(memory.begin(), memory.end(), std::back_inserter(newest.memory));
            newest.bytes += bytes;
        } else {
            m_batches.push_back({std::move(memory), bytes,
                                 LeftBehindWork::leave(QStringLiteral("the release of pictures taken back"))});
        }
        memory.clear();
        m_wake.notify_one();
        return true;
    }

    // Under the budget's lock (then its own): the budget is looked at again
    // at `when`, or earlier if asked for earlier. Without the thread the
    // next admission, growth or bound does it.
    void reviewAt(std::chrono::steady_clock::time_point when)
    {
        std::lock_guard guard(m_lock);
        if (!m_started || (m_reviewAt && *m_reviewAt <= when))
            return;
        m_reviewAt = when;
        m_wake.notify_one();
    }

private:
    struct Batch {
        std::vector<std::shared_ptr<void>> memory;
        std::size_t bytes = 0;
        std::shared_ptr<void> underWay;
    };

    void run()
    {
        pthread_setname_np(pthread_self(), "take-reclaim");
        std::unique_lock guard(m_lock);
        for (;;) {
            const auto due = [&] {
                return m_reviewAt && std::chrono::steady_clock::now() >= *m_reviewAt;
            };
            if (m_reviewAt)
                (void)m_wake.wait_until(guard, *m_reviewAt, [&] { return !m_batches.empty() || due(); });
            else
                m_wake.wait(guard, [&] { return !m_batches.empty() || m_reviewAt.has_value(); });
            if (!m_batches.empty()) {
                Batch batch = std::move(m_batches.front());
                m_batches.pop_front();
                guard.unlock();
                batch.memory.clear();
                settle(batch.bytes);
                batch.underWay.reset();
                guard.lock();
                continue;
            }
            if (!due())
                continue;
            m_reviewAt.reset();
            guard.unlock();
            reviewBudget();
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Batch> m_batches;
    // When the budget is looked at again (reviewAt).
    std::optional<std::chrono::steady_clock::time_point> m_reviewAt;
    bool m_started = false;
};

// Never destroyed: its thread may still be freeing as the process ends.
ReclaimReleaser& reclaimReleaser()
{
    static auto* releaser = new ReclaimReleaser();
    return *releaser;
}

void reviewBudgetAt(std::chrono::steady_clock::time_point when)
{
    reclaimReleaser().reviewAt(when);
}

// On the releaser's thread, off every lock: the budget kept now that the
// memory given up had its while to leave, what is still over it said.
void reviewBudget()
{
    FinishingMovies& movies = finishingMovies();
    std::vector<HeldDrop> drops;
    std::size_t budget = 0;
    {
        std::lock_guard guard(movies.lock);
        drops = keepWithinBudgetAndRelease(movies);
        budget = movies.budget;
    }
    reportDrops(drops, budget);
}

std::uint64_t enter(MovieWriter& writer, std::size_t keeps, std::size_t wanted = 0, std::size_t* granted = nullptr,
                    std::size_t* pending = nullptr)
{
    FinishingMovies& movies = finishingMovies();
    ReclaimedForNewest reclaimed;
    std::vector<HeldDrop> drops;
    std::size_t budget = 0;
    std::uint64_t id = 0;
    std::shared_ptr<const TakeFinishing::AdmittedWatch> watch;
    std::vector<TakeFinishing::Counted> counted;
    reclaimReleaser().start();
    bool freedHere = false;
    {
        std::unique_lock guard(movies.lock);
        id = movies.next++;
        FinishingMovie movie;
        movie.id = id;
        movie.path = writer.path();
        movie.writer = &writer;
        movie.keeps = keeps;
        movies.movies.push_back(std::move(movie));
        writer.setOnMemoryFreed(memoryFreed);
        // What the older takes held up keep for their writers goes before
        // this one is counted.
        reclaimed = reclaimForNewest(movies);
        // Let go from now on, by the releaser (which waits for this lock):
        // an admission with room below waits for it as for a writer given
        // up. Without it, here, off the lock.
        if (!reclaimed.memory.empty() && !reclaimReleaser().hand(reclaimed.memory, reclaimed.bytes)) {
            guard.unlock();
            reclaimed.memory.clear();
            settle(reclaimed.bytes);
            freedHere = true;
            guard.lock();
        }
        const std::size_t promised = granted ? std::min(wanted, roomForNewest(movies)) : 0;
        movies.movies.back().keeps += promised;
        drops = keepWithinBudgetAndRelease(movies);
        // What fits of the promise now, besides what every other movie and
        // what is leaving hold, counted in what it keeps.
        const auto grant = [&] {
            FinishingMovie& own = *movieOf(movies, id);
            std::size_t fixed = movies.leaving + heldOf(own).bytes + keeps;
            for (const FinishingMovie& each : movies.movies)
                if (each.id != id)
                    fixed += heldOf(each).bytes + each.keeps;
            *granted = std::min(promised, movies.budget - std::min(movies.budget, fixed));
            own.keeps = keeps + *granted;
        };
        if (granted && pending) {
            // What the older gave up for it leaves their memory a moment
            // later (a writer given up frees its encoders on its finishing
            // thread): until it has, the newest takes only what fits (never
            // reading the budget over); the rest of what was promised is
            // pending, for its take to wait for where it waits on nobody
            // else (Admission::awaitRoom).
            grant();
            *pending = *granted < promised && memoryLeaving(movies, id) ? promised - *granted : 0;
        } else if (granted) {
            // As above, the caller waiting here for that memory to leave,
            // for no longer than kLeavingWait; what still does not fit then
            // (a picture in an encoder) it goes without. Another admission
            // meanwhile counts what it holds so far.
            const auto until = std::chrono::steady_clock::now() + kLeavingWait;
            for (;;) {
                // Read before the room: a free after it wakes the wait.
                const std::uint64_t seen = freedSoFar(movies);
                grant();
                if (*granted == promised || !memoryLeaving(movies, id) || std::chrono::steady_clock::now() >= until)
                    break;
                guard.unlock();
                {
                    std::unique_lock freedGuard(movies.freedLock);
                    (void)movies.freed.wait_until(
                        freedGuard, std::min(until, std::chrono::steady_clock::now() + kLeavingLook),
                        [&] { return movies.freedCount != seen; });
                }
                guard.lock();
            }
        }
        budget = movies.budget;
        watch = movies.admitted;
        if (watch)
            counted = countedOf(movies);
    }
    for (const QString& text : reclaimed.said)
        applog::error(QStringLiteral("recording"), text, true);
    if (freedHere)
        applog::warn(QStringLiteral("recording"),
                     QStringLiteral("No thread could be started to let go the pictures taken back: the take "
                                    "coming in let them go itself"));
    reportDrops(drops, budget);
    if (watch)
        (*watch)(counted);
    return id;
}

// Under the budget's lock.
FinishingMovie* movieOf(FinishingMovies& movies, std::uint64_t id)
{
    for (FinishingMovie& movie : movies.movies)
        if (movie.id == id)
            return &movie;
    return nullptr;
}

// On the thread of the take of `id`: up to `wanted` bytes more for what it
// keeps, as the memory given up for it leaves (for no longer than
// kLeavingWait); what it got, counted in its keeps.
std::size_t awaitRoomFor(std::uint64_t id, std::size_t wanted)
{
    FinishingMovies& movies = finishingMovies();
    std::unique_lock guard(movies.lock);
    for (;;) {
        // Read before the room: a free after it wakes the wait.
        const std::uint64_t seen = freedSoFar(movies);
        FinishingMovie* own = movieOf(movies, id);
        // A take whose own writer was given up keeps nothing more for it.
        if (!own || own->givenUp)
            return 0;
        std::size_t fixed = movies.leaving + heldOf(*own).bytes + own->keeps;
        for (const FinishingMovie& each : movies.movies)
            if (each.id != id)
                fixed += heldOf(each).bytes + each.keeps;
        const std::size_t room = std::min(wanted, movies.budget - std::min(movies.budget, fixed));
        // Waited for while it is leaving by the rule above (bounded by the
        // freeing threads' own time and by TakeFinishing::kBound), looked
        // at again at each free and every kLeavingLook.
        if (room == wanted || !memoryLeaving(movies, id)) {
            own->keeps += room;
            return room;
        }
        guard.unlock();
        {
            std::unique_lock freedGuard(movies.freedLock);
            (void)movies.freed.wait_for(freedGuard, kLeavingLook, [&] { return movies.freedCount != seen; });
        }
        guard.lock();
    }
}

void leave(std::uint64_t id)
{
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    std::erase_if(movies.movies, [&](const FinishingMovie& movie) { return movie.id == id; });
}

}  // namespace

TakeFinishing::Admission::Admission(Admission&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

TakeFinishing::Admission& TakeFinishing::Admission::operator=(Admission&& other) noexcept
{
    if (this != &other) {
        if (m_id != 0)
            leave(m_id);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

TakeFinishing::Admission::~Admission()
{
    if (m_id != 0)
        leave(m_id);
}

void TakeFinishing::Admission::setReclaim(std::function<Reclaimed(std::size_t budget)> reclaim)
{
    if (m_id == 0)
        return;
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    if (FinishingMovie* movie = movieOf(movies, m_id))
        movie->reclaim = std::move(reclaim);
}

TakeFinishing::Admission::FreeingThread TakeFinishing::Admission::freesOnThisThread() const
{
    clockid_t clock{};
    if (m_id == 0 || pthread_getcpuclockid(pthread_self(), &clock) != 0)
        return {};
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    FinishingMovie* movie = movieOf(movies, m_id);
    if (!movie)
        return {};
    movie->freeingClock = clock;
    // Given up before this thread came: its time counts from now.
    movie->givenUpProcessorTime.reset();
    if (movie->givenUp)
        (void)stillLeaving(*movie, std::chrono::steady_clock::now());
    return FreeingThread(m_id);
}

TakeFinishing::Admission::FreeingThread::~FreeingThread()
{
    if (m_id == 0)
        return;
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    if (FinishingMovie* movie = movieOf(movies, m_id))
        movie->freeingClock.reset();
}

void TakeFinishing::Admission::keeps(std::size_t bytes)
{
    if (m_id == 0)
        return;
    FinishingMovies& movies = finishingMovies();
    std::vector<HeldDrop> drops;
    std::size_t budget = 0;
    bool shrinks = false;
    {
        std::lock_guard guard(movies.lock);
        FinishingMovie* movie = movieOf(movies, m_id);
        if (!movie)
            return;
        const bool grows = bytes > movie->keeps;
        shrinks = bytes < movie->keeps;
        movie->keeps = bytes;
        if (grows)
            drops = keepWithinBudgetAndRelease(movies);
        budget = movies.budget;
    }
    // What the take let go of besides what went into its writer (the
    // pictures its writer had no room for, its sound path) goes back to
    // the system, as the budget's drops do.
    if (shrinks)
        HeapPolicy::releaseFreedMemory();
    reportDrops(drops, budget);
}

TakeFinishing::Admission TakeFinishing::admit(MovieWriter& writer, std::size_t keeps)
{
    return Admission(enter(writer, keeps));
}

TakeFinishing::Admission TakeFinishing::admitWithRoom(MovieWriter& writer, std::size_t keeps, std::size_t wanted,
                                                     std::size_t& granted)
{
    granted = 0;
    return Admission(enter(writer, keeps, wanted, &granted));
}

TakeFinishing::Admission TakeFinishing::admitWithRoom(MovieWriter& writer, std::size_t keeps, std::size_t wanted,
                                                     std::size_t& granted, std::size_t& pending)
{
    granted = 0;
    pending = 0;
    return Admission(enter(writer, keeps, wanted, &granted, &pending));
}

std::size_t TakeFinishing::Admission::awaitRoom(std::size_t pending)
{
    if (m_id == 0 || pending == 0)
        return 0;
    return awaitRoomFor(m_id, pending);
}

void TakeFinishing::setOnAdmitted(AdmittedWatch watch)
{
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    movies.admitted = watch ? std::make_shared<const AdmittedWatch>(std::move(watch)) : nullptr;
}

std::vector<TakeFinishing::Unfinished> TakeFinishing::unfinished()
{
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    std::vector<Unfinished> list;
    for (const FinishingMovie& movie : movies.movies)
        if (movie.unfinishedSince && movie.writer)
            list.push_back({movie.path, *movie.unfinishedSince});
    return list;
}

std::vector<TakeFinishing::Counted> TakeFinishing::counted()
{
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    return countedOf(movies);
}

std::size_t TakeFinishing::heldBytes()
{
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    std::size_t bytes = movies.leaving;
    for (const FinishingMovie& movie : movies.movies)
        bytes += heldOf(movie).bytes + movie.keeps;
    return bytes;
}

void TakeFinishing::setHeldBudget(std::size_t bytes)
{
    FinishingMovies& movies = finishingMovies();
    std::lock_guard guard(movies.lock);
    movies.budget = bytes;
}

std::optional<TakeFinishing::Outcome> TakeFinishing::finishWithin(std::unique_ptr<MovieWriter> writer,
                                                                  const FinishedTakeCheck::Syncer& sync,
                                                                  std::chrono::steady_clock::duration bound, Late late,
                                                                  Admission admission)
{
    return runWithin(
        std::move(writer),
        [sync](MovieWriter& finishing) {
            // A failed finish shows in the writer's status and error.
            (void)finishing.finishWriting();
            Outcome outcome{finishing.status(), finishing.error(), finishing.path(), {}, finishing.writtenExtent(), {}};
            if (outcome.status == MovieWriter::Status::completed)
                outcome.check = FinishedTakeCheck::verify(outcome.path, sync);
            return outcome;
        },
        bound, std::move(late), std::move(admission));
}

std::optional<TakeFinishing::Outcome> TakeFinishing::releaseWithin(std::unique_ptr<MovieWriter> writer,
                                                                   std::chrono::steady_clock::duration bound, Late late,
                                                                   Admission admission)
{
    return runWithin(
        std::move(writer),
        [](MovieWriter& released) {
            if (released.status() == MovieWriter::Status::writing)
                released.cancelWriting();
            return Outcome{released.status(), released.error(), released.path(), {}, released.writtenExtent(), {}};
        },
        bound, std::move(late), std::move(admission));
}

std::optional<TakeFinishing::Outcome> TakeFinishing::runWithin(std::unique_ptr<MovieWriter> writer, Work work,
                                                               std::chrono::steady_clock::duration bound, Late late,
                                                               Admission admission)
{
    if (!writer)
        return Outcome{};
    // Counted from now on, if its take was not admitted before.
    if (!admission)
        admission = admit(*writer);
    const std::uint64_t id = admission.m_id;
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Outcome> outcome;
        bool abandoned = false;
        Late late;
    };
    auto shared = std::make_shared<Shared>();
    shared->late = std::move(late);
    MovieWriter* const held = writer.get();
    // Work left behind from its start to its last step: a finish its folder
    // holds past the bound may go on writing, freeing and logging (its late
    // outcome) while the process ends, so a process that ends meanwhile ends
    // without its exit handlers (naming the movie), never tearing down the
    // statics and libraries such a finish still uses. Its encoders' own hold
    // ends before the file is closed and the outcome told.
    std::shared_ptr<void> underWay = LeftBehindWork::leave(
        QStringLiteral("the finish of the movie %1").arg(QDir::toNativeSeparators(writer->path())));
    std::thread([shared, writer = std::move(writer), work = std::move(work), admission = std::move(admission), id,
                 underWay = std::move(underWay)]() mutable {
        pthread_setname_np(pthread_self(), "take-finish");
        TakeFinishing::Admission::FreeingThread freeing = admission.freesOnThisThread();
        Outcome outcome = work(*writer);
        Late late;
        bool abandoned = false;
        {
            std::lock_guard guard(shared->lock);
            {
                // Counted by what it still holds until it is gone: its
                // destructor may wait on the folder for what its file is
                // being handed.
                FinishingMovies& movies = finishingMovies();
                std::lock_guard listGuard(movies.lock);
                if (FinishingMovie* movie = movieOf(movies, id)) {
                    movie->residual = writer->held().bytes;
                    movie->writer = nullptr;
                    movie->freeingClock.reset();
                }
            }
            memoryFreed();
            outcome.dropped = writer->droppedHeld();
            abandoned = shared->abandoned;
            if (abandoned)
                late = std::move(shared->late);
            else
                shared->outcome = outcome;
            shared->done.notify_all();
        }
        // What the movie held (its queues, its encoders) goes back to the
        // system once a finish nobody waits for any more ends (whoever waits
        // for one within its bound hands back its take's memory as that take
        // ends), and what its file was being handed once its writer is gone.
        if (abandoned)
            HeapPolicy::releaseFreedMemory();
        // Its destructor may wait on the folder as well: here, not on the caller.
        writer.reset();
        admission = {};
        if (abandoned)
            HeapPolicy::releaseFreedMemory();
        if (late)
            late(outcome);
        // What the finish still holds goes before it stops counting as work
        // under way.
        late = {};
        work = {};
        outcome = {};
        shared.reset();
        underWay.reset();
    }).detach();
    // The bound runs from the writer's last move: an encoder that works
    // through the pictures still queued (slowly, on a busy computer) is
    // waited for, a folder that takes no writes no longer than the bound.
    // The writer is alive while no outcome is set (the thread lets it go
    // only after setting it, under the lock).
    std::unique_lock guard(shared->lock);
    if (shared->outcome)
        return std::move(shared->outcome);
    WriterMoveBound moving(held, bound);
    for (;;) {
        const auto until = std::min(moving.deadline(), std::chrono::steady_clock::now() + moving.step());
        if (shared->done.wait_until(guard, until, [&] { return shared->outcome.has_value(); }))
            return std::move(shared->outcome);
        if (moving.passed())
            break;
    }
    shared->abandoned = true;
    FinishingMovies& movies = finishingMovies();
    std::vector<HeldDrop> drops;
    std::size_t budget = 0;
    {
        std::lock_guard listGuard(movies.lock);
        if (FinishingMovie* movie = movieOf(movies, id))
            movie->unfinishedSince = std::chrono::steady_clock::now();
        drops = keepWithinBudgetAndRelease(movies);
        budget = movies.budget;
    }
    guard.unlock();
    reportDrops(drops, budget);
    return std::nullopt;
}

}  // namespace corvallet
