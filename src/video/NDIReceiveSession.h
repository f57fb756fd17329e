#pragma once

#include "platform/media/VideoFramePool.h"
#include "platform/ndi/NDIRecords.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

namespace corvallet {

class NDIRuntime;

// One NDI receiver and the thread that captures from it. The receiver handle
// is destroyed only once the thread has left the runtime: by stop() after
// joining it, or - when a capture call (or a frame consumer) is still stuck
// after stop()'s wait - by the thread itself on its way out, so that neither
// a teardown nor a quit ever waits on the runtime for long and no handle is
// freed under a running call.
class NDIReceiveSession {
public:
    enum class StepResult { handled, idle, finish };
    // One capture step on the session's thread. `idle` (nothing arrived)
    // yields before the next; `finish` ends the loop.
    using Step = std::function<StepResult(NDIReceiveSession&)>;
    using LogFn = std::function<void(const QString& level, const QString& message)>;

    struct Options {
        std::shared_ptr<const NDIRuntime> runtime;
        ndi::ReceiverHandle receiver = nullptr;
        QString sourceName;
        QString threadLabel;  // "corvallet.ndi.receive", "corvallet.ndi.pip"
        bool logLifecycle = false;
        LogFn log;
        // Counts receivers handed to their thread to destroy (still alive).
        std::shared_ptr<std::atomic<int>> strandedReceivers;
    };

    static std::shared_ptr<NDIReceiveSession> start(Options options, Step step);
    ~NDIReceiveSession();

    NDIReceiveSession(const NDIReceiveSession&) = delete;
    NDIReceiveSession& operator=(const NDIReceiveSession&) = delete;

    // Ends the loop and destroys the receiver, waiting at most `wait` for the
    // thread; true when it was destroyed here, false when the thread does it.
    // Call once, from the owner's queue.
    bool stop(std::chrono::milliseconds wait);

    ndi::ReceiverHandle receiver() const { return m_options.receiver; }
    const NDIRuntime& runtime() const { return *m_options.runtime; }
    const QString& sourceName() const { return m_options.sourceName; }
    bool isCancelled() const { return m_cancelled.load(); }

    // The session thread's own: one pool per receiver, and when the main
    // thread was last sent a frame.
    VideoFramePool pool;
    std::optional<std::chrono::nanoseconds> lastUIVideoUpdate;

private:
    explicit NDIReceiveSession(Options options);
    void run(const Step& step);
    void destroyReceiver();

    Options m_options;
    std::atomic<bool> m_cancelled{false};
    std::binary_semaphore m_exitSignal{0};
    std::mutex m_lock;
    bool m_exited = false;
    bool m_destroyOnExit = false;
    std::thread m_thread;
};

}  // namespace corvallet
