#include "foundation/NewestPoolAnswer.h"

#include "foundation/MainThread.h"

#include <QtConcurrent/QtConcurrentRun>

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
    const std::uint64_t generation = ++*m_generation;
    (void)QtConcurrent::run([counter = m_generation, generation, work = std::move(work)] {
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
    });
}

}  // namespace corvallet
