#include "platform/crash/CrashCapture.h"

#include "platform/crash/StartedThreadCancel.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <typeinfo>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// A sanitizer's own pthread_create (AddressSanitizer, LeakSanitizer,
// ThreadSanitizer), where the program is built with one; none otherwise.
extern "C" __attribute__((weak)) int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*,
                                                                  void* (*)(void*), void*);

namespace corvallet::crashcapture {

namespace {

constexpr int kMaxFrames = 64;
constexpr size_t kFieldCap = 1024;
constexpr size_t kPathCap = 4096;
constexpr size_t kRecordCap = 192 * 1024;
constexpr size_t kSymbolCap = 96 * 1024;
constexpr size_t kAltStackSize = 128 * 1024;

struct Signal {
    int number;
    const char* name;
};
// By name: the numbers differ between systems (SIGBUS is 7 here, 10 on BSD).
constexpr Signal kSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
};

// Everything a handler reads or writes lives here, made before it runs.
char g_folder[kPathCap];
char g_appVersion[kFieldCap];
char g_build[kFieldCap];
char g_osVersion[kFieldCap];
char g_record[kRecordCap];
char g_symbols[kSymbolCap];
char g_path[kPathCap];
char g_temporary[kPathCap];
char g_detail[kFieldCap * 4];
char g_kind[kFieldCap];
alignas(16) char g_altStack[kAltStackSize];

std::atomic<bool> g_installed{false};
std::atomic<int> g_handling{0};
std::atomic<bool> g_recordDone{false};
// Set once an uncaught exception is recorded: the abort that follows it is
// the same event and writes nothing.
std::atomic<bool> g_exceptionRecorded{false};
std::terminate_handler g_previousTerminate = nullptr;

// ---- Signal-safe text building ----

struct Buffer {
    char* data;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;

    void append(const char* text, size_t count)
    {
        if (length + count >= capacity) {
            overflow = true;
            count = capacity > length + 1 ? capacity - length - 1 : 0;
        }
        memcpy(data + length, text, count);
        length += count;
        data[length] = '\0';
    }
    void append(const char* text) { append(text, strlen(text)); }
    void append(char c) { append(&c, 1); }
    void appendUnsigned(unsigned long long value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        while (n)
            append(digits[--n]);
    }
};

// Length of a well-formed UTF-8 sequence at `s` (0 when it is not one).
size_t utf8Length(const unsigned char* s)
{
    if (s[0] < 0x80)
        return 1;
    size_t length = 0;
    if ((s[0] & 0xE0) == 0xC0 && s[0] >= 0xC2)
        length = 2;
    else if ((s[0] & 0xF0) == 0xE0)
        length = 3;
    else if ((s[0] & 0xF8) == 0xF0 && s[0] <= 0xF4)
        length = 4;
    else
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

// Appends `text` as a JSON string body (no quotes); bytes that are not
// UTF-8 become "?".
void appendEscaped(Buffer& out, const char* text)
{
    static const char hex[] = "0123456789abcdef";
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s) {
        const unsigned char c = *s;
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(char(c));
            ++s;
        } else if (c == '\n') {
            out.append("\\n");
            ++s;
        } else if (c == '\t') {
            out.append("\\t");
            ++s;
        } else if (c < 0x20 || c == 0x7F) {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escape, sizeof escape);
            ++s;
        } else {
            const size_t length = utf8Length(s);
            if (length == 0) {
                out.append('?');
                ++s;
            } else {
                out.append(reinterpret_cast<const char*>(s), length);
                s += length;
            }
        }
    }
}

void copyField(char* target, size_t capacity, const std::string& value)
{
    const size_t count = std::min(value.size(), capacity - 1);
    memcpy(target, value.data(), count);
    target[count] = '\0';
}

// 1970-01-01 + days, in the proleptic Gregorian calendar (Howard Hinnant's
// civil_from_days), so no time library runs in the handler.
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    year = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2)
        ++year;
}

void appendTimestamp(Buffer& out, time_t now)
{
    const long long seconds = now;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    out.appendUnsigned((unsigned long long)(year < 0 ? 0 : year), 4);
    out.append('-');
    out.appendUnsigned(month, 2);
    out.append('-');
    out.appendUnsigned(day, 2);
    out.append('T');
    out.appendUnsigned((unsigned long long)(rest / 3600), 2);
    out.append(':');
    out.appendUnsigned((unsigned long long)(rest / 60 % 60), 2);
    out.append(':');
    out.appendUnsigned((unsigned long long)(rest % 60), 2);
    out.append('Z');
}

void appendMember(Buffer& out, const char* key, const char* value, bool last = false)
{
    out.append("    \"");
    out.append(key);
    out.append("\": \"");
    appendEscaped(out, value);
    out.append(last ? "\"\n" : "\",\n");
}

bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

void buildPath(Buffer& path, const char* name, unsigned long long number, const char* suffix)
{
    path.length = 0;
    path.data[0] = '\0';
    path.append(g_folder);
    path.append('/');
    path.append(name);
    path.appendUnsigned(number);
    path.append(suffix);
}

// The signal-context stack: frame addresses through backtrace(), their
// symbol lines through a pipe (backtrace_symbols_fd allocates nothing).
// Lines are split in place in g_symbols; `lines` points into it.
int captureStack(const char* lines[kMaxFrames])
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    int pipeFds[2];
    if (count <= 0 || pipe(pipeFds) != 0)
        return 0;
    backtrace_symbols_fd(frames, count, pipeFds[1]);
    ::close(pipeFds[1]);
    size_t length = 0;
    while (length + 1 < kSymbolCap) {
        const ssize_t n = ::read(pipeFds[0], g_symbols + length, kSymbolCap - 1 - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += size_t(n);
    }
    ::close(pipeFds[0]);
    g_symbols[length] = '\0';
    int found = 0;
    char* cursor = g_symbols;
    while (*cursor && found < kMaxFrames) {
        lines[found++] = cursor;
        char* end = strchr(cursor, '\n');
        if (!end)
            break;
        *end = '\0';
        cursor = end + 1;
    }
    return found;
}

void restoreDefault(int number)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

const char* signalName(int number)
{
    for (const Signal& s : kSignals)
        if (s.number == number)
            return s.name;
    return "SIGNAL";
}

void onFatalSignal(int number, siginfo_t*, void*)
{
    const bool suppressed = number == SIGABRT && g_exceptionRecorded.load();
    if (g_handling.fetch_add(1) == 0) {
        if (!suppressed) {
            const char* lines[kMaxFrames];
            const int count = captureStack(lines);
            writeRecord(signalName(number), "", lines, count);
        }
        g_recordDone.store(true);
    } else {
        // Another thread is writing the record of this crash: let it finish
        // (a few seconds at most) before this one ends the process.
        for (int i = 0; i < 300 && !g_recordDone.load(); ++i) {
            const timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    restoreDefault(number);
    raise(number);
}

std::string demangled(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : name;
    free(text);
    return result;
}

void onTerminate()
{
    if (std::exception_ptr current = std::current_exception(); current && g_installed.load()) {
        std::string name = "unknown";
        std::string reason;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            name = demangled(typeid(e).name());
            reason = e.what() ? e.what() : "";
        } catch (...) {
            if (const std::type_info* type = abi::__cxa_current_exception_type())
                name = demangled(type->name());
        }
        copyField(g_kind, sizeof g_kind, "NSException: " + name);
        copyField(g_detail, sizeof g_detail, reason);
        const std::vector<std::string> stack = currentStack();
        const char* lines[kMaxFrames];
        int count = 0;
        for (const std::string& line : stack)
            if (count < kMaxFrames)
                lines[count++] = line.c_str();
        if (g_handling.fetch_add(1) == 0) {
            writeRecord(g_kind, g_detail, lines, count);
            g_exceptionRecorded.store(true);
        }
        g_handling.fetch_sub(1);
    }
    if (g_previousTerminate && g_previousTerminate != &onTerminate)
        g_previousTerminate();
    std::abort();
}

bool hasAltStack()
{
    stack_t current {};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize;
}

void installAltStack()
{
    if (hasAltStack())
        return;
    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

// ---- An alternate signal stack for every thread ----
//
// A thread that overflows its stack can only run the handler on a stack of
// its own made ready before, and sigaltstack() serves the calling thread
// only. Every thread of the process starts through pthread_create (QThread,
// QThreadPool, std::thread and the libraries' own), so that call is wrapped
// here: the new thread maps its alternate stack, with a guard page below it,
// before it runs its own code, and gives it back when it ends.

class ThreadAltStack {
public:
    ThreadAltStack()
    {
        if (hasAltStack())
            return;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t length = kAltStackSize + page;
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                            -1, 0);
        if (mapped == MAP_FAILED)
            return;
        // The lowest page stays inaccessible: a handler that outgrows the
        // stack faults instead of writing over the memory below.
        mprotect(mapped, page, PROT_NONE);
        stack_t stack {};
        stack.ss_sp = static_cast<char*>(mapped) + page;
        stack.ss_size = kAltStackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(mapped, length);
            return;
        }
        m_mapped = mapped;
        m_length = length;
    }
    ~ThreadAltStack()
    {
        if (!m_mapped)
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        // Still on it (the thread ends inside a handler): it is left mapped.
        if (sigaltstack(&off, nullptr) == 0)
            munmap(m_mapped, m_length);
    }
    ThreadAltStack(const ThreadAltStack&) = delete;
    ThreadAltStack& operator=(const ThreadAltStack&) = delete;

private:
    void* m_mapped = nullptr;
    size_t m_length = 0;
};

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
    bool keepDeferred;
};

void* startWithAltStack(void* raw)
{
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    // Thread-local, so the stack goes at the thread's end however it ends
    // (a return, pthread_exit or a cancellation), after the thread's other
    // thread-local objects, which were made after it.
    thread_local ThreadAltStack altStack;
    (void)altStack;
    if (start.keepDeferred)
        DeferCancelOfStartedThreads::keepCurrentThreadDeferred();
    return start.routine(start.argument);
}

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The C library's pthread_create; in a sanitizer's build the sanitizer's,
// which this definition would otherwise hide as well: the sanitizer then
// knows every thread (scans its stack for what it holds, checks it) and
// hands it to the C library's itself.
PthreadCreate realPthreadCreate()
{
    if (__interceptor_pthread_create)
        return &__interceptor_pthread_create;
    static const PthreadCreate real = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

}  // namespace

void prepare(const RecordFields& fields)
{
    copyField(g_folder, sizeof g_folder, fields.folder);
    copyField(g_appVersion, sizeof g_appVersion, fields.appVersion.empty() ? "?" : fields.appVersion);
    copyField(g_build, sizeof g_build, fields.build.empty() ? "?" : fields.build);
    copyField(g_osVersion, sizeof g_osVersion, fields.osVersion);
}

bool install()
{
    if (g_installed.exchange(true))
        return false;
    // The first backtrace() loads the unwinder (which allocates): done here,
    // never first in a handler.
    void* warm[2];
    backtrace(warm, 2);
    installAltStack();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    g_exceptionRecorded.store(false);
    g_previousTerminate = std::set_terminate(&onTerminate);
    for (const Signal& s : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = &onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(s.number, &action, nullptr);
    }
    return true;
}

void uninstall()
{
    if (!g_installed.exchange(false))
        return;
    std::set_terminate(g_previousTerminate);
    g_previousTerminate = nullptr;
    for (const Signal& s : kSignals)
        restoreDefault(s.number);
}

bool isInstalled()
{
    return g_installed.load();
}

bool threadHasAltStack()
{
    return hasAltStack();
}

bool wrapsThreadStarts()
{
    return true;
}

const char* writeRecord(const char* kind, const char* detail, const char* const* stack, int count)
{
    if (g_folder[0] == '\0')
        return "";
    Buffer out{g_record, sizeof g_record};
    out.append("{\n");
    appendMember(out, "kind", kind);
    appendMember(out, "detail", detail);
    out.append("    \"stack\": [");
    for (int i = 0; i < count; ++i) {
        out.append(i == 0 ? "\n        \"" : ",\n        \"");
        appendEscaped(out, stack[i]);
        out.append('"');
    }
    out.append(count > 0 ? "\n    ],\n" : "\n    ],\n");
    appendMember(out, "app_version", g_appVersion);
    appendMember(out, "build", g_build);
    appendMember(out, "macos", g_osVersion);
    const time_t now = time(nullptr);
    out.append("    \"timestamp\": \"");
    appendTimestamp(out, now);
    out.append("\"\n}\n");
    if (out.overflow)
        return "";

    Buffer temporary{g_temporary, sizeof g_temporary};
    buildPath(temporary, ".crash-record-", (unsigned long long)getpid(), ".tmp");
    const int fd = ::open(g_temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "";
    const bool written = writeAll(fd, g_record, out.length) && fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        unlink(g_temporary);
        return "";
    }
    Buffer path{g_path, sizeof g_path};
    for (unsigned long long second = (unsigned long long)now, tries = 0; tries < 1000; ++second, ++tries) {
        buildPath(path, "crash-", second, ".json");
        if (link(g_temporary, g_path) == 0) {
            unlink(g_temporary);
            return g_path;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: rename onto a name still free.
        struct stat existing {};
        if (stat(g_path, &existing) == 0)
            continue;
        if (rename(g_temporary, g_path) == 0)
            return g_path;
        break;
    }
    unlink(g_temporary);
    return "";
}

std::vector<std::string> currentStack()
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::vector<std::string> lines;
    if (count <= 0)
        return lines;
    char** symbols = backtrace_symbols(frames, count);
    for (int i = 0; i < count; ++i)
        lines.emplace_back(symbols ? symbols[i] : "?");
    free(symbols);
    return lines;
}

}  // namespace corvallet::crashcapture

// Takes the place of the C library's pthread_create for the whole process
// (the executable's definition comes first in the dynamic linker's search)
// and hands the thread's start to the real one behind it.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                                    void* (*routine)(void*), void* argument)
{
    using namespace corvallet::crashcapture;
    const PthreadCreate real = realPthreadCreate();
    if (!real)
        return EAGAIN;
    auto* start =
        new (std::nothrow) ThreadStart{routine, argument, corvallet::DeferCancelOfStartedThreads::heldOnCurrentThread()};
    if (!start)
        return real(thread, attributes, routine, argument);
    const int created = real(thread, attributes, &startWithAltStack, start);
    if (created != 0)
        delete start;
    return created;
}
