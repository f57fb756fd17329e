#include "ChildSpawner.h"

#include <QLoggingCategory>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace corvallet {

namespace {

Q_LOGGING_CATEGORY(lcSpawner, "corvallet.spawner")

using SteadyClock = std::chrono::steady_clock;

// A spawn the spawner has not answered by then is a start failure; later
// requests go on.
constexpr auto kAnswerLimit = std::chrono::seconds(10);

constexpr std::uint32_t kHasInput = 1, kHasOutput = 2, kHasError = 4;

struct RequestHeader {
    std::uint64_t sequence = 0;
    std::uint32_t payloadBytes = 0;
    std::uint32_t descriptors = 0;
};

struct AnswerRecord {
    std::uint64_t sequence = 0;
    std::int32_t pid = -1;
    std::int32_t error = 0;
};

int g_socket = -1;  // this process's end
std::atomic<bool> g_running{false};
std::mutex g_exchange;
std::uint64_t g_sequence = 0;
std::once_flag g_fallbackSaid;

void putString(std::string& out, const std::string& text)
{
    const auto size = static_cast<std::uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(text);
}

bool takeString(const char*& at, const char* end, std::string& text)
{
    std::uint32_t size = 0;
    if (end - at < static_cast<std::ptrdiff_t>(sizeof size))
        return false;
    std::memcpy(&size, at, sizeof size);
    at += sizeof size;
    if (end - at < static_cast<std::ptrdiff_t>(size))
        return false;
    text.assign(at, size);
    at += size;
    return true;
}

void putList(std::string& out, const std::vector<std::string>& list)
{
    putString(out, std::to_string(list.size()));
    for (const std::string& item : list)
        putString(out, item);
}

bool takeList(const char*& at, const char* end, std::vector<std::string>& list)
{
    std::string count;
    if (!takeString(at, end, count))
        return false;
    const unsigned long n = std::strtoul(count.c_str(), nullptr, 10);
    for (unsigned long i = 0; i < n; ++i) {
        std::string item;
        if (!takeString(at, end, item))
            return false;
        list.push_back(std::move(item));
    }
    return true;
}

// Reads or sends all of `size` bytes; false at the end of the stream or on a
// failure.
bool moveAll(int fd, void* data, size_t size, bool reading)
{
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = reading ? ::read(fd, at, size) : ::send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size)
{
    return moveAll(fd, data, size, true);
}

bool writeAll(int fd, void* data, size_t size)
{
    return moveAll(fd, data, size, false);
}

// The spawner's side of one request: the header with its descriptors, then
// the order itself.
bool receiveOrder(int socket, RequestHeader& header, SpawnOrder& order, std::vector<int>& received)
{
    iovec vector{&header, sizeof header};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof header))
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            received.push_back(fd);
        }
    }
    std::string payload(header.payloadBytes, '\0');
    if (!readAll(socket, payload.data(), payload.size()))
        return false;
    const char* at = payload.data();
    const char* end = at + payload.size();
    if (!takeString(at, end, order.program) || !takeList(at, end, order.arguments)
        || !takeList(at, end, order.environment) || !takeString(at, end, order.workingDirectory)
        || !takeString(at, end, order.outputFile))
        return false;
    size_t next = 0;
    const auto nextFd = [&](std::uint32_t flag) { return (header.descriptors & flag) && next < received.size() ? received[next++] : -1; };
    order.standardInput = nextFd(kHasInput);
    order.standardOutput = nextFd(kHasOutput);
    order.standardError = nextFd(kHasError);
    return true;
}

// Forks the intermediate, which spawns the child, says its id through a pipe
// and exits; once it is reaped the child is this process's parent's.
AnswerRecord spawnThroughIntermediate(const SpawnOrder& order)
{
    AnswerRecord answer;
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) {
        answer.error = errno;
        return answer;
    }
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        answer.error = errno;
        ::close(said[0]);
        ::close(said[1]);
        return answer;
    }
    if (intermediate == 0) {
        const SpawnAnswer spawned = ChildSpawner::spawnHere(order);
        const std::int32_t record[2] = {spawned.pid, spawned.error};
        ssize_t ignored = ::write(said[1], record, sizeof record);
        (void)ignored;
        ::_exit(0);
    }
    ::close(said[1]);
    std::int32_t record[2] = {-1, EIO};
    if (!readAll(said[0], record, sizeof record))
        record[1] = EIO;
    ::close(said[0]);
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
    answer.pid = record[0];
    answer.error = record[1];
    return answer;
}

[[noreturn]] void serve(int socket)
{
    for (;;) {
        RequestHeader header;
        SpawnOrder order;
        std::vector<int> received;
        if (!receiveOrder(socket, header, order, received))
            ::_exit(0);  // the application has gone (or spoke nonsense)
        AnswerRecord answer = spawnThroughIntermediate(order);
        answer.sequence = header.sequence;
        for (int fd : received)
            ::close(fd);
        if (!writeAll(socket, &answer, sizeof answer))
            ::_exit(0);
    }
}

void killStale(pid_t pid)
{
    // A child whose answer came too late: ours, so end and reap it.
    ::kill(-pid, SIGKILL);
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

void sayFallback()
{
    std::call_once(g_fallbackSaid, [] {
        qCWarning(lcSpawner) << "no child spawner answers; children start from this process and wait with it "
                                "while a folder it holds a file of hangs";
    });
}

bool waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Sends without blocking past the deadline.
bool sendBounded(const msghdr* first, const std::string& payload, SteadyClock::time_point deadline)
{
    ssize_t n;
    do {
        n = ::sendmsg(g_socket, first, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(first->msg_iov[0].iov_len))
        return false;
    size_t done = 0;
    while (done < payload.size()) {
        if (!waitFor(g_socket, POLLOUT, deadline))
            return false;
        const ssize_t w = ::send(g_socket, payload.data() + done, payload.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

void ChildSpawner::startAtLaunch()
{
    static std::once_flag started;
    std::call_once(started, [] {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        // Children whose intermediate has gone are reparented here.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t parent = ::getpid();
        const pid_t spawner = ::fork();
        if (spawner < 0) {
            ::close(pair[0]);
            ::close(pair[1]);
            return;
        }
        if (spawner == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            ::prctl(PR_SET_NAME, "corvallet-spawn");
            const int own = pair[1];
            // Nothing but the standard descriptors and the socket.
            if (own > 3)
                ::close_range(3, static_cast<unsigned>(own - 1), 0);
            ::close_range(static_cast<unsigned>(own + 1), ~0U, 0);
            signal(SIGPIPE, SIG_IGN);
            serve(own);
        }
        ::close(pair[1]);
        g_socket = pair[0];
        g_running = true;
    });
}

bool ChildSpawner::running()
{
    return g_running.load();
}

SpawnAnswer ChildSpawner::spawn(const SpawnOrder& order)
{
    if (!g_running.load()) {
        sayFallback();
        return spawnHere(order);
    }
    // The spawner's working directory is the one at launch, not this
    // process's now.
    std::string workingDirectory = order.workingDirectory;
    if (workingDirectory.empty()) {
        char here[4096];
        if (::getcwd(here, sizeof here))
            workingDirectory = here;
    }
    std::string payload;
    putString(payload, order.program);
    putList(payload, order.arguments);
    putList(payload, order.environment);
    putString(payload, workingDirectory);
    putString(payload, order.outputFile);

    std::lock_guard lock(g_exchange);
    RequestHeader header;
    header.sequence = ++g_sequence;
    header.payloadBytes = static_cast<std::uint32_t>(payload.size());
    int fds[3];
    int count = 0;
    for (auto [fd, flag] : {std::pair{order.standardInput, kHasInput}, std::pair{order.standardOutput, kHasOutput},
                            std::pair{order.standardError, kHasError}}) {
        if (fd >= 0) {
            header.descriptors |= flag;
            fds[count++] = fd;
        }
    }
    iovec vector{&header, sizeof header};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
    }

    const auto deadline = SteadyClock::now() + kAnswerLimit;
    const auto spawnerGone = [&] {
        g_running = false;
        sayFallback();
        return spawnHere(order);
    };
    if (!sendBounded(&message, payload, deadline)) {
        if (errno == EPIPE || errno == ECONNRESET)
            return spawnerGone();
        // Part of a request may be on the socket: nothing after it would
        // be read in step.
        g_running = false;
        SpawnAnswer failed;
        failed.failure = QStringLiteral("the child spawner took no request within %1 s").arg(kAnswerLimit.count());
        return failed;
    }
    for (;;) {
        if (!waitFor(g_socket, POLLIN, deadline)) {
            SpawnAnswer failed;
            failed.failure = QStringLiteral("the child spawner did not answer within %1 s").arg(kAnswerLimit.count());
            return failed;
        }
        AnswerRecord answer;
        if (!readAll(g_socket, &answer, sizeof answer))
            return spawnerGone();
        if (answer.sequence != header.sequence) {
            if (answer.pid > 0)
                killStale(answer.pid);
            continue;
        }
        SpawnAnswer result;
        result.pid = answer.pid;
        result.error = answer.error;
        return result;
    }
}

SpawnAnswer ChildSpawner::spawnHere(const SpawnOrder& order)
{
    std::vector<char*> argv;
    for (const std::string& s : order.arguments)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& s : order.environment)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (order.outputFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, order.standardOutput, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, order.standardError, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, order.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (order.standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, order.standardInput, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!order.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, order.workingDirectory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigmask(&attributes, &emptyMask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    SpawnAnswer answer;
    pid_t pid = -1;
    answer.error = ::posix_spawnp(&pid, order.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (answer.error == 0)
        answer.pid = pid;
    return answer;
}

}  // namespace corvallet
