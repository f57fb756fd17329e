#include "library/ExtraLibraryFilesListing.h"

#include "foundation/MainThread.h"

#include <QtConcurrent/QtConcurrentRun>

namespace corvallet {

ExtraLibraryFilesListing::ExtraLibraryFilesListing() : m_generation(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

ExtraLibraryFilesListing::~ExtraLibraryFilesListing()
{
    cancel();
}

void ExtraLibraryFilesListing::cancel()
{
    ++*m_generation;
}

void ExtraLibraryFilesListing::start(ExtraLibraryFiles::Sources sources, QSet<QString> excluded, WorkerStep step)
{
    const std::uint64_t generation = ++*m_generation;
    (void)QtConcurrent::run([counter = m_generation, generation, sources = std::move(sources),
                             excluded = std::move(excluded), step = std::move(step)] {
        // A listing superseded before it started reads no folder.
        if (counter->load() != generation)
            return;
        std::function<void()> answer = step(ExtraLibraryFiles::listFiles(sources, excluded));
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
