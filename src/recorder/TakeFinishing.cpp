#include "recorder/TakeFinishing.h"
#include "recorder/WriterMoveBound.h"

#include "log/AppLog.h"

#include <QFileInfo>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <thread>

namespace corvallet {

namespace {

struct UnfinishedMovie {
    std::uint64_t id = 0;
    TakeFinishing::Unfinished movie;
    // Alive while listed: its thread takes it off the list before letting it go.
    MovieWriter* writer = nullptr;
    // Given up whole (MovieWriter::giveUp): it keeps only what its file is
    // being handed.
    bool givenUp = false;
};

struct UnfinishedMovies {
    std::mutex lock;
    std::uint64_t next = 0;
    std::size_t budget = TakeFinishing::kHeldBudgetBytes;
    std::vector<UnfinishedMovie> movies;
};

struct HeldDrop {
    QString path;
    MovieWriter::Held dropped;
    // A writer given up: what its file holds.
    MovieWriter::WrittenExtent kept;
};

// Under the list's lock: the newest movies keep what they hold, the older
// ones the rest of the budget, giving up their queued pictures first, then
// their encoded media; each holds no more than that from now on. What the
// files are being handed is theirs whatever happens (nothing frees it but
// the folder), and what only letting a writer go frees (its encoders)
// counts as well: while that still overruns the budget, the oldest writers
// are given up.
std::vector<HeldDrop> keepWithinBudget(UnfinishedMovies& movies)
{
    std::vector<HeldDrop> drops;
    std::vector<MovieWriter::Held> held;
    std::size_t total = 0;
    for (const UnfinishedMovie& movie : movies.movies) {
        held.push_back(movie.writer->held());
        total += held.back().writingBytes;
    }
    std::size_t left = movies.budget - std::min(movies.budget, total);
    for (std::size_t i = movies.movies.size(); i-- > 0;) {
        UnfinishedMovie& movie = movies.movies[i];
        // A writer given up frees the rest as its finishing thread gets to it.
        if (movie.givenUp)
            continue;
        const std::size_t writing = held[i].writingBytes;
        const std::size_t rest = held[i].bytes - std::min(held[i].bytes, writing);
        const MovieWriter::Held dropped = movie.writer->holdAtMost(writing + std::min(rest, left));
        const std::size_t kept = rest - std::min(rest, dropped.bytes);
        left -= std::min(left, kept);
        total += kept;
        if (dropped.bytes > 0)
            drops.push_back({movie.movie.path, dropped, {}});
    }
    for (UnfinishedMovie& movie : movies.movies) {
        if (total <= movies.budget)
            break;
        if (movie.givenUp)
            continue;
        const MovieWriter::Held now = movie.writer->held();
        const std::size_t frees = now.bytes - std::min(now.bytes, now.writingBytes);
        if (frees == 0)
            continue;
        const MovieWriter::Held freed = movie.writer->giveUp();
        if (!freed.givenUp)
            continue;
        movie.givenUp = true;
        total -= std::min(total, frees);
        // What the take lost in all, its earlier drops too.
        MovieWriter::Held lost = movie.writer->droppedHeld();
        lost.encoderBytes = freed.encoderBytes;
        drops.push_back({movie.movie.path, lost, movie.writer->writtenExtent()});
    }
    return drops;
}

QString heldMegabytes(std::size_t bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'f', 1);
}

void reportDrops(const std::vector<HeldDrop>& drops, std::size_t budget)
{
    for (const HeldDrop& drop : drops) {
        const QString name = QFileInfo(drop.path).fileName();
        if (drop.dropped.givenUp) {
            applog::error(
                QStringLiteral("recording"),
                QStringLiteral("The unfinished takes waiting for their folders hold more than %1 MB in memory even "
                               "without the pictures they could give up: %2 was given up whole, its encoders' %3 MB "
                               "freed; the last %4 s of picture (%5 pictures) it held are lost in all, and its file "
                               "keeps the %6 s of picture already written, not finished")
                    .arg(QString::number(budget >> 20), name, heldMegabytes(drop.dropped.encoderBytes),
                         QString::number(drop.dropped.seconds, 'f', 2), QString::number(drop.dropped.pictures),
                         QString::number(drop.kept.seconds, 'f', 2)),
                true);
            continue;
        }
        applog::error(
            QStringLiteral("recording"),
            QStringLiteral("The unfinished takes waiting for their folders hold more than %1 MB in memory: %2 gave up "
                           "the last %3 s of picture (%4 pictures, %5 MB, %6 MB of it not yet encoded) it held, which "
                           "are lost; its file ends before them if its folder takes writes again")
                .arg(QString::number(budget >> 20), name, QString::number(drop.dropped.seconds, 'f', 2),
                     QString::number(drop.dropped.pictures), heldMegabytes(drop.dropped.bytes),
                     heldMegabytes(drop.dropped.queuedBytes)),
            true);
    }
}

// Never destroyed: a finishing thread may still end after the statics go.
UnfinishedMovies& unfinishedMovies()
{
    static auto* movies = new UnfinishedMovies();
    return *movies;
}

}  // namespace

std::vector<TakeFinishing::Unfinished> TakeFinishing::unfinished()
{
    UnfinishedMovies& movies = unfinishedMovies();
    std::lock_guard guard(movies.lock);
    std::vector<Unfinished> list;
    for (const UnfinishedMovie& entry : movies.movies)
        list.push_back(entry.movie);
    return list;
}

std::size_t TakeFinishing::heldBytes()
{
    UnfinishedMovies& movies = unfinishedMovies();
    std::lock_guard guard(movies.lock);
    std::size_t bytes = 0;
    for (const UnfinishedMovie& entry : movies.movies)
        bytes += entry.writer->held().bytes;
    return bytes;
}

void TakeFinishing::setHeldBudget(std::size_t bytes)
{
    UnfinishedMovies& movies = unfinishedMovies();
    std::lock_guard guard(movies.lock);
    movies.budget = bytes;
}

std::optional<TakeFinishing::Outcome> TakeFinishing::finishWithin(std::unique_ptr<MovieWriter> writer,
                                                                  const FinishedTakeCheck::Syncer& sync,
                                                                  std::chrono::steady_clock::duration bound, Late late)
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
        bound, std::move(late));
}

std::optional<TakeFinishing::Outcome> TakeFinishing::releaseWithin(std::unique_ptr<MovieWriter> writer,
                                                                   std::chrono::steady_clock::duration bound, Late late)
{
    return runWithin(
        std::move(writer),
        [](MovieWriter& released) {
            if (released.status() == MovieWriter::Status::writing)
                released.cancelWriting();
            return Outcome{released.status(), released.error(), released.path(), {}, released.writtenExtent(), {}};
        },
        bound, std::move(late));
}

std::optional<TakeFinishing::Outcome> TakeFinishing::runWithin(std::unique_ptr<MovieWriter> writer, Work work,
                                                               std::chrono::steady_clock::duration bound, Late late)
{
    if (!writer)
        return Outcome{};
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Outcome> outcome;
        bool abandoned = false;
        // Its entry among the unfinished movies, once abandoned.
        std::optional<std::uint64_t> listed;
        Late late;
    };
    auto shared = std::make_shared<Shared>();
    shared->late = std::move(late);
    const QString path = writer->path();
    MovieWriter* const held = writer.get();
    std::thread([shared, writer = std::move(writer), work = std::move(work)]() mutable {
        pthread_setname_np(pthread_self(), "take-finish");
        Outcome outcome = work(*writer);
        Late late;
        {
            std::lock_guard guard(shared->lock);
            if (shared->listed) {
                UnfinishedMovies& movies = unfinishedMovies();
                std::lock_guard listGuard(movies.lock);
                std::erase_if(movies.movies, [&](const UnfinishedMovie& entry) { return entry.id == *shared->listed; });
            }
            outcome.dropped = writer->droppedHeld();
            if (shared->abandoned)
                late = std::move(shared->late);
            else
                shared->outcome = outcome;
            shared->done.notify_all();
        }
        // Its destructor may wait on the folder as well: here, not on the caller.
        writer.reset();
        if (late)
            late(outcome);
    }).detach();
    // The bound runs from the writer's last move: an encoder that works
    // through the pictures still queued (slowly, on a busy computer) is
    // waited for, a folder that takes no writes no longer than the bound.
    // The writer is alive while no outcome is set (the thread lets it go
    // only after setting it, under the lock).
    const auto step = std::clamp<std::chrono::steady_clock::duration>(bound / 8, std::chrono::milliseconds(1),
                                                                      std::chrono::seconds(1));
    std::unique_lock guard(shared->lock);
    if (shared->outcome)
        return std::move(shared->outcome);
    WriterMoveBound moving(held, bound);
    for (;;) {
        const auto until = std::min(moving.deadline(), std::chrono::steady_clock::now() + step);
        if (shared->done.wait_until(guard, until, [&] { return shared->outcome.has_value(); }))
            return std::move(shared->outcome);
        if (moving.passed())
            break;
    }
    shared->abandoned = true;
    UnfinishedMovies& movies = unfinishedMovies();
    std::vector<HeldDrop> drops;
    std::size_t budget = 0;
    {
        std::lock_guard listGuard(movies.lock);
        shared->listed = movies.next++;
        movies.movies.push_back({*shared->listed, Unfinished{path, std::chrono::steady_clock::now()}, held});
        drops = keepWithinBudget(movies);
        budget = movies.budget;
    }
    guard.unlock();
    reportDrops(drops, budget);
    return std::nullopt;
}

}  // namespace corvallet
