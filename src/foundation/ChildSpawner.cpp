#include "ChildSpawner.h"

#include <QLoggingCategory>

#include <dirent.h>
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
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace corvallet {

namespace {

Q_LOGGING_CATEGORY(lcSpawner, "corvallet.spawner")

using SteadyClock = std::chrono::steady_clock;

// A spawn the spawner has not answered by then is a start failure; later
// requests go on.
constexpr auto kAnswerLimit = std::chrono::seconds(10);

constexpr std::uint32_t kHasInput = 1, kHasOutput = 2, kHasError = 4;

// How often ended children that are not this process's to wait for are
// looked for.
constexpr auto kStraySweep = std::chrono::seconds(1);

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
std::atomic<bool> g_subreaper{false};
std::once_flag g_fallbackSaid;

// A request sent to the spawner, until its caller has taken the answer.
struct Request {
    bool detached = false;
    bool abandoned = false;  // its caller stopped waiting
    std::optional<AnswerRecord> answer;
};

// Sends are one at a time, so requests never interleave on the socket;
// answers come back in any order and are read by one thread of their own.
std::mutex g_sending;
std::mutex g_state;
std::condition_variable g_answered;
std::uint64_t g_sequence = 0;  // under g_state
std::map<std::uint64_t, Request> g_requests;  // under g_state
// Starts waited for whose child may exist but is not yet in g_claimed: while
// there are any, no child of this process is taken for a stray.
int g_starting = 0;  // under g_state
// Children some code of this process waits for; any other zombie child in a
// process group of its own is a stray to reap.
std::set<pid_t> g_claimed;  // under g_state
std::once_flag g_readerStarted;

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

// One child being started: its intermediate spawns it, says its id through
// a pipe and exits; once the intermediate is reaped the child is this
// process's parent's.
struct Intermediate {
    std::uint64_t sequence = 0;
    pid_t pid = -1;
    int said = -1;
};

// False with `failed` set when no intermediate could be made.
bool startIntermediate(const SpawnOrder& order, Intermediate& started, AnswerRecord& failed)
{
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) {
        failed.error = errno;
        return false;
    }
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        failed.error = errno;
        ::close(said[0]);
        ::close(said[1]);
        return false;
    }
    if (intermediate == 0) {
        const SpawnAnswer spawned = ChildSpawner::spawnHere(order);
        const std::int32_t record[2] = {spawned.pid, spawned.error};
        ssize_t ignored = ::write(said[1], record, sizeof record);
        (void)ignored;
        ::_exit(0);
    }
    ::close(said[1]);
    started.pid = intermediate;
    started.said = said[0];
    return true;
}

// Once the intermediate has said (or died): its answer.
AnswerRecord finishIntermediate(const Intermediate& intermediate)
{
    std::int32_t record[2] = {-1, EIO};
    if (!readAll(intermediate.said, record, sizeof record))
        record[1] = EIO;
    ::close(intermediate.said);
    while (::waitpid(intermediate.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    AnswerRecord answer;
    answer.sequence = intermediate.sequence;
    answer.pid = record[0];
    answer.error = record[1];
    return answer;
}

// Takes requests while earlier ones are still starting: a child whose start
// waits (its working directory or output file on a folder that hangs) holds
// up no other.
[[noreturn]] void serve(int socket)
{
    std::vector<Intermediate> starting;
    for (;;) {
        std::vector<pollfd> fds{{socket, POLLIN, 0}};
        for (const Intermediate& intermediate : starting)
            fds.push_back({intermediate.said, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            ::_exit(0);
        }
        for (size_t i = starting.size(); i-- > 0;) {
            if (fds[i + 1].revents == 0)
                continue;
            AnswerRecord answer = finishIntermediate(starting[i]);
            starting.erase(starting.begin() + static_cast<std::ptrdiff_t>(i));
            if (!writeAll(socket, &answer, sizeof answer))
                ::_exit(0);
        }
        if (fds[0].revents == 0)
            continue;
        RequestHeader header;
        SpawnOrder order;
        std::vector<int> received;
        if (!receiveOrder(socket, header, order, received))
            ::_exit(0);  // the application has gone (or spoke nonsense)
        Intermediate intermediate;
        intermediate.sequence = header.sequence;
        AnswerRecord failed;
        failed.sequence = header.sequence;
        const bool started = startIntermediate(order, intermediate, failed);
        for (int fd : received)
            ::close(fd);
        if (started)
            starting.push_back(intermediate);
        else if (!writeAll(socket, &failed, sizeof failed))
            ::_exit(0);
    }
}

// A child whose answer came too late: ours, so end and reap it. Called with
// g_state held.
void killStale(pid_t pid)
{
    g_claimed.insert(pid);
    ::kill(-pid, SIGKILL);
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ChildSpawner::forget(pid);
    }).detach();
}

void sayFallback()
{
    std::call_once(g_fallbackSaid, [] {
        qCWarning(lcSpawner) << "no child spawner answers; children start from this process and wait with it "
                                "while a folder it holds a file of hangs";
    });
}

std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> children;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return children;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        if (FILE* list = std::fopen(path.c_str(), "re")) {
            long pid = 0;
            while (std::fscanf(list, "%ld", &pid) == 1)
                children.push_back(static_cast<pid_t>(pid));
            std::fclose(list);
        }
    }
    ::closedir(tasks);
    return children;
}

// Whether `pid` is a zombie in a process group other than `group`.
bool zombieOutside(pid_t pid, pid_t group)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return false;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    // "pid (name) S ppid pgrp ...": the name may hold anything but ends at
    // the last ')'.
    const char* close = std::strrchr(line, ')');
    char state = 0;
    long parent = 0, pgrp = 0;
    if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3)
        return false;
    return state == 'Z' && static_cast<pid_t>(pgrp) != group;
}

// This process is a child subreaper, so what a child of a child leaves
// running (a browser xdg-open started, a daemon, a detached child) comes
// here when its parent ends. Those nobody here waits for are reaped once
// they have ended. Children this process forked itself share its process
// group unless they made their own (as every child started here does): the
// code that forked them reaps them. A zombie is reaped at the sweep after the
// one that found it, so code that reaps its own at once never loses one.
// Called with g_state held.
void reapStrays(std::set<pid_t>& found)
{
    if (g_starting > 0)
        return;
    const pid_t group = ::getpgrp();
    std::set<pid_t> zombies;
    for (pid_t pid : childrenOfThisProcess()) {
        if (g_claimed.contains(pid) || !zombieOutside(pid, group))
            continue;
        if (found.contains(pid))
            ::waitpid(pid, nullptr, WNOHANG);
        else
            zombies.insert(pid);
    }
    found = std::move(zombies);
}

// The one reader of the spawner's answers, which also reaps strays.
void readAnswers()
{
    bool reading = true;
    std::set<pid_t> zombies;
    auto nextSweep = SteadyClock::now() + kStraySweep;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextSweep - SteadyClock::now());
        pollfd p{g_socket, POLLIN, 0};
        const int ready = ::poll(&p, reading ? 1 : 0, std::max<int>(0, static_cast<int>(left.count())) + 1);
        if (ready > 0) {
            AnswerRecord answer;
            std::lock_guard lock(g_state);
            if (!readAll(g_socket, &answer, sizeof answer)) {
                reading = false;
                g_running = false;
                g_answered.notify_all();
                continue;
            }
            const auto request = g_requests.find(answer.sequence);
            if (request == g_requests.end())
                continue;
            const bool ours = answer.pid > 0 && !request->second.detached;
            if (!request->second.abandoned)
                --g_starting;
            if (request->second.abandoned) {
                g_requests.erase(request);
                if (ours)
                    killStale(answer.pid);
                continue;
            }
            if (ours)
                g_claimed.insert(answer.pid);
            request->second.answer = answer;
            g_answered.notify_all();
            continue;
        }
        if (SteadyClock::now() >= nextSweep) {
            std::lock_guard lock(g_state);
            reapStrays(zombies);
            nextSweep = SteadyClock::now() + kStraySweep;
        }
    }
}

// On the first start after the spawner's: not at launch, where this process
// must stay one thread a while longer.
void startReader()
{
    if (g_subreaper.load())
        std::call_once(g_readerStarted, [] { std::thread(readAnswers).detach(); });
}

// From this process, as without a spawner; claimed as at an answer.
SpawnAnswer spawnFromHere(const SpawnOrder& order)
{
    sayFallback();
    {
        std::lock_guard lock(g_state);
        ++g_starting;
    }
    const SpawnAnswer answer = ChildSpawner::spawnHere(order);
    std::lock_guard lock(g_state);
    --g_starting;
    if (answer.pid > 0 && !order.detached) {
        g_claimed.insert(answer.pid);
    } else if (answer.pid > 0 && !g_subreaper.load()) {
        // No stray reaper runs: the detached child is waited for here.
        std::thread([pid = answer.pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return answer;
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
        g_subreaper = true;
        g_running = true;
    });
}

bool ChildSpawner::running()
{
    return g_running.load();
}

SpawnAnswer ChildSpawner::spawn(const SpawnOrder& order)
{
    startReader();
    if (!g_running.load())
        return spawnFromHere(order);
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

    RequestHeader header;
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
    std::unique_lock state(g_state);
    header.sequence = ++g_sequence;
    g_requests[header.sequence].detached = order.detached;
    ++g_starting;
    const auto unsent = [&] {
        g_requests.erase(header.sequence);
        --g_starting;
    };
    state.unlock();
    bool sent;
    int sendError = 0;
    {
        std::lock_guard sending(g_sending);
        sent = g_running.load() && sendBounded(&message, payload, deadline);
        sendError = errno;
    }
    state.lock();
    if (!sent) {
        unsent();
        state.unlock();
        if (!g_running.load() || sendError == EPIPE || sendError == ECONNRESET) {
            g_running = false;
            return spawnFromHere(order);
        }
        // Part of a request may be on the socket: nothing after it would
        // be read in step.
        g_running = false;
        SpawnAnswer failed;
        failed.failure = QStringLiteral("the child spawner took no request within %1 s").arg(kAnswerLimit.count());
        return failed;
    }
    Request& request = g_requests[header.sequence];
    g_answered.wait_until(state, deadline, [&] { return request.answer.has_value() || !g_running.load(); });
    if (request.answer) {
        SpawnAnswer result;
        result.pid = request.answer->pid;
        result.error = request.answer->error;
        g_requests.erase(header.sequence);
        return result;
    }
    if (!g_running.load()) {
        // The spawner went before answering.
        unsent();
        state.unlock();
        return spawnFromHere(order);
    }
    // A start that may never answer (its folder may stay hung) holds up no
    // reaping: its child, should it come, is claimed as its answer is read,
    // long before a zombie of it would be reaped.
    request.abandoned = true;
    --g_starting;
    SpawnAnswer failed;
    failed.failure = QStringLiteral("the child spawner did not answer within %1 s").arg(kAnswerLimit.count());
    return failed;
}

void ChildSpawner::forget(pid_t pid)
{
    std::lock_guard lock(g_state);
    g_claimed.erase(pid);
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
        // Without descriptors the child writes where this process does.
        if (order.standardOutput >= 0)
            posix_spawn_file_actions_adddup2(&actions, order.standardOutput, STDOUT_FILENO);
        if (order.standardError >= 0)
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
