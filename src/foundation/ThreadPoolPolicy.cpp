/*
 * Sizes Qt's global thread pool: two processors give 2 + 16 = 18 threads.
 */
#include "foundation/ThreadPoolPolicy.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace corvallet::ThreadPoolPolicy {

void applyAtStart()
{
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, QThread::idealThreadCount()) + kHeldRoom);
}

}  // namespace corvallet::ThreadPoolPolicy
