#pragma once

#include "foundation/NewestPoolAnswer.h"
#include "library/ExtraLibraryFiles.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

namespace corvallet {

// One requester's listings of the other library files on the thread pool.
// Each answer comes back on the main thread: only the newest request's (an
// older one still running is superseded), and none once this object is gone.
// The caller reads the settings when it asks (ExtraLibraryFiles::savedSources),
// so a listing never touches defaults that may be gone by the time it runs.
// Main-thread object.
class ExtraLibraryFilesListing {
public:
    // Runs on the pool with the listed files; what it returns runs on the main
    // thread while the request is still the newest.
    using WorkerStep = std::function<std::function<void()>(QList<QUrl> files)>;

    void start(ExtraLibraryFiles::Sources sources, QSet<QString> excluded, WorkerStep step);
    // No answer of a request made so far arrives.
    void cancel();

private:
    NewestPoolAnswer m_answer;
};

}  // namespace corvallet
