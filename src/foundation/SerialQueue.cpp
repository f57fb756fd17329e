// Boost 1.74's Asio needs <utility> ahead of it under C++20.
#include <utility>

#include "SerialQueue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QDebug>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace asio = boost::asio;

namespace corvallet {

namespace {
thread_local SerialQueue* t_currentQueue = nullptr;

// The kernel keeps 15 bytes of a thread name; the tail of a reverse-DNS label
// is what differs between queues.
QByteArray threadNameFor(const QString& label)
{
    QByteArray name = label.right(15).toUtf8();
    while (name.size() > 15 || (!name.isEmpty() && (static_cast<unsigned char>(name.front()) & 0xC0) == 0x80))
        name.remove(0, 1);
    return name;
}
}  // namespace

struct SerialQueue::Impl {
    explicit Impl(QString queueLabel) : label(std::move(queueLabel)) {}

    QString label;
    // Not the one-thread hint: with it, work posted from the queue thread waits
    // in a thread-private list until the running item returns, so an item
    // posted from outside after sync() woke its caller could overtake it.
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::thread thread;

    // Touched on the queue thread only.
    struct Delayed {
        DelayedWork work;
        std::function<void()> fn;
    };
    std::multimap<std::chrono::steady_clock::time_point, Delayed> delayed;
    asio::steady_timer timer{context};
    bool stopping = false;

    void addDelayed(std::chrono::steady_clock::time_point deadline, DelayedWork work, std::function<void()> fn)
    {
        if (stopping || !work.isPending())
            return;
        // upper_bound keeps equal deadlines in submission order.
        const auto it = delayed.emplace_hint(delayed.upper_bound(deadline), deadline, Delayed{std::move(work), std::move(fn)});
        if (it == delayed.begin())
            arm();
    }

    void arm()
    {
        timer.expires_at(delayed.begin()->first);
        timer.async_wait([this](const boost::system::error_code& error) {
            if (!error)
                runDue();
        });
    }

    void runDue()
    {
        const auto now = std::chrono::steady_clock::now();
        while (!stopping && !delayed.empty() && delayed.begin()->first <= now) {
            Delayed item = std::move(delayed.begin()->second);
            delayed.erase(delayed.begin());
            if (item.work.begin())
                runLogged(item.fn);
        }
        if (!stopping && !delayed.empty())
            arm();
    }

    void beginShutdown()
    {
        stopping = true;
        // Moved out first: the work's captures may submit more work as they go.
        auto dropped = std::move(delayed);
        delayed.clear();
        timer.cancel();
        for (const auto& [deadline, item] : dropped)
            item.work.cancel();
        dropped.clear();
    }

    // A throwing work item must not take the queue down with it.
    bool runLogged(const std::function<void()>& fn)
    {
        try {
            fn();
            return true;
        } catch (const std::exception& error) {
            qCritical().noquote() << "Work on queue" << label << "threw:" << error.what();
        } catch (...) {
            qCritical().noquote() << "Work on queue" << label << "threw an unknown exception";
        }
        return false;
    }

    void run()
    {
        // Asio lets run() be entered again after an exception escaped a handler.
        while (!runLogged([this] { context.run(); })) {
        }
    }
};

SerialQueue::SerialQueue(QString label) : m_impl(std::make_shared<Impl>(std::move(label)))
{
    m_impl->thread = std::thread([impl = m_impl, self = this] {
        t_currentQueue = self;
        pthread_setname_np(pthread_self(), threadNameFor(impl->label).constData());
        impl->run();
        t_currentQueue = nullptr;
    });
}

SerialQueue::~SerialQueue()
{
    const std::shared_ptr<Impl> impl = m_impl;
    if (isCurrent()) {
        impl->beginShutdown();
        impl->guard.reset();
        t_currentQueue = nullptr;
        impl->thread.detach();
        return;
    }
    asio::post(impl->context, [raw = impl.get()] { raw->beginShutdown(); });
    impl->guard.reset();
    impl->thread.join();
}

const QString& SerialQueue::label() const
{
    return m_impl->label;
}

void SerialQueue::async(std::function<void()> work)
{
    asio::post(m_impl->context, std::move(work));
}

void SerialQueue::syncWait(const std::function<void()>& work)
{
    // Shared so the queue thread never touches the caller's stack after the
    // caller has woken and returned.
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    auto completion = std::make_shared<Completion>();
    asio::post(m_impl->context, [completion, &work] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(completion->mutex);
        completion->error = error;
        completion->finished = true;
        completion->done.notify_one();
    });
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&] { return completion->finished; });
    if (completion->error)
        std::rethrow_exception(completion->error);
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == this;
}

asio::io_context& SerialQueue::ioContext()
{
    return m_impl->context;
}

SerialQueue* SerialQueue::current()
{
    return t_currentQueue;
}

struct SerialQueue::Wake::State : std::enable_shared_from_this<State> {
    State(asio::io_context& context, std::function<void()> fn) : descriptor(context), work(std::move(fn)) {}

    asio::posix::stream_descriptor descriptor;
    int fd = -1;  // owned by descriptor once it holds it; -1: rings post through `queue`
    std::function<void()> work;
    std::weak_ptr<Impl> queue;
    std::atomic<bool> ended{false};

    // Queue thread: waits for the next ring.
    void arm()
    {
        descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                              [self = shared_from_this()](const boost::system::error_code& error) {
                                  if (error || self->ended.load())
                                      return;
                                  quint64 rings = 0;
                                  (void)!::read(self->fd, &rings, sizeof rings);
                                  if (const auto impl = self->queue.lock())
                                      impl->runLogged(self->work);
                                  self->arm();
                              });
    }
};

SerialQueue::Wake::Wake(std::shared_ptr<State> state) : m_state(std::move(state)) {}

SerialQueue::Wake::~Wake()
{
    m_state->ended.store(true);
    if (const auto impl = m_state->queue.lock())
        asio::post(impl->context, [state = m_state] {
            boost::system::error_code ignored;
            state->descriptor.close(ignored);
        });
}

void SerialQueue::Wake::ring()
{
    if (m_state->fd >= 0) {
        const quint64 one = 1;
        (void)!::write(m_state->fd, &one, sizeof one);
        return;
    }
    if (const auto impl = m_state->queue.lock())
        asio::post(impl->context, [state = m_state] {
            if (!state->ended.load())
                if (const auto alive = state->queue.lock())
                    alive->runLogged(state->work);
        });
}

std::unique_ptr<SerialQueue::Wake> SerialQueue::makeWake(std::function<void()> work)
{
    auto state = std::make_shared<Wake::State>(m_impl->context, std::move(work));
    state->queue = m_impl;
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0) {
        boost::system::error_code error;
        state->descriptor.assign(fd, error);
        if (error)
            ::close(fd);
        else
            state->fd = fd;
    }
    if (state->fd >= 0)
        asio::post(m_impl->context, [state] { state->arm(); });
    return std::unique_ptr<Wake>(new Wake(std::move(state)));
}

const Clock& SerialQueue::clock() const
{
    return SystemClock::shared();
}

DelayedWork SerialQueue::scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work)
{
    DelayedWork handle = DelayedWork::create();
    // SystemClock reads CLOCK_MONOTONIC, which is steady_clock's origin too.
    const std::chrono::steady_clock::time_point at(std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
    asio::post(m_impl->context, [raw = m_impl.get(), at, handle, work = std::move(work)]() mutable {
        raw->addDelayed(at, handle, std::move(work));
    });
    return handle;
}

}  // namespace corvallet
