#include "library/ThumbnailSlots.h"

namespace corvallet {

ThumbnailSlots::ThumbnailSlots(int slotCount) : m_semaphore(slotCount) {}

ThumbnailSlots& ThumbnailSlots::shared()
{
    static ThumbnailSlots instance;
    return instance;
}

QCoro::Task<void> ThumbnailSlots::acquire()
{
    // Without a token the wait ends only with a slot (or the semaphore's end
    // at process exit, when nothing grabs any more).
    co_await m_semaphore.acquire();
}

void ThumbnailSlots::release()
{
    m_semaphore.release();
}

}  // namespace corvallet
