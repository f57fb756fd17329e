// The Control category's DMX tab on screen (offscreen) while the record
// trigger receives sACN: none, 44 packets a second (a console's refresh of
// one universe) and 1,000 packets a second (several consoles and a
// visualiser on the same universe), the trigger channel's level changing in
// every packet. Measured over 5 s of the main thread's event loop:
//   main_ms_per_s   the main thread's CPU time per second (what the trigger's
//                   hand-over, the card's refresh and the painting cost the
//                   thread the whole application shares)
//   accepted        packets the trigger took
// The packets go to the sACN multicast group of universe 1 on port 5568:
// run as root where unshare is permitted, the program runs itself again in a
// private network namespace (loopback up with a multicast route), so nothing
// reaches the machine's real network; without that it says so and sends
// nothing.
#include "foundation/UserDefaults.h"
#include "links/DMXPacket.h"
#include "links/DMXRecordTally.h"
#include "links/DMXRecordTrigger.h"
#include "platform/net/UdpPortHub.h"
#include "ui/preferences/DMXControlTab.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace corvallet;

namespace {

constexpr const char* kInsideVariable = "CORVALLET_BENCH_PRIVATE_NETWORK";

double threadCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sends universe 1's packets to its multicast group at `perSecond` until stopped.
class SacnSender {
public:
    explicit SacnSender(int perSecond) : m_perSecond(perSecond)
    {
        if (perSecond > 0)
            m_thread = std::thread([this] { run(); });
    }
    ~SacnSender()
    {
        m_running.store(false);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(5568);
        ::inet_pton(AF_INET, DMXPacket::sacnMulticastGroup(1).toLatin1().constData(), &group.sin_addr);
        const QByteArray cid(16, '\x5a');
        const auto period = std::chrono::nanoseconds(1'000'000'000 / m_perSecond);
        auto next = std::chrono::steady_clock::now();
        std::uint8_t sequence = 0;
        int level = 0;
        while (m_running.load()) {
            const QByteArray packet = DMXPacket::sacnData(cid, ++sequence, 1, 100, 1, std::uint8_t(level));
            level = (level + 1) % 40;  // below any trigger level: nothing records
            ::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
            next += period;
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }

    int m_perSecond;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

void dmxTabUnderSacn(benchmark::State& state)
{
    if (!qEnvironmentVariableIsSet(kInsideVariable)) {
        state.SkipWithError("needs a private network namespace (root and unshare -n)");
        return;
    }
    const int perSecond = int(state.range(0));
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    UdpPortHub hub;
    DMXRecordTrigger::Environment t;
    t.defaults = &defaults;
    t.hub = &hub;
    t.log = [](const QString&, const QString&, const QString&) {};
    DMXRecordTrigger trigger(t);
    DMXRecordTally::Environment s;
    s.defaults = &defaults;
    s.log = [](const QString&, const QString&, const QString&) {};
    DMXRecordTally tally(s);
    trigger.setSource(DMXRecordTrigger::Source::sacn);
    trigger.setUniverse(1);
    trigger.setChannel(1);
    trigger.setEnabled(true);
    DMXControlTab tab(&trigger, &tally, [] { return QList<NetworkInterfaceOption>{}; });
    tab.resize(700, 900);
    tab.show();
    QCoreApplication::processEvents();

    for (auto _ : state) {
        const quint64 acceptedBefore = trigger.counters().accepted;
        SacnSender sender(perSecond);
        // A second to settle, then five measured.
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        const double cpuBefore = threadCPUSeconds();
        const auto started = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double cpu = threadCPUSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        state.counters["main_ms_per_s"] = cpu * 1000 / wall;
        state.counters["accepted"] = double(trigger.counters().accepted - acceptedBefore);
        state.counters["level"] = trigger.lastLevel();
    }
}

// Runs this program again in a private network namespace; true when it ran.
bool runInPrivateNetwork(int argc, char** argv, int* exitCode)
{
    if (qEnvironmentVariableIsSet(kInsideVariable) || ::geteuid() != 0
        || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return false;
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo "
                                         "&& exec \"$0\" \"$@\""),
                          QCoreApplication::applicationFilePath()};
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"), arguments);
    if (!child.waitForStarted(10000))
        return false;
    child.waitForFinished(-1);
    *exitCode = child.exitCode();
    return true;
}

}  // namespace

// packets: sACN packets per second on the trigger's universe.
BENCHMARK(dmxTabUnderSacn)->ArgName("packets")->Arg(0)->Arg(44)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .runElsewhere = [](int argc, char** argv) -> std::optional<int> {
        int exitCode = 0;
        if (runInPrivateNetwork(argc, argv, &exitCode))
            return exitCode;
        return std::nullopt;
    },
});
