#pragma once

#include "foundation/FolderQueues.h"
#include "support/TestSupport.h"

#include <QThreadPool>

#include <chrono>

namespace corvallet::test {

// Waits until the work handed to Qt's global pool and to the folders'
// queues (FolderQueues, their threads of their own too) has run, then hands
// this thread what that work posted to it. False when some is still under
// way at `limit` (a hang guard).
inline bool waitForBackgroundWork(std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const bool idle = waitUntil(
        [] {
            return QThreadPool::globalInstance()->waitForDone(0) && FolderQueues::busy().isEmpty()
                && FolderQueues::runningAlone() == 0;
        },
        limit);
    processEvents();
    return idle;
}

}  // namespace corvallet::test
