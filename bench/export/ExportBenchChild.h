#pragma once

// Runs a tool (ffmpeg) to its end and reads its own wall time, CPU time and
// peak resident memory from wait4, so each run is measured alone. The tool's
// threads are held to the bench's processors as our export's encoder threads
// are held to the ones it was given: x265 (built with libnuma) moves its own
// onto every processor of the NUMA node as they begin.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace corvallet::bench {

struct ChildRun {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
    double peakMegabytes = 0;
};

inline double cpuSeconds(const rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline ChildRun runMeasured(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& entry : storage)
        argv.push_back(entry.data());
    argv.push_back(nullptr);
    ChildRun result;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return result;
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const bool hold = ::sched_getaffinity(0, sizeof processors, &processors) == 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    int status = 0;
    rusage usage{};
    for (int sweep = 0;; ++sweep) {
        const pid_t ended = ::wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid)
            break;
        if (ended != 0)
            return result;
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            const pid_t id = pid_t(task.toInt());
            if (hold && ::sched_getaffinity(id, sizeof allowed, &allowed) == 0 && !CPU_EQUAL(&allowed, &processors))
                (void)::sched_setaffinity(id, sizeof processors, &processors);
        }
        // Threads begin in the first seconds; a sweep now and then after.
        std::this_thread::sleep_for(std::chrono::milliseconds(sweep < 1500 ? 2 : 50));
    }
    result.wall = timer.nsecsElapsed() / 1e9;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.cpu = cpuSeconds(usage);
    result.peakMegabytes = usage.ru_maxrss / 1024.0;
    return result;
}

}  // namespace corvallet::bench
