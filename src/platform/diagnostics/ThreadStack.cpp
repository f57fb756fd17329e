/*
 * Takes one thread's stack by a signal and a numbered request. capture() fills the global slot and
 * signals the thread; onStackRequest runs on that thread, stores the raw addresses in the slot and
 * marks the request answered. The slot serves one request at a time, which g_captureLock ensures,
 * and prepare() must have succeeded before a signal is sent, so capture() calls it itself.
 * symbolise() and describe() then work on plain values on the caller's thread.
 * writeMainThreadStack() joins these steps and writes a report even when the capture fails.
 */
#include "platform/diagnostics/ThreadStack.h"

#include "foundation/ChildProcess.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QStringList>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace corvallet {

namespace {
const QString kThreadStackDomain = QStringLiteral("com.corvallet.thread-stack");

// The handler's whole world: plain memory and lock-free atomics, set up
// before any signal is sent.
struct Slot {
    // The only thread whose handler may answer; a signal that reaches another thread is ignored.
    std::atomic<pid_t> target{0};
    // Number of the latest request. A request is open while this differs from `answered`.
    std::atomic<int> asked{0};
    // Set last by the handler: once it equals `asked`, `count` and `frames` belong to that
    // request.
    std::atomic<int> answered{0};
    std::atomic<int> count{0};
    void* frames[ThreadStack::maxFrames] = {};
    // Only a wake-up. A late answer can leave a post behind, so capture() goes by `answered` and
    // not by the semaphore.
    sem_t done;
};
Slot g_slot;
// Stays 0 until a handler is installed.
std::atomic<int> g_signal{0};
std::mutex g_captureLock;

// The frames of the handler itself and of the kernel's signal return
// trampoline, above the interrupted instruction.
constexpr int kHandlerFrames = 2;

void onStackRequest(int, siginfo_t*, void*)
{
    // The interrupted code may be between a failed call and its look at errno, so the handler has
    // to leave errno as it found it.
    const int savedErrno = errno;
    if (pid_t(::syscall(SYS_gettid)) == g_slot.target.load()) {
        const int asked = g_slot.asked.load();
        // Skips a signal whose request was already answered. Say request 7 timed out and request 8
        // goes to the same thread: the first signal to arrive answers 8 with the stack of that
        // moment, and the second finds 8 answered and does nothing.
        if (asked != g_slot.answered.load()) {
            const int count = ::backtrace(g_slot.frames, ThreadStack::maxFrames);
            g_slot.count.store(count);
            // Must follow the frames and the count, because capture() reads both as soon as it
            // sees this number.
            g_slot.answered.store(asked);
            ::sem_post(&g_slot.done);
        }
    }
    errno = savedErrno;
}

Expected<void> installOnce()
{
    // Comes before any handler is installed, as the handler posts to this semaphore.
    if (::sem_init(&g_slot.done, 0, 0) != 0)
        return makeError(kThreadStackDomain, 1, QStringLiteral("Could not make the stack request's semaphore"));
    // The unwinder is loaded on first use (libgcc_s through dlopen): never
    // inside the handler.
    void* warm[4];
    (void)::backtrace(warm, 4);
    // Takes the first signal that still has its default action. An ignored signal counts as taken
    // too, since SIG_IGN is not SIG_DFL. With SIGRTMIN at 34 and SIGRTMAX at 64, the candidates
    // are 38 to 63.
    for (int signal = SIGRTMIN + 4; signal < SIGRTMAX; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler != SIG_DFL)
            continue;  // someone else's
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction != nullptr)
            continue;
        struct sigaction action {};
        action.sa_sigaction = onStackRequest;
        // SA_RESTART lets the system calls that support it resume after the handler instead of
        // failing with EINTR in code that knows nothing of this signal.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signal, &action, nullptr) != 0)
            continue;
        g_signal.store(signal);
        return {};
    }
    return makeError(kThreadStackDomain, 2, QStringLiteral("No free real-time signal for stack requests"));
}

// A name that does not demangle, such as a plain C function's, is returned unchanged. The buffer
// comes from malloc, hence std::free, which accepts null.
QString demangled(const char* name)
{
    if (!name || !*name)
        return {};
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString result = status == 0 && text ? QString::fromUtf8(text) : QString::fromUtf8(name);
    std::free(text);
    return result;
}

// The real path of the main program, which addr2line needs to open the file; the loader lists that
// module under an empty name.
QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// Reads at most 4096 bytes, enough for the one-line files asked for here, and drops the newline at
// the end. Empty when the file cannot be opened.
QString readProcText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QString addr2lineProgram()
{
    for (const char* name : {"addr2line", "eu-addr2line"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}
}  // namespace

Expected<void> ThreadStack::prepare()
{
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait for it. A failure is kept as well and not tried again.
    static const Expected<void> outcome = installOnce();
    return outcome;
}

int ThreadStack::signalNumber()
{
    return g_signal.load();
}

Expected<std::vector<std::uintptr_t>> ThreadStack::capture(pid_t tid, std::chrono::milliseconds limit)
{
    if (auto ready = prepare(); !ready)
        return ready.error();
    std::lock_guard lock(g_captureLock);
    // Only the holder of the lock changes `asked`, so reading it and adding one cannot collide
    // with another request.
    const int asked = g_slot.asked.load() + 1;
    g_slot.count.store(0);
    g_slot.target.store(tid);
    // Stored after the target and the cleared count, since this is what opens the request to the
    // handler.
    g_slot.asked.store(asked);
    // tgkill names both process and thread, so the signal goes to that one thread, and an id that
    // is not a thread of this process gives an error.
    if (::syscall(SYS_tgkill, ::getpid(), tid, g_signal.load()) != 0) {
        // Saved at once, before another call can change errno.
        const int error = errno;
        g_slot.answered.store(asked);  // nothing will come
        return makeError(kThreadStackDomain, 3, QStringLiteral("Could not signal thread %1: %2").arg(tid).arg(QString::fromLocal8Bit(::strerror(error))));
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The return value of the wait does not matter: a post, a timeout or an interruption each lead
    // back to this test and the deadline.
    while (g_slot.answered.load() != asked) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // A late answer finds nobody waiting; the next request asks anew.
            return makeError(kThreadStackDomain, 4,
                             QStringLiteral("Thread %1 did not answer the stack request within %2 ms")
                                 .arg(tid)
                                 .arg(limit.count()));
        }
        // Short waits on the real-time clock, checked against the steady one.
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        const auto step = std::min<std::chrono::nanoseconds>(deadline - now, std::chrono::milliseconds(50));
        until.tv_nsec += long(step.count());
        // sem_timedwait rejects a tv_nsec of a full second or more. 980,000,000 plus a 50 ms step
        // is 1,030,000,000, which becomes one second more and 30,000,000.
        until.tv_sec += until.tv_nsec / 1'000'000'000;
        until.tv_nsec %= 1'000'000'000;
        (void)::sem_timedwait(&g_slot.done, &until);
    }
    const int count = g_slot.count.load();
    std::vector<std::uintptr_t> addresses;
    // With no more than two frames recorded the result is an empty list, not an error.
    for (int i = kHandlerFrames; i < count; ++i)
        addresses.push_back(reinterpret_cast<std::uintptr_t>(g_slot.frames[i]));
    return addresses;
}

std::vector<ThreadStack::Frame> ThreadStack::symbolise(const std::vector<std::uintptr_t>& addresses)
{
    std::vector<Frame> frames;
    // Per module file: its load bias and the frames dladdr left unnamed.
    struct Pending {
        std::uintptr_t bias = 0;
        // Positions in the outer `frames` list, in the order their addresses are passed to
        // addr2line.
        std::vector<std::size_t> frames;
    };
    QHash<QString, Pending> unnamed;
    // Modules in order of first appearance, each once; the hash alone has no fixed order.
    QStringList moduleOrder;
    const QString self = executablePath();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        Frame frame;
        frame.address = addresses[i];
        // A return address points after its call: look up the call itself.
        const std::uintptr_t lookup = i == 0 ? frame.address : frame.address - 1;
        Dl_info info{};
        link_map* map = nullptr;
        if (::dladdr1(reinterpret_cast<void*>(lookup), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0) {
            const bool isMain = map && (!map->l_name || !*map->l_name);
            frame.module = isMain ? self : QString::fromLocal8Bit(info.dli_fname);
            frame.moduleOffset = frame.address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            if (info.dli_sname) {
                frame.symbol = demangled(info.dli_sname);
                frame.symbolOffset = frame.address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
            } else if (!frame.module.isEmpty()) {
                Pending& pending = unnamed[frame.module];
                if (pending.frames.empty())
                    moduleOrder.append(frame.module);
                // The load bias is the distance between the addresses in the file and those in
                // memory. It is 0 for a program loaded at its linked addresses.
                pending.bias = map ? std::uintptr_t(map->l_addr) : 0;
                pending.frames.push_back(i);
            }
        }
        // Added even when nothing was found, so that a frame's position always equals that of its
        // address.
        frames.push_back(frame);
    }
    const QString tool = addr2lineProgram();
    // Without the tool, the frames keep what dladdr found.
    if (tool.isEmpty())
        return frames;
    for (const QString& module : moduleOrder) {
        const Pending& pending = unnamed[module];
        ChildProcessRequest request;
        request.program = tool;
        request.arguments = {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), module};
        for (std::size_t index : pending.frames) {
            const std::uintptr_t lookup = index == 0 ? frames[index].address : frames[index].address - 1;
            // addr2line expects addresses as they stand in the file. With a bias of
            // 0x7f0000000000, the return address 0x7f0000001235 is passed as 0x1234.
            request.arguments.append(QStringLiteral("0x") + QString::number(qulonglong(lookup - pending.bias), 16));
        }
        request.timeLimit = std::chrono::seconds(10);
        const ChildProcessResult result = ChildProcess::run(request);
        // A module that fails or takes too long leaves only its own frames unnamed; the next
        // module is still tried.
        if (!result.succeeded())
            continue;
        // Two lines per address: the function, then "file:line".
        const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'));
        for (std::size_t n = 0; n < pending.frames.size() && qsizetype(2 * n) < lines.size(); ++n) {
            const QString name = lines[qsizetype(2 * n)].trimmed();
            if (name.isEmpty() || name == QStringLiteral("??"))
                continue;
            Frame& frame = frames[pending.frames[n]];
            frame.symbol = name;
            const QString place = qsizetype(2 * n + 1) < lines.size() ? lines[qsizetype(2 * n + 1)].trimmed() : QString();
            // "file:line" only where both are known ("??:0", "x.cxx:?" say nothing).
            if (!place.isEmpty() && !place.startsWith(QStringLiteral("??")) && !place.endsWith(QStringLiteral(":?"))
                && !place.endsWith(QStringLiteral(":0")))
                frame.symbol += QStringLiteral(" at ") + place;
        }
    }
    return frames;
}

QString ThreadStack::describe(pid_t tid, const std::vector<Frame>& frames)
{
    QStringList lines;
    // This line has the form StackSampler::mainThreadStack looks for, so the text can be read back
    // with it.
    lines.append(QStringLiteral("TID %1:").arg(tid));
    int index = 0;
    for (const Frame& frame : frames) {
        QString line = QStringLiteral("#%1  0x%2").arg(index++).arg(qulonglong(frame.address), 16, 16, QLatin1Char('0'));
        if (!frame.symbol.isEmpty()) {
            line += QLatin1Char(' ') + frame.symbol;
            // Frames named by addr2line have no symbol offset; their text may already end in
            // "file:line".
            if (frame.symbolOffset)
                line += QStringLiteral("+0x") + QString::number(qulonglong(frame.symbolOffset), 16);
        }
        if (!frame.module.isEmpty())
            line += QStringLiteral(" - ") + frame.module + QStringLiteral("+0x") + QString::number(qulonglong(frame.moduleOffset), 16);
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString ThreadStack::threadName(pid_t tid)
{
    return readProcText(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
}

int ThreadStack::writeMainThreadStack(const QString& outputPath, std::chrono::milliseconds limit)
{
    const pid_t main = ::getpid();
    const QString name = threadName(main);
    // The name and the time go in with a single arg call, so a "%3" inside a thread's name is not
    // taken for a placeholder.
    QString text = QStringLiteral("Main thread (%1, \"%2\") of process %1 at %3, taken by a signal to that thread "
                                  "alone; no other thread was stopped.\n\n")
                       .arg(main)
                       .arg(name, QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    const Expected<std::vector<std::uintptr_t>> captured = capture(main, limit);
    if (captured) {
        text += describe(main, symbolise(*captured));
    } else {
        // Inside the kernel (a hung mount, say) the signal waits for the
        // call to end: say where it waits instead.
        const QString task = QStringLiteral("/proc/self/task/%1/").arg(main);
        text += QStringLiteral("TID %1:\n#0  (no stack: %2)\n").arg(main).arg(captured.error().message);
        // Each of these two is left blank when the kernel does not let the file be read.
        text += QStringLiteral("    wait channel: %1\n").arg(readProcText(task + QStringLiteral("wchan")));
        text += QStringLiteral("    system call: %1\n").arg(readProcText(task + QStringLiteral("syscall")));
    }
    QFile file(outputPath);
    // A report without a stack still counts as written, so the result tells only whether the file
    // was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        return -1;
    // QFile buffers what it is given, so a full disk may show only at the flush.
    return file.flush() ? 0 : -1;
}

}  // namespace corvallet
