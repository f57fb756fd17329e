#include "recorder/TakeFinishing.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvallet {

std::optional<TakeFinishing::Outcome> TakeFinishing::finishWithin(std::unique_ptr<MovieWriter> writer,
                                                                  const FinishedTakeCheck::Syncer& sync,
                                                                  std::chrono::steady_clock::duration bound, Late late)
{
    return runWithin(
        std::move(writer),
        [sync](MovieWriter& finishing) {
            // A failed finish shows in the writer's status and error.
            (void)finishing.finishWriting();
            Outcome outcome{finishing.status(), finishing.error(), finishing.path(), {}};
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
            return Outcome{released.status(), released.error(), released.path(), {}};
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
        Late late;
    };
    auto shared = std::make_shared<Shared>();
    shared->late = std::move(late);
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
            shared->done.notify_all();
        }
        if (late)
            late(outcome);
    }).detach();
    std::unique_lock guard(shared->lock);
    if (shared->done.wait_for(guard, bound, [&] { return shared->outcome.has_value(); }))
        return std::move(shared->outcome);
    shared->abandoned = true;
    return std::nullopt;
}

}  // namespace corvallet
