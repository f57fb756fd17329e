#include "library/ExtraLibraryFilesListing.h"

namespace corvallet {

void ExtraLibraryFilesListing::cancel()
{
    m_answer.cancel();
}

void ExtraLibraryFilesListing::start(ExtraLibraryFiles::Sources sources, QSet<QString> excluded, WorkerStep step)
{
    // A listing superseded before it started reads no folder.
    m_answer.start([sources = std::move(sources), excluded = std::move(excluded),
                    step = std::move(step)](const std::function<bool()>&) {
        return step(ExtraLibraryFiles::listFiles(sources, excluded));
    });
}

}  // namespace corvallet
