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
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Outcome> outcome;
        bool abandoned = false;
        Late late;
    };
    auto shared = std::make_shared<Shared>();
    shared->late = std::move(late);
    std::thread([shared, writer = std::move(writer), sync]() mutable {
        pthread_setname_np(pthread_self(), "take-finish");
        // A failed finish shows in the writer's status and error.
        (void)writer->finishWriting();
        Outcome outcome{writer->status(), writer->error(), writer->path(), {}};
        if (outcome.status == MovieWriter::Status::completed)
            outcome.check = FinishedTakeCheck::verify(outcome.path, sync);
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
