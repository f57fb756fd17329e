#include "library/ExtraLibraryFilesListing.h"
#include "foundation/FolderQueues.h"

namespace corvallet {

void ExtraLibraryFilesListing::cancel()
{
    m_answer.cancel();
}

void ExtraLibraryFilesListing::start(ExtraLibraryFiles::Sources sources, QSet<QString> excluded, WorkerStep step)
{
    // A listing superseded before it started reads no folder.
    // On the queue of the first folder listed (the folders are read in turn).
    const QString folder = !sources.folders.isEmpty() ? sources.folders.first()
        : !sources.files.isEmpty()                    ? FolderQueues::folderOf(sources.files.first())
                                                      : QString();
    m_answer.start(folder, [sources = std::move(sources), excluded = std::move(excluded),
                    step = std::move(step)](const std::function<bool()>&) {
        return step(ExtraLibraryFiles::listFiles(sources, excluded));
    });
}

}  // namespace corvallet
