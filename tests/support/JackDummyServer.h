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

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace corvallet::test {

// A JACK server of this test process on the dummy driver (no sound card
// here): real ports and a real process cycle at 48 kHz, nothing audible. Its
// unique name goes into JACK_DEFAULT_SERVER, so every JACK client of the
// process talks to it and parallel test processes never meet. It runs
// synchronously: a cycle waits for every client, so what one client plays
// another hears in the same cycle, however loaded the machine is.
//
// JACK 1.9 clients fail to open now and then while other JACK servers of the
// machine start, run and stop, so test processes take turns: one server at a
// time, held by an abstract-namespace socket that the kernel releases when
// its holder exits, however it exits.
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

    // `periodFrames`: the dummy driver's buffer (256 unless a bench asks
    // for a shorter one).
    explicit JackDummyServer(int periodFrames = 256) : JackDummyServer(periodFrames, Ports{}) {}
    JackDummyServer(int periodFrames, const Ports& ports)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty()) {
            m_failure = "jackd is not installed";
            return;
        }
        if (!takeTurn()) {
            m_failure = "another test kept its JACK server for too long";
            return;
        }
        // libjack maps the registry once per process and keeps that map:
        // a later server of this process must find the registry where it
        // was, so only the first one sweeps it.
        if (!s_sweptOnce) {
            s_sweptOnce = true;
            clearStaleRegistry();
        }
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
        QStringList arguments{QStringLiteral("--no-realtime"), QStringLiteral("--sync"), QStringLiteral("-n"), name,
                              QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"), QStringLiteral("48000"),
                              QStringLiteral("-p"), QString::number(periodFrames), QStringLiteral("-C"),
                              QString::number(ports.captureChannels), QStringLiteral("-P"),
                              QString::number(ports.playbackChannels)};
        if (ports.monitorPorts)
            arguments.append(QStringLiteral("-m"));
        m_process->start(QStringLiteral("jackd"), arguments);
        if (!m_process->waitForStarted(5000) || !waitUntil([this] { return serverAnswers(); }, std::chrono::seconds(10))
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
        if (m_turn >= 0)
            ::close(m_turn);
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
    const std::string& failure() const { return m_failure; }

private:
    // jack_lsp lists the server's ports once clients can connect.
    bool serverAnswers()
    {
        if (m_process->state() != QProcess::Running)
            return true;
        QProcess lsp;
        lsp.start(QStringLiteral("jack_lsp"), {});
        lsp.waitForFinished(3000);
        return lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0
            && lsp.readAllStandardOutput().contains("system:");
    }

    // A JACK server that died without its shutdown (a crashed test, a kill)
    // leaves its entries in the machine's JACK registry in /dev/shm, and
    // after eight of them no server starts. Holding the turn while no JACK
    // server runs at all, every entry there is stale.
    static void clearStaleRegistry()
    {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().startsWith("jackd"))
                return;
        }
        QDir shm(QStringLiteral("/dev/shm"));
        for (const QString& entry : shm.entryList({QStringLiteral("jack*")}, QDir::Files | QDir::System))
            shm.remove(entry);
    }

    bool takeTurn()
    {
        m_turn = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_turn < 0)
            return false;
        static const char name[] = "\0corvallet-jack-test-server";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name, sizeof name - 1);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof name - 1);
        QElapsedTimer waited;
        waited.start();
        while (::bind(m_turn, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            if (errno != EADDRINUSE || waited.elapsed() > 240000)
                return false;
            ::usleep(20000);
        }
        return true;
    }

    static inline bool s_sweptOnce = false;
    int m_turn = -1;
    std::unique_ptr<QProcess> m_process;
    std::string m_failure;
};

// A test suite sharing one JACK dummy server: started before the suite's
// first case and stopped after its last; every case skips with the reason
// when the server could not start. A fixture that sets up more calls this
// SetUp first and returns when IsSkipped().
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
            GTEST_SKIP() << s_server->failure();
    }

    static inline JackDummyServer* s_server = nullptr;
};

}  // namespace corvallet::test
