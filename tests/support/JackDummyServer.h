#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corvallet::test {

// The machine's one turn at a JACK test server: an exclusive flock on a file
// in /dev/shm, the folder of the JACK registry itself, so every process that
// shares the registry (also one re-run in a network or mount namespace of its
// own) takes turns; the kernel lets go of it when its holder exits, however it
// exits. A process started by the holder (a test re-run in a namespace, the
// application under test) shares the holder's turn: the holder names itself
// in CORVALLET_JACK_TURN_HOLDER.
class JackTestTurn {
public:
    static constexpr const char* kLockPath = "/dev/shm/corvallet-jack-test-server.lock";
    static constexpr const char* kHolderVariable = "CORVALLET_JACK_TURN_HOLDER";

    // Waits for the turn at most `limit`; held() says whether it came.
    explicit JackTestTurn(std::chrono::milliseconds limit = std::chrono::minutes(4))
    {
        if (heldByThisProcessOrAParent()) {
            m_held = true;
            return;
        }
        // Read-only: a lock file another user made is locked all the same.
        m_fd = ::open(kLockPath, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return;
        // The file is everybody's: a test of another user takes turns too.
        ::fchmod(m_fd, 0666);
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (waited.elapsed() > limit.count())
                return;
            ::usleep(20000);
        }
        m_held = true;
        qputenv(kHolderVariable, QByteArray::number(qint64(::getpid())));
    }
    ~JackTestTurn()
    {
        if (m_fd < 0)
            return;
        if (m_held)
            qunsetenv(kHolderVariable);
        ::close(m_fd);
    }
    JackTestTurn(const JackTestTurn&) = delete;
    JackTestTurn& operator=(const JackTestTurn&) = delete;

    bool held() const { return m_held; }

private:
    static pid_t parentOf(pid_t pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        if (end < 0)
            return 0;
        const QList<QByteArray> fields = line.mid(end + 2).split(' ');
        return fields.size() > 1 ? pid_t(fields.at(1).toLongLong()) : 0;
    }

    static bool heldByThisProcessOrAParent()
    {
        const pid_t holder = pid_t(qEnvironmentVariableIntValue(kHolderVariable));
        if (holder <= 0)
            return false;
        for (pid_t pid = ::getpid(); pid > 1; pid = parentOf(pid)) {
            if (pid == holder)
                return true;
        }
        return false;
    }

    int m_fd = -1;
    bool m_held = false;
};

// Gives back the slots of JACK servers that died without their shutdown (a
// kill, a crash): the machine's JACK registry (/dev/shm/jack-shm-registry)
// has eight, and a server that starts reclaims only a dead one of its own
// name, so after eight dead servers of other names no server starts ("Too
// many servers already active"). A slot is stale when its process no longer
// exists, whatever else runs; the registry is edited in place under JACK's
// own registry lock (its System V semaphore), so libjack's maps of it stay
// valid. The files a dead test server left in /dev/shm go with its slot.
// Returns the names of the servers whose slots were given back.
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
// here): real ports and a real process cycle at 48 kHz, nothing audible. Its
// unique name goes into JACK_DEFAULT_SERVER, so every JACK client of the
// process talks to it and parallel test processes never meet. It runs
// synchronously: a cycle waits for every client, so what one client plays
// another hears in the same cycle, however loaded the machine is.
//
// JACK 1.9 clients fail to open now and then while other JACK servers of the
// machine start, run and stop, so test processes take turns: one server at a
// time (JackTestTurn). Before it starts, the slots of dead servers are given
// back (sweepStaleJackServers).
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
    JackDummyServer(int periodFrames, const Ports& ports, Cycles cycles = Cycles::synchronous)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty()) {
            m_failure = "jackd (JACK) is not installed";
            return;
        }
        m_turn = std::make_unique<JackTestTurn>();
        if (!m_turn->held()) {
            m_failure = "another test kept its JACK server for too long (the turn is "
                + std::string(JackTestTurn::kLockPath) + ")";
            return;
        }
        sweepStaleJackServers();
        const QString name =
            QStringLiteral("corvallet-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        qputenv("JACK_DEFAULT_SERVER", name.toUtf8());
        qputenv("JACK_NO_AUDIO_RESERVATION", "1");
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // The server ends with this test process however the process ends (a
        // crash, a time-out's kill): an orphaned server keeps a slot of the
        // machine's JACK registry, and after eight no test's server starts.
        // SIGTERM lets it give its slot back.
        const pid_t testProcess = ::getpid();
        m_process->setChildProcessModifier([testProcess] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != testProcess)
                ::_exit(1);
        });
        QStringList arguments = cycles == Cycles::realtime
                                    ? QStringList{QStringLiteral("-R")}
                                    : QStringList{QStringLiteral("--no-realtime"), QStringLiteral("--sync")};
        arguments << QStringList{QStringLiteral("-n"), name,
                              QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"), QStringLiteral("48000"),
                              QStringLiteral("-p"), QString::number(periodFrames), QStringLiteral("-C"),
                              QString::number(ports.captureChannels), QStringLiteral("-P"),
                              QString::number(ports.playbackChannels)};
        if (ports.monitorPorts)
            arguments.append(QStringLiteral("-m"));
        m_process->start(QStringLiteral("jackd"), arguments);
        // The bounds only catch a server that hangs: on a loaded machine the
        // start takes its time.
        if (!m_process->waitForStarted(30000) || !waitUntil([this] { return serverAnswers(); }, std::chrono::seconds(60))
            || m_process->state() != QProcess::Running)
            m_failure = "the JACK dummy server did not start: " + m_process->readAll().toStdString();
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
    // its slot in the machine's JACK registry, and after eight of them no
    // server of any test starts ("Too many servers already active").
    void stopServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            m_process->waitForFinished(5000);
        }
    }
    // Kills the server as a crash would, without its shutdown: it leaves its
    // slot in the machine's JACK registry behind.
    void killServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Stops the server (SIGSTOP) as a stalled one stops: its clients get no
    // cycle until resumeServer().
    void pauseServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            ::kill(pid_t(m_process->processId()), SIGSTOP);
    }
    void resumeServer()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            ::kill(pid_t(m_process->processId()), SIGCONT);
    }
    const std::string& failure() const { return m_failure; }

private:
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

    std::unique_ptr<JackTestTurn> m_turn;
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
