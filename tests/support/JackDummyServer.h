#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QDir>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvallet::test {

// JACK 1.9 keeps what its servers and clients share machine-wide: the
// registry of servers and segments, each server's shared memory, semaphores
// and client socket in /dev/shm (this build's tmpdir; its metadata store
// too), the registry's lock a System V semaphore. Another JACK server on the
// machine (another copy of the suite, a show's own) would meet a test's
// there. So a test program with JACK cases takes a /dev/shm and System V IPC
// of its own as it starts, before it has a second thread (unshare() moves the
// calling thread only): a mount and IPC namespace with a fresh tmpfs on
// /dev/shm; as root, or else inside a user namespace of the same user, whose
// capabilities the process then gives up. Its servers and clients and every
// process it starts (the application under test, a re-run of a case, also
// one in a namespace of its own) meet there; the machine's JACK servers
// never see them, and test programs run their servers side by side. A
// process started inside finds the device of that /dev/shm in
// kPrivateJackShmVariable and stays in it.
inline constexpr const char* kPrivateJackShmVariable = "CORVALLET_PRIVATE_JACK_SHM";

// Empty once the process has its own /dev/shm; else why it has none.
inline std::string enterPrivateJackShm()
{
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0)
        return std::string("/dev/shm: ") + std::strerror(errno);
    const std::string device = std::to_string(std::uint64_t(shm.st_dev));
    if (const char* inside = std::getenv(kPrivateJackShmVariable); inside && device == inside)
        return {};
    std::size_t threads = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            threads += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(tasks);
    }
    if (threads != 1)
        return "the process ran " + std::to_string(threads) + " threads before it could take a /dev/shm of its own";
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    bool ownUser = false;
    if (::unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0) {
        if (errno != EPERM || ::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWIPC) != 0)
            return std::string("no mount and IPC namespace (unshare): ") + std::strerror(errno);
        ownUser = true;
        const auto writeFile = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0)
                ::close(fd);
            return written;
        };
        if (!writeFile("/proc/self/setgroups", "deny")
            || !writeFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1"))
            return std::string("no user namespace of this user: ") + std::strerror(errno);
    }
    // Private first, as unshare(1) makes it: the tmpfs is seen by no other
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return std::string("no tmpfs of its own on /dev/shm: ") + std::strerror(errno);
    if (ownUser) {
        // The namespace's capabilities would let the process past the
        // permissions of its own files.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capset, &header, none) != 0)
            return std::string("could not give up the user namespace's capabilities: ") + std::strerror(errno);
    }
    if (::stat("/dev/shm", &shm) != 0)
        return std::string("/dev/shm: ") + std::strerror(errno);
    ::setenv(kPrivateJackShmVariable, std::to_string(std::uint64_t(shm.st_dev)).c_str(), 1);
    return {};
}

// Taken as the program starts, before main() and any thread.
inline const std::string kPrivateJackShmFailure = enterPrivateJackShm();

// Gives back the slots of JACK servers that died without their shutdown (a
// kill, a crash): the JACK registry (/dev/shm/jack-shm-registry, the test
// program's own) has eight, and a server that starts reclaims only a dead one
// of its own name, so after eight dead servers of other names no server
// starts ("Too many servers already active"). A slot is stale when its
// process no longer exists, whatever else runs; the registry is edited in
// place under JACK's own registry lock (its System V semaphore), so libjack's
// maps of it stay valid. The files a dead test server left in /dev/shm go
// with its slot. Returns the names of the servers whose slots were given back.
inline std::vector<std::string> sweepStaleJackServers()
{
    std::vector<std::string> swept;
    // The layout libjack 1.9 keeps (common/shm.h): a header of magic, type,
    // sizes and eight {pid, name} server slots, then the segment entries.
    constexpr std::uint32_t kMagic = 0x4a41434b;
    constexpr int kServers = 8;
    constexpr std::size_t kServersAt = 24;
    constexpr key_t kRegistryLockKey = 0x282929;
    const int fd = ::open("/dev/shm/jack-shm-registry", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return swept;
    struct stat info {};
    const int lock = ::semget(kRegistryLockKey, 0, 0);
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &info) == 0 && info.st_size >= off_t(kServersAt) && lock >= 0)
        mapped = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return swept;
    auto* registry = static_cast<unsigned char*>(mapped);
    const auto field = [registry](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, registry + at, sizeof value);
        return value;
    };
    sembuf take{0, -1, SEM_UNDO};
    if (::semop(lock, &take, 1) == 0) {
        const std::uint32_t headerLength = field(16);
        const std::size_t slotLength = headerLength > kServersAt ? (headerLength - kServersAt) / kServers : 0;
        if (field(0) == kMagic && slotLength > sizeof(pid_t) && headerLength <= std::uint64_t(info.st_size)) {
            for (int i = 0; i < kServers; ++i) {
                unsigned char* slot = registry + kServersAt + std::size_t(i) * slotLength;
                pid_t pid = 0;
                std::memcpy(&pid, slot, sizeof pid);
                if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
                    continue;
                // "jack-<uid>:<server name>:"
                const std::string prefix(reinterpret_cast<const char*>(slot + sizeof pid),
                                         strnlen(reinterpret_cast<const char*>(slot + sizeof pid),
                                                 slotLength - sizeof pid));
                const std::size_t first = prefix.find(':');
                const std::size_t last = prefix.rfind(':');
                swept.push_back(first != std::string::npos && last > first ? prefix.substr(first + 1, last - first - 1)
                                                                           : prefix);
                std::memset(slot, 0, slotLength);
            }
        }
        sembuf give{0, 1, SEM_UNDO};
        ::semop(lock, &give, 1);
    }
    ::munmap(mapped, std::size_t(info.st_size));
    QDir shm(QStringLiteral("/dev/shm"));
    for (const std::string& name : swept) {
        if (name.rfind("corvallet-test-", 0) != 0)
            continue;
        const QString server = QString::fromStdString(name);
        for (const QString& entry :
             shm.entryList({QStringLiteral("jack_sem.*_") + server + QStringLiteral("_*"),
                            QStringLiteral("jack_") + server + QStringLiteral("_*")},
                           QDir::Files | QDir::System))
            shm.remove(entry);
    }
    return swept;
}

// A JACK server of this test process on the dummy driver (no sound card
// here): real ports and a real process cycle at 48 kHz, nothing audible. It
// runs in the program's own /dev/shm (enterPrivateJackShm), beside the
// servers of other test programs and of the machine, which it never meets.
// Its unique name goes into JACK_DEFAULT_SERVER, so every JACK client of the
// process talks to it. It runs synchronously: a cycle waits for every
// client, so what one client plays another hears in the same cycle, however
// loaded the machine is. Before it starts, the slots of dead servers are
// given back (sweepStaleJackServers).
class JackDummyServer {
public:
    // The dummy driver's ports: `captureChannels` of "system:capture_N",
    // `playbackChannels` of "system:playback_N" and, with `monitorPorts`,
    // one "system:monitor_N" per playback port that plays back what that
    // port was given in the cycle before (what a device's outputs carry).
    struct Ports {
        int captureChannels = 2;
        int playbackChannels = 2;
        bool monitorPorts = false;
    };

    // How the server runs its cycles. synchronous: without real-time
    // scheduling, a cycle waiting for every client (as above). realtime: as
    // a show computer runs it, "-R" at jackd's own priority (its clients'
    // threads get theirs from it), each cycle on time, so a client that is
    // late is an xrun its clients are told of.
    enum class Cycles { synchronous, realtime };

    // `periodFrames`: the dummy driver's buffer (256 unless a bench asks
    // for a shorter one).
    explicit JackDummyServer(int periodFrames = 256) : JackDummyServer(periodFrames, Ports{}) {}
    // `priority`: with Cycles::realtime, the server's own real-time
    // priority (jackd's -P; its clients run 5 below it); 0 keeps jackd's
    // default (10, its clients at 5).
    JackDummyServer(int periodFrames, const Ports& ports, Cycles cycles = Cycles::synchronous, int priority = 0)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty()) {
            m_failure = "jackd (JACK) is not installed";
            return;
        }
        if (!kPrivateJackShmFailure.empty()) {
            m_failure = "a JACK test server needs a /dev/shm of its own: " + kPrivateJackShmFailure;
            return;
        }
        sweepStaleJackServers();
        const QString name =
            QStringLiteral("corvallet-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        qputenv("JACK_DEFAULT_SERVER", name.toUtf8());
        qputenv("JACK_NO_AUDIO_RESERVATION", "1");
        QStringList arguments = cycles == Cycles::realtime
                                    ? QStringList{QStringLiteral("-R")}
                                    : QStringList{QStringLiteral("--no-realtime"), QStringLiteral("--sync")};
        if (cycles == Cycles::realtime && priority > 0)
            arguments << QStringLiteral("-P") << QString::number(priority);
        arguments << QStringList{QStringLiteral("-n"), name,
                              QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"), QStringLiteral("48000"),
                              QStringLiteral("-p"), QString::number(periodFrames), QStringLiteral("-C"),
                              QString::number(ports.captureChannels), QStringLiteral("-P"),
                              QString::number(ports.playbackChannels)};
        if (ports.monitorPorts)
            arguments.append(QStringLiteral("-m"));
        m_arguments = arguments;
        startProcess();
    }

    ~JackDummyServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        qunsetenv("JACK_DEFAULT_SERVER");
    }

    JackDummyServer(const JackDummyServer&) = delete;
    JackDummyServer& operator=(const JackDummyServer&) = delete;

    bool isRunning() const { return m_failure.empty(); }

    // Shuts the server down under its clients, which see it go away. It is
    // not started again. SIGTERM, never SIGKILL: a killed JACK server keeps
    // its slot in the JACK registry, and after eight of them no server
    // starts ("Too many servers already active").
    void stopServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            m_process->waitForFinished(5000);
        }
    }
    // Kills the server as a crash would, without its shutdown: it leaves its
    // slot in the JACK registry behind.
    void killServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Kills the server as a crash would (killServer) and starts it again under
    // the same name, as a show computer's sound server is restarted: its
    // clients see it go away, and clients opened after this talk to the new
    // one. False, with failure() saying why, when it did not start again.
    bool restartServer()
    {
        killServer();
        startProcess();
        return isRunning();
    }
    // The server's process, 0 when it does not run (a child process may stop
    // it itself).
    qint64 processId() const
    {
        return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
    }
    // Stops the server (SIGSTOP) as a stalled one stops: its clients get no
    // cycle and no answer until resumeServer(). Returns once every thread of
    // it has stopped (stopProcess): false when it does not run or did not stop.
    bool pauseServer()
    {
        return m_process && m_process->state() != QProcess::NotRunning
               && stopProcess(pid_t(m_process->processId()));
    }
    void resumeServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            ::kill(pid_t(m_process->processId()), SIGCONT);
    }
    // Runs `call` on a thread of its own while the server stands stopped and
    // lets the server go on once the call has returned, or after 60 s: true
    // when it returned while the server stood. A hang guard for calls that
    // must not wait on a stalled server without a bound.
    bool returnsWhilePaused(const std::function<void()>& call)
    {
        pauseServer();
        std::atomic<bool> returned{false};
        std::thread calling([&] {
            call();
            returned = true;
        });
        const bool inTime = waitUntil([&] { return returned.load(); }, std::chrono::seconds(60));
        resumeServer();
        calling.join();
        return inTime;
    }
    // Runs `call` on the calling thread (the main thread, for an owner's end
    // that must not wait there) while the server, stopped with pauseServer(),
    // stands. Should the call wait for the server, a watch lets the server go
    // on after 60 s, so the call returns late rather than never: true when it
    // returned with the server still stopped. The server goes on either way.
    bool returnsHereWhilePaused(const std::function<void()>& call)
    {
        const pid_t pid = m_process && m_process->state() != QProcess::NotRunning ? pid_t(m_process->processId()) : 0;
        std::mutex mutex;
        std::condition_variable done;
        bool returned = false;
        bool resumedByWatch = false;
        std::thread watch([&] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return returned; })) {
                resumedByWatch = true;
                if (pid > 0)
                    ::kill(pid, SIGCONT);
            }
        });
        call();
        {
            std::lock_guard lock(mutex);
            returned = true;
        }
        done.notify_one();
        watch.join();
        resumeServer();
        return !resumedByWatch;
    }
    const std::string& failure() const { return m_failure; }

    // The server's clients by name ("system" the driver's), as its port list
    // has them; none when it did not list them within 30 s.
    QStringList clientNames() const
    {
        QProcess lsp;
        lsp.start(QStringLiteral("jack_lsp"), {});
        if (!lsp.waitForFinished(30000) || lsp.exitStatus() != QProcess::NormalExit || lsp.exitCode() != 0)
            return {};
        QStringList clients;
        for (const QByteArray& port : lsp.readAllStandardOutput().split('\n')) {
            const qsizetype colon = port.indexOf(':');
            const QString client = QString::fromUtf8(port.left(colon));
            if (colon > 0 && !clients.contains(client))
                clients << client;
        }
        return clients;
    }

private:
    void startProcess()
    {
        m_failure.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // The server ends with this test process however the process ends (a
        // crash, a time-out's kill): an orphaned server would run on, keeping
        // its /dev/shm and a slot of its registry. SIGTERM lets it give its
        // slot back.
        const pid_t testProcess = ::getpid();
        m_process->setChildProcessModifier([testProcess] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != testProcess)
                ::_exit(1);
        });
        m_process->start(QStringLiteral("jackd"), m_arguments);
        // The bounds only catch a server that hangs: on a loaded machine the
        // start takes its time.
        if (!m_process->waitForStarted(30000) || !waitUntil([this] { return serverAnswers(); }, std::chrono::seconds(60))
            || m_process->state() != QProcess::Running)
            m_failure = "the JACK dummy server did not start: " + m_process->readAll().toStdString();
    }

    // jack_lsp lists the server's ports once clients can connect.
    bool serverAnswers()
    {
        if (m_process->state() != QProcess::Running)
            return true;
        QProcess lsp;
        lsp.start(QStringLiteral("jack_lsp"), {});
        lsp.waitForFinished(30000);
        return lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0
            && lsp.readAllStandardOutput().contains("system:");
    }

    QStringList m_arguments;
    std::unique_ptr<QProcess> m_process;
    std::string m_failure;
};

// A test suite sharing one JACK dummy server: started before the suite's
// first case and stopped after its last; every case fails with the reason
// when the server could not start (skips, when the run was told this machine
// lacks JACK: CORVALLET_MISSING). A fixture that sets up more calls this
// SetUp first and returns when IsSkipped() or HasFatalFailure().
class JackServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new JackDummyServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_server->isRunning())
            CORVALLET_MISSING() << s_server->failure();
    }

    static inline JackDummyServer* s_server = nullptr;
};

}  // namespace corvallet::test
