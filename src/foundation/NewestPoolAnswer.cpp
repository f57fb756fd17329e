/*
 * Numbers each request from a shared counter and lets a job start and its answer run only while
 * that number is current, so a new request or a cancel outdates everything before it by raising
 * the counter.
 */
#include "foundation/NewestPoolAnswer.h"
#include "foundation/FolderQueues.h"

#include "foundation/MainThread.h"

#include <QThreadPool>

namespace corvallet {

NewestPoolAnswer::NewestPoolAnswer() : m_generation(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

NewestPoolAnswer::~NewestPoolAnswer()
{
    cancel();
}

void NewestPoolAnswer::cancel()
{
    ++*m_generation;
}

void NewestPoolAnswer::start(Work work)
{
    start(QString(), std::move(work));
}

void NewestPoolAnswer::start(const QString& folder, Work work)
{
    const std::uint64_t generation = ++*m_generation;
    // Captures the counter by shared_ptr, not the object, so a job that outlives its requester can
    // still compare numbers.
    std::function<void()> job = [counter = m_generation, generation, work = std::move(work)] {
        // Refers to the job's own capture, so `work` must not keep it for the answer.
        const std::function<bool()> superseded = [&counter, generation] { return counter->load() != generation; };
        if (superseded())
            return;
        std::function<void()> answer = work(superseded);
        if (!answer)
            return;
        // The generation is read again on the main thread, where requests and
        // the owner's destruction happen, so no answer slips past either.
        runOnMain([counter, generation, answer = std::move(answer)] {
            if (counter->load() == generation)
                answer();
        });
    };
    if (folder.isEmpty())
        QThreadPool::globalInstance()->start(std::move(job));
    else
        FolderQueues::run(folder, std::move(job));
}

}  // namespace corvallet
