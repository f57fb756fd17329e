#include "platform/media/SoundServerCalls.h"

#include <thread>

namespace corvallet {

bool SoundServerCalls::run(std::function<void()> call)
{
    auto done = std::make_shared<bool>(false);
    std::unique_lock guard(m_shared->lock);
    // The worker holds the shared state while it runs the call.
    m_shared->queue.push_back([call = std::move(call), done, shared = m_shared.get()]() mutable {
        call();
        call = nullptr;
        std::lock_guard finished(shared->lock);
        *done = true;
        shared->wake.notify_all();
    });
    if (!m_shared->working) {
        m_shared->working = true;
        std::thread(&SoundServerCalls::work, m_shared).detach();
    }
    if (m_shared->overran)
        return false;
    if (m_shared->wake.wait_for(guard, kLimit, [&] { return *done; }))
        return true;
    m_shared->overran = true;
    return false;
}

bool SoundServerCalls::overran() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->overran;
}

void SoundServerCalls::work(std::shared_ptr<Shared> shared)
{
    std::unique_lock guard(shared->lock);
    while (!shared->queue.empty()) {
        std::function<void()> call = std::move(shared->queue.front());
        shared->queue.pop_front();
        guard.unlock();
        call();
        call = nullptr;
        guard.lock();
    }
    shared->working = false;
    shared->overran = false;
}

}  // namespace corvallet
