/*
 * Starts a child through ChildSpawner, then feeds and drains its pipes from one poll loop on the
 * calling thread until the child is reaped. prepareOrder() turns the request into a SpawnOrder for
 * run() and startDetached() alike. In run() the pipes come first, the child's ends are closed here
 * right after the spawn, and the loop then watches exit, time limit, cancel flag and streams
 * together. The asynchronous forms run the same two functions on a pool kept for children.
 */
#include "ChildProcess.h"

#include "foundation/ChildSpawner.h"
#include "foundation/FutureOnMain.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

namespace corvallet {

namespace {

using SteadyClock = std::chrono::steady_clock;

QString childErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A pipe whose ends are close-on-exec (children started concurrently by other
// threads must not inherit them) and never one of the standard descriptors,
// which the child's dup2 would otherwise clobber.
bool makePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] < 3) {
            // F_DUPFD_CLOEXEC gives the lowest free descriptor from 3 up: an end that came as 0
            // moves to 3 if that is free. On failure -1 is stored, which the check after the loop
            // sees.
            const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
            ::close(fds[i]);
            fds[i] = moved;
        }
    }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
        return false;
    }
    return true;
}

// Leaves -1 behind, so a second call on the same variable does nothing.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One captured stream. It owns `fd`, which becomes -1 at the end of the stream and so drops out of
// the poll set; the bytes and the flag belong to the result.
struct Capture {
    int fd = -1;
    QByteArray* bytes = nullptr;
    bool* truncated = nullptr;
    qsizetype limit = 0;

    // Reads what is there; false once the stream reached its end or failed.
    bool drain()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                // Reading goes on past the limit so that the child does not stall on a full pipe.
                // With a limit of 100 and 90 bytes held, a read of 30 appends 10 and sets the
                // flag.
                const qsizetype room = std::max<qsizetype>(0, limit - bytes->size());
                if (n > room)
                    *truncated = true;
                bytes->append(buffer, std::min<qsizetype>(n, room));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Empty for now, the normal way out. The descriptor must be non-blocking, or read()
            // would hold up the time limit and the cancel flag while the child is silent.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            closeFd(fd);
            return false;
        }
    }
};

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the
// whole application; block it on this thread while feeding the child.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before belongs to someone else, and the destructor must leave
        // it pending.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeBlock()
    {
        // A SIGPIPE raised by our own writes is still pending and would be delivered as soon as
        // the mask is restored, so it is taken first. The zero timeout keeps this from waiting.
        // The mask is per thread, so the object must end on the thread that made it.
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                sigtimedwait(&m_pipe, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Gives -1 where the kernel lacks the call; run() then looks for the exit more often instead.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

QThreadPool& childProcessPool()
{
    // Waiting children would otherwise hold the global pool's few threads.
    static QThreadPool* pool = [] {
        // Never deleted: the destructor of a QThreadPool waits for its running jobs, here for the
        // children.
        auto* p = new QThreadPool;
        // A 65th job queues until one ends. Its time limit does not run meanwhile, since run()
        // starts the clock after the spawn.
        p->setMaxThreadCount(64);
        return p;
    }();
    return *pool;
}

}  // namespace

QString ChildProcessResult::summary() const
{
    if (!started)
        return QStringLiteral("failed to start: ") + startError;
    // Asked before the signal and exit code, because a child ended at the limit usually has a
    // signal too and would read as "signal 15".
    if (timedOut)
        return QStringLiteral("timed out");
    if (cancelled)
        return QStringLiteral("cancelled");
    if (exitSignal != 0)
        return QStringLiteral("signal ") + QString::number(exitSignal);
    return QStringLiteral("exit ") + QString::number(exitCode);
}

namespace {

// The program, arguments and environment of the child; false with
// `result.startError` set when it cannot be started at all.
bool prepareOrder(const ChildProcessRequest& request, SpawnOrder& order, ChildProcessResult& result)
{
    if (request.program.isEmpty()) {
        result.startError = QStringLiteral("no program given");
        return false;
    }
    if (!request.workingDirectory.isEmpty() && !QFileInfo(request.workingDirectory).isDir()) {
        result.startError = QStringLiteral("working directory %1 does not exist").arg(request.workingDirectory);
        return false;
    }
    order.program = request.program.toStdString();
    // argv[0] is the program itself by convention; the request's arguments follow it.
    order.arguments.push_back(order.program);
    for (const QString& argument : request.arguments)
        order.arguments.push_back(argument.toStdString());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = request.environment.begin(); it != request.environment.end(); ++it)
        environment.insert(it.key(), it.value());
    for (const QString& entry : environment.toStringList())
        order.environment.push_back(entry.toStdString());
    order.workingDirectory = request.workingDirectory.toStdString();
    return true;
}

QString startErrorOf(const ChildProcessRequest& request, const SpawnAnswer& spawned)
{
    // `failure` is set when the spawner took or answered no request; otherwise the errno value of
    // the start tells the reason.
    return spawned.failure.isEmpty() ? QStringLiteral("%1: %2").arg(request.program, childErrnoText(spawned.error))
                                     : QStringLiteral("%1: %2").arg(request.program, spawned.failure);
}

}  // namespace

ChildProcessResult ChildProcess::run(const ChildProcessRequest& request)
{
    ChildProcessResult result;
    // Everything the child needs is prepared before it exists.
    SpawnOrder order;
    if (!prepareOrder(request, order, result))
        return result;

    const bool feedInput = !request.standardInput.isEmpty();
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    if (!makePipe(outPipe) || !makePipe(errPipe) || (feedInput && !makePipe(inPipe))) {
        result.startError = QStringLiteral("cannot create pipes: ") + childErrnoText(errno);
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &inPipe[0], &inPipe[1]})
            closeFd(*fd);
        return result;
    }

    order.outputFile = request.standardOutputFile.toStdString();
    order.standardOutput = outPipe[1];
    // When merged, nobody holds the write end of the error pipe after the spawn, so that stream
    // ends at its first read and standardError stays empty. The same happens to both pipes when an
    // output file is set.
    order.standardError = request.mergeStandardError ? outPipe[1] : errPipe[1];
    order.standardInput = feedInput ? inPipe[0] : -1;

    const SpawnAnswer spawned = ChildSpawner::spawn(order);
    const pid_t pid = spawned.pid;
    // These copies must go: a write end kept open here would hide the end of the child's output,
    // and a read end kept open would hide that the child stopped reading.
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closeFd(inPipe[0]);
    if (pid <= 0) {
        result.startError = startErrorOf(request, spawned);
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        closeFd(inPipe[1]);
        return result;
    }
    result.started = true;
    result.processId = pid;

    std::optional<SigpipeBlock> sigpipeBlock;
    if (feedInput)
        sigpipeBlock.emplace();

    Capture out{outPipe[0], &result.standardOutput, &result.standardOutputTruncated, request.maxOutputBytes};
    Capture err{errPipe[0], &result.standardError, &result.standardErrorTruncated, request.maxOutputBytes};
    // Affects our ends alone; the child's ends of the pipes stay blocking, as programs expect.
    setNonBlocking(out.fd);
    setNonBlocking(err.fd);
    int inFd = inPipe[1];
    qsizetype inWritten = 0;
    if (inFd >= 0)
        setNonBlocking(inFd);
    // Becomes readable when the child exits, so poll() wakes at once.
    int pidFd = openPidFd(pid);

    // Time spent waiting for the spawner does not count towards the limit.
    const auto started = SteadyClock::now();
    const bool limited = request.timeLimit.count() > 0;
    const auto deadline = started + request.timeLimit;
    bool terminating = false;
    bool killed = false;
    SteadyClock::time_point killAt;
    int status = 0;

    // The negative id signals the whole group, whose leader is the child. Runs at most once, as
    // `terminating` guards both callers, so only one of the two flags is set. With a limit of 5000
    // ms and a grace of 2000 ms, SIGKILL comes at about 7000 ms.
    const auto endGroup = [&](bool timedOut) {
        terminating = true;
        (timedOut ? result.timedOut : result.cancelled) = true;
        ::kill(-pid, SIGTERM);
        killAt = SteadyClock::now() + request.terminateGrace;
    };

    for (;;) {
        // Exited? Look without reaping first: while the child is unreaped its
        // id cannot be reused, so signalling its group stays safe.
        siginfo_t info{};
        // With WNOHANG this also returns 0 while the child still runs; `info` was zeroed, so
        // si_pid tells the two cases apart.
        const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid) {
            if (terminating)
                ::kill(-pid, SIGKILL);  // helpers left in the group after a time-out
            // Cannot wait long, as the child has already ended; this collects its status and frees
            // its id.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // Only after reaping: without the claim, the spawner's stray sweep could reap the
            // child first and its status would be lost.
            ChildSpawner::forget(pid);
            break;
        }

        const auto now = SteadyClock::now();
        // The exit check above comes first, so a child that has already ended is not marked as
        // timed out even if the deadline has passed.
        if (!terminating && limited && now >= deadline)
            endGroup(true);
        else if (!terminating && request.cancel && request.cancel->load())
            endGroup(false);
        if (terminating && !killed && now >= killAt) {
            ::kill(-pid, SIGKILL);
            killed = true;
        }

        // Rebuilt each round without the closed descriptors: poll() would report a finished stream
        // at once every time, and the loop would spin.
        std::vector<pollfd> fds;
        if (out.fd >= 0)
            fds.push_back({out.fd, POLLIN, 0});
        if (err.fd >= 0)
            fds.push_back({err.fd, POLLIN, 0});
        if (inFd >= 0)
            fds.push_back({inFd, POLLOUT, 0});
        if (pidFd >= 0)
            fds.push_back({pidFd, POLLIN, 0});

        // Wake for the next deadline; poll the cancel flag and, without a
        // pidfd, the child's state at a modest rate.
        auto wait = std::chrono::milliseconds(pidFd >= 0 ? 100 : 20);
        // The cast rounds down, so 1 ms is added: 3.6 ms left gives 4, and 0.4 ms gives 1 rather
        // than a busy loop of zero waits.
        const auto until = [&](SteadyClock::time_point t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t - now) + std::chrono::milliseconds(1);
        };
        if (!terminating && limited)
            wait = std::min(wait, until(deadline));
        if (terminating && !killed)
            wait = std::min(wait, until(killAt));
        // poll() takes a negative timeout as "wait for ever".
        wait = std::max(wait, std::chrono::milliseconds(0));
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR)
            ::usleep(10000);  // out of resources for a moment; the child is still ours to reap

        // Tried whatever poll() reported, since a non-blocking read with nothing there just
        // returns.
        if (out.fd >= 0)
            out.drain();
        if (err.fd >= 0)
            err.drain();
        if (inFd >= 0) {
            for (;;) {
                const qsizetype left = request.standardInput.size() - inWritten;
                if (left == 0) {
                    closeFd(inFd);  // end of input for the child
                    break;
                }
                const ssize_t n = ::write(inFd, request.standardInput.constData() + inWritten,
                                          static_cast<size_t>(std::min<qsizetype>(left, 65536)));
                if (n > 0) {
                    inWritten += n;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // The pipe is full; poll() says when the child has made room.
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                closeFd(inFd);  // the child stopped reading; the rest is dropped
                break;
            }
        }
    }

    // What the child wrote before exiting is still in the pipes. A helper
    // that inherited them may keep them open, so take only what is there.
    if (out.fd >= 0)
        out.drain();
    if (err.fd >= 0)
        err.drain();
    closeFd(out.fd);
    closeFd(err.fd);
    // Still open when the child ended without reading all its input.
    closeFd(inFd);
    closeFd(pidFd);

    // Independent of `timedOut` and `cancelled`: a child that answers SIGTERM by exiting cleanly
    // has exit code 0 here, yet succeeded() is false.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitSignal = WTERMSIG(status);
        result.exitCode = -1;
    }
    return result;
}

namespace {

// `work` on the children's pool, its result to `done` on the thread of
// `context`.
void onChildPool(std::function<ChildProcessResult()> work, QObject* context,
                 std::function<void(ChildProcessResult)> done)
{
    if (!context)
        context = QCoreApplication::instance();
    thenOnMain(QtConcurrent::run(&childProcessPool(), std::move(work)), context,
               [done = std::move(done)](ChildProcessResult result) {
                   if (done)
                       done(std::move(result));
               });
}

}  // namespace

void ChildProcess::runAsync(ChildProcessRequest request, QObject* context, std::function<void(ChildProcessResult)> done)
{
    // The job owns the request, so the caller's copy may go, and the shared cancel flag lives as
    // long as the job does.
    onChildPool([request = std::move(request)] { return run(request); }, context, std::move(done));
}

ChildProcessResult ChildProcess::startDetached(const ChildProcessRequest& request)
{
    ChildProcessResult result;
    SpawnOrder order;
    if (!prepareOrder(request, order, result))
        return result;
    // Keeps the spawner from claiming the child for a waiter, which leaves its reaping to the
    // spawner's side.
    order.detached = true;
    const SpawnAnswer spawned = ChildSpawner::spawn(order);
    if (spawned.pid <= 0) {
        result.startError = startErrorOf(request, spawned);
        return result;
    }
    result.started = true;
    // Also the id of the child's process group. Nothing here keeps the child unreaped, so once it
    // has ended the id may come to name another process.
    result.processId = spawned.pid;
    return result;
}

void ChildProcess::startDetachedAsync(ChildProcessRequest request, QObject* context,
                                      std::function<void(ChildProcessResult)> done)
{
    // Holds a pool thread for the start alone, not for the child's life.
    onChildPool([request = std::move(request)] { return startDetached(request); }, context, std::move(done));
}

}  // namespace corvallet
