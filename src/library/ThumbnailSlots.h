#pragma once

#include "foundation/Tasks.h"

#include <QCoro/QCoroTask>

namespace corvallet {

// The frame grabs the library's thumbnails may run at once, application-wide:
// two. Callers past the limit wait and are served one per release, oldest
// first. Main thread (a waiter resumes on a later turn of the main loop).
class ThumbnailSlots {
public:
    explicit ThumbnailSlots(int slotCount = 2);

    // The process-wide instance, created on first use.
    static ThumbnailSlots& shared();

    // Returns when the caller holds a slot.
    QCoro::Task<void> acquire();
    // Passes the caller's slot to the oldest waiter, or back to the pool.
    void release();

    int available() const { return m_semaphore.available(); }
    int waiting() const { return m_semaphore.waiting(); }

private:
    AsyncSemaphore m_semaphore;
};

}  // namespace corvallet
