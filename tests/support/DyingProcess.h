#pragma once

// A process of this test program, forked, with a file of a FAT drive open;
// told to, it closes a second descriptor of that file, which waits for the
// drive's daemon (stopped first). Made to wait in a call on a path instead
// (Wait::inOpen), it holds no file of the drive and, told to, opens the
// file by its path, which waits for the drive's daemon as the close does. Killed then, it stays in the kernel,
// uninterruptible, until the drive answers: an instance killed while one of
// its threads waited on a hung share. Only system calls after the fork (the
// test program has threads): `prepare`, run in the child once the file is
// open, may make only system calls too, and answers whether it went well.
// Given a second drive's file, it holds that open as well, and a second
// thread of it closes a second descriptor of that one as the first closes its
// own: a process held up on two drives at once.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <functional>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvallet::test {

class DyingProcess {
public:
    enum class Wait { inClose, inOpen };
    explicit DyingProcess(const QString& driveFile, const std::function<bool()>& prepare = {},
                          Wait wait = Wait::inClose, const QString& secondDriveFile = {})
    {
        const QByteArray movie = QFile::encodeName(driveFile);
        const QByteArray second = QFile::encodeName(secondDriveFile);
        m_closers = second.isEmpty() ? 1 : 2;
        // The second thread's stack, made before the fork.
        constexpr std::size_t kStack = 64 * 1024;
        void* const stack = second.isEmpty() ? nullptr
                                             : ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
                                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED)
            return;
        int ready[2];
        int go[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(go, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0 && wait == Wait::inOpen) {
            char word = 0;
            if ((prepare && !prepare()) || ::write(ready[1], "r", 1) != 1 || ::read(go[0], &word, 1) != 1)
                ::_exit(5);
            (void)::open(movie.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            while (true)
                ::pause();
        }
        if (m_pid == 0) {
            const int file = ::open(movie.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (file < 0 || ::write(file, "frames", 6) != 6)
                ::_exit(2);
            if (prepare && !prepare())
                ::_exit(3);
            static int secondCopy = -1;
            if (!second.isEmpty()) {
                const int other = ::open(second.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (other < 0 || ::write(other, "frames", 6) != 6)
                    ::_exit(2);
                secondCopy = ::dup(other);
                if (secondCopy < 0)
                    ::_exit(2);
            }
            const int copy = ::dup(file);
            char word = 0;
            if (copy < 0 || ::write(ready[1], "r", 1) != 1 || ::read(go[0], &word, 1) != 1)
                ::_exit(5);
            if (secondCopy >= 0) {
                const auto closer = [](void*) -> int {
                    ::syscall(SYS_close, secondCopy);
                    while (true)
                        ::pause();
                };
                if (::clone(closer, static_cast<char*>(stack) + kStack,
                            CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, nullptr)
                    < 0)
                    ::_exit(6);
            }
            ::close(copy);
            while (true)
                ::pause();
        }
        if (stack)
            ::munmap(stack, kStack);
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        char word = 0;
        m_started = m_pid > 0 && ::read(ready[0], &word, 1) == 1;
        ::close(ready[0]);
    }
    ~DyingProcess()
    {
        if (m_go >= 0)
            ::close(m_go);
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    DyingProcess(const DyingProcess&) = delete;
    DyingProcess& operator=(const DyingProcess&) = delete;

    bool started() const { return m_started; }
    pid_t pid() const { return m_pid; }
    // Closes the second descriptor (of each drive's file); answers once the
    // process waits in that close (each, the drives' daemons stopped first).
    bool closeTheDrivesFile()
    {
        if (::write(m_go, "g", 1) != 1)
            return false;
        return waitUntil([this] { return threadsInClose() == m_closers; }, std::chrono::seconds(60));
    }
    // Opens the drive's file by its path (Wait::inOpen); answers once the
    // process waits in that open.
    bool openTheDrivesFile()
    {
        if (::write(m_go, "g", 1) != 1)
            return false;
        return waitUntil([this] { return call().startsWith(QByteArray::number(SYS_openat) + ' '); },
                         std::chrono::seconds(60));
    }
    // Killed, it stays in the kernel until the drive answers again:
    // uninterruptible, holding what it held.
    bool killAndWaitUntilStuck()
    {
        ::kill(m_pid, SIGKILL);
        return waitUntil([this] { return state() == 'D'; }, std::chrono::seconds(60));
    }
    // Once the drive answers: ends, and is reaped.
    bool reap()
    {
        m_reaped = ::waitpid(m_pid, nullptr, 0) == m_pid;
        return m_reaped;
    }

private:
    int threadsInClose() const
    {
        const QString tasks = QStringLiteral("/proc/%1/task/").arg(m_pid);
        int closing = 0;
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + task + QStringLiteral("/syscall"));
            if (file.open(QIODevice::ReadOnly) && file.readAll().startsWith(QByteArray::number(SYS_close) + ' '))
                ++closing;
        }
        return closing;
    }
    QByteArray call() const
    {
        QFile file(QStringLiteral("/proc/%1/syscall").arg(m_pid));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    char state() const
    {
        QFile file(QStringLiteral("/proc/%1/stat").arg(m_pid));
        const QByteArray line = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
    }

    pid_t m_pid = -1;
    int m_go = -1;
    int m_closers = 1;
    bool m_started = false;
    bool m_reaped = false;
};

}  // namespace corvallet::test
