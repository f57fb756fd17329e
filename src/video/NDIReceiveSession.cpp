#include "video/NDIReceiveSession.h"

#include "platform/ndi/NDIRuntime.h"

#include <pthread.h>

namespace corvallet {

NDIReceiveSession::NDIReceiveSession(Options options) : m_options(std::move(options))
{
    if (!m_options.strandedReceivers)
        m_options.strandedReceivers = std::make_shared<std::atomic<int>>(0);
}

NDIReceiveSession::~NDIReceiveSession()
{
    // stop() joined or detached the thread. A session never stopped is last
    // released by its own thread once the loop ended by itself.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    destroyReceiver();
}

std::shared_ptr<NDIReceiveSession> NDIReceiveSession::start(Options options, Step step)
{
    std::shared_ptr<NDIReceiveSession> session(new NDIReceiveSession(std::move(options)));
    // The thread holds the session, so the receiver and the pool stay valid
    // for as long as it runs, whoever else lets go.
    session->m_thread = std::thread([session, step = std::move(step)] { session->run(step); });
    return session;
}

void NDIReceiveSession::run(const Step& step)
{
    // The OS keeps 15 characters; the end of the label tells threads apart.
    pthread_setname_np(pthread_self(), m_options.threadLabel.right(15).toUtf8().constData());
    if (m_options.logLifecycle)
        m_options.log(QStringLiteral("INFO"), QStringLiteral("Receive thread started (receiver %1)")
                                                  .arg(m_options.receiver ? QStringLiteral("ok") : QStringLiteral("NIL")));
    std::int64_t passes = 0;
    while (!m_cancelled.load() && m_options.receiver) {
        const StepResult result = step(*this);
        if (result == StepResult::finish)
            break;
        ++passes;
        if (result == StepResult::idle)
            std::this_thread::yield();
    }
    if (m_options.logLifecycle)
        m_options.log(QStringLiteral("INFO"), QStringLiteral("Receive thread exited after %1 pass(es)").arg(passes));
    bool destroy = false;
    {
        std::lock_guard guard(m_lock);
        m_exited = true;
        destroy = m_destroyOnExit;
    }
    if (destroy) {
        destroyReceiver();
        m_options.strandedReceivers->fetch_sub(1);
    }
    m_exitSignal.release();
}

bool NDIReceiveSession::stop(std::chrono::milliseconds wait)
{
    m_cancelled.store(true);
    if (!m_exitSignal.try_acquire_for(wait)) {
        std::lock_guard guard(m_lock);
        if (!m_exited) {
            m_destroyOnExit = true;
            m_options.strandedReceivers->fetch_add(1);
            m_thread.detach();
            m_options.log(QStringLiteral("WARN"),
                          QStringLiteral("Receiver for %1 still busy after %2 s; it is destroyed when its capture returns")
                              .arg(m_options.sourceName, QString::number(double(wait.count()) / 1000.0)));
            return false;
        }
    }
    m_thread.join();
    destroyReceiver();
    return true;
}

void NDIReceiveSession::destroyReceiver()
{
    if (m_options.receiver && m_options.runtime->recvDestroy)
        m_options.runtime->recvDestroy(m_options.receiver);
    m_options.receiver = nullptr;
}

}  // namespace corvallet
