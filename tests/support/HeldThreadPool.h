#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace corvallet::test {

// Keeps every thread of the global pool busy until released, so work handed
// to the pool meanwhile waits in its queue. (Nothing may be painted while it
// holds: Qt's raster painting uses the pool too.)
class HeldThreadPool {
public:
    HeldThreadPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_released.acquire();
            });
        }
        m_started.acquire(m_threads);
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool&) = delete;
    HeldThreadPool& operator=(const HeldThreadPool&) = delete;
    void release()
    {
        if (!m_open)
            m_released.release(m_threads);
        m_open = true;
    }

private:
    const int m_threads;
    QSemaphore m_started;
    QSemaphore m_released;
    bool m_open = false;
};

}  // namespace corvallet::test
