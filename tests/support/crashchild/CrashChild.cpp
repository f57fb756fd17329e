// A process that crashes on purpose in the way its first argument names,
// with the application's crash reporter writing into the folder of its
// second argument (its settings beside it). The crash capture tests start it
// with posix_spawn and read what it left.

#include "account/CrashReporter.h"
#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QThreadPool>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

volatile int g_sink = 0;

void nullWrite()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

void busError(const QString& folder)
{
    const QByteArray path = QDir(folder).filePath(QStringLiteral("mapped.bin")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const long page = sysconf(_SC_PAGESIZE);
    if (fd < 0 || ftruncate(fd, page) != 0)
        std::exit(3);
    auto* mapped = static_cast<volatile char*>(mmap(nullptr, size_t(page) * 2, PROT_READ, MAP_SHARED, fd, 0));
    if (mapped == MAP_FAILED)
        std::exit(3);
    // The second page lies past the end of the file.
    g_sink = mapped[page + 16];
}

// Runs the stack out; the depth never reaches the limit that would end it.
volatile int g_depthLimit = INT_MAX;

__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[2048];
    frame[depth % sizeof frame] = char(depth);
    if (depth >= g_depthLimit)
        return 0;
    return recurse(depth + 1) + frame[(depth + 1) % sizeof frame];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    // No core files from these crashes.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    corvallet::UserDefaults defaults(QDir(folder).filePath(QStringLiteral("../child-defaults.json")));
    corvallet::CrashReporter reporter(defaults, folder);
    reporter.setEnabled(mode != QLatin1String("consent-off"));

    if (mode == QLatin1String("null-write") || mode == QLatin1String("consent-off"))
        nullWrite();
    else if (mode == QLatin1String("bus"))
        busError(folder);
    else if (mode == QLatin1String("trap"))
        __builtin_trap();
    else if (mode == QLatin1String("divide")) {
        // Both operands unknown to the compiler, so a real division runs.
        volatile int numerator = 7;
        volatile int zero = 0;
        g_sink = numerator / zero;
    } else if (mode == QLatin1String("abort"))
        std::abort();
    else if (mode == QLatin1String("sigtrap"))
        raise(SIGTRAP);
    else if (mode == QLatin1String("exception"))
        throw std::runtime_error("the show file was unreadable");
    else if (mode == QLatin1String("recursion"))
        g_sink = recurse(0);
    else if (mode == QLatin1String("thread")) {
        std::thread worker(nullWrite);
        worker.join();
    } else if (mode == QLatin1String("thread-recursion")) {
        std::thread worker([] { g_sink = recurse(0); });
        worker.join();
    } else if (mode == QLatin1String("qthread-recursion")) {
        QThread* worker = QThread::create([] { g_sink = recurse(0); });
        worker->start();
        worker->wait();
    } else if (mode == QLatin1String("pool-recursion")) {
        QThreadPool::globalInstance()->start([] { g_sink = recurse(0); });
        QThreadPool::globalInstance()->waitForDone();
    }
    return 0;
}
