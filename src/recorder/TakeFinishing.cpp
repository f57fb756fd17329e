#include "recorder/TakeFinishing.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <thread>

namespace corvallet {

namespace {

struct UnfinishedMovies {
    std::mutex lock;
    std::uint64_t next = 0;
    std::vector<std::pair<std::uint64_t, TakeFinishing::Unfinished>> movies;
};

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
    for (const auto& [id, movie] : movies.movies)
        list.push_back(movie);
    return list;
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
            Outcome outcome{finishing.status(), finishing.error(), finishing.path(), {}, finishing.writtenExtent()};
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
            return Outcome{released.status(), released.error(), released.path(), {}, released.writtenExtent()};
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
    std::thread([shared, writer = std::move(writer), work = std::move(work)]() mutable {
        pthread_setname_np(pthread_self(), "take-finish");
        Outcome outcome = work(*writer);
        // Its destructor may wait on the folder as well: here, not on the caller.
        writer.reset();
        Late late;
        {
            std::lock_guard guard(shared->lock);
            if (shared->abandoned)
                late = std::move(shared->late);
            else
                shared->outcome = std::move(outcome);
            if (shared->listed) {
                UnfinishedMovies& movies = unfinishedMovies();
                std::lock_guard listGuard(movies.lock);
                std::erase_if(movies.movies, [&](const auto& entry) { return entry.first == *shared->listed; });
            }
            shared->done.notify_all();
        }
        if (late)
            late(outcome);
    }).detach();
    std::unique_lock guard(shared->lock);
    if (shared->done.wait_for(guard, bound, [&] { return shared->outcome.has_value(); }))
        return std::move(shared->outcome);
    shared->abandoned = true;
    UnfinishedMovies& movies = unfinishedMovies();
    std::lock_guard listGuard(movies.lock);
    shared->listed = movies.next++;
    movies.movies.emplace_back(*shared->listed, Unfinished{path, std::chrono::steady_clock::now()});
    return std::nullopt;
}

}  // namespace corvallet
