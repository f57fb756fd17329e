// The application's memory over a take, as a person runs it: the release
// binary started headless (Qt's offscreen platform) in a home of its own with
// the Test Pattern camera, every server on (cue and remote-control OSC, the
// crew notes page, the stage display, PSN, TimeWarp), a take started and
// stopped by /corvallet/record and /corvallet/stop sent to its remote-control
// port on 127.0.0.1. The footprint (RssAnon + RssShmem + VmSwap of its
// /proc status, as the application's own memory line reads it) is sampled
// every second: idle before the take, through the take, and after it ends.
//
//   bench_app_take_footprint [--take-seconds=600] [--settle-seconds=30] [--takes=1]
//
// What it prints, in MB (resident memory in brackets): the footprint idle
// (20 s of samples before the first take); for each take the footprint every
// 30 s, its median from 20 s into the take, its peak, and where it settles
// after the stop (the median of the last 10 s of --settle-seconds) against
// idle; then one table row per take. A figure with no samples behind it (a
// take shorter than 20 s has none from 20 s) says "no samples". The figures
// depend on the machine, its load and the camera's picture: they are
// measured, never stated here.
#include "FootprintBenchSupport.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCPacket.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace corvallet;

namespace {

#ifndef CORVALLET_APP_BINARY
#error "CORVALLET_APP_BINARY names the application binary"
#endif

struct Options {
    int takeSeconds = 600;
    int settleSeconds = 30;
    int takes = 1;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const auto value = [&](const char* name) { return bench::integerOption(argument, name); };
        if (auto v = value("take-seconds"))
            options.takeSeconds = std::max(5, *v);
        else if (auto v = value("settle-seconds"))
            options.settleSeconds = std::max(5, *v);
        else if (auto v = value("takes"))
            options.takes = std::clamp(*v, 1, 10);
        else
            std::fprintf(stderr, "ignored argument %s\n", argv[i]);
    }
    return options;
}

class Run {
public:
    explicit Run(const Options& options)
        : m_options(options)
    {
    }

    int exec()
    {
        if (!m_home.isValid())
            return fail("no temporary folder");
        const QString home = m_home.path();
        for (const char* sub : {".config/Corvallet", ".local/share", ".local/state", ".cache", "run", "Documents"})
            QDir(home).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                   | QFileDevice::ExeOwner);
        const bench::ServerPorts ports;
        m_controlPort = ports.control;
        {
            UserDefaults defaults(home + QStringLiteral("/.config/Corvallet/defaults.json"));
            bench::setEveryServerOn(defaults, ports);
            defaults.synchronize();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.setStandardOutputFile(home + QStringLiteral("/output.txt"));
        m_app.start(QStringLiteral(CORVALLET_APP_BINARY), {});
        if (!m_app.waitForStarted(30000))
            return fail("the application did not start");
        if (!waitForLine(home + QStringLiteral("/output.txt"), "running headless", 120))
            return fail("the application did not come up headless");
        m_log = QDir(home + QStringLiteral("/.local/share/Corvallet/Logs")).entryInfoList({QStringLiteral("*.log")}).value(0).filePath();

        std::printf("Application %s (pid %lld), take %d s, settle %d s, %d take(s)\n", CORVALLET_APP_BINARY,
                    m_app.processId(), m_options.takeSeconds, m_options.settleSeconds, m_options.takes);
        const std::vector<double> idleSamples = sampleFor(20);
        if (idleSamples.empty())
            return fail("the application's memory could not be read (/proc status)");
        const double idle = idleSamples.back();
        const double idleResident = m_lastResident;
        std::printf("idle: %.0f MB (resident %.0f MB)\n", idle, idleResident);
        for (int take = 1; take <= m_options.takes; ++take) {
            const int finishedBefore = logCount("Recording finalized successfully");
            send("/corvallet/record");
            if (!waitFor([&] { return logCount("Writer ready") >= take; }, 60))
                return fail("the take did not start");
            std::vector<double> during;
            double peak = 0, peakResident = 0;
            // Seconds of the take by the clock, not by samples taken.
            QElapsedTimer elapsed;
            elapsed.start();
            int reported = 0;
            for (int second = 0; second < m_options.takeSeconds; second = int(elapsed.elapsed() / 1000)) {
                const std::vector<double> sample = sampleFor(1);
            if (sample.empty())
                continue;
            const double now = sample.back();
                peak = std::max(peak, now);
                peakResident = std::max(peakResident, m_lastResident);
                if (second >= 20)
                    during.push_back(now);
                if (second / 30 > reported) {
                    reported = second / 30;
                    std::printf("take %d, %4d s: %.0f MB (resident %.0f MB)\n", take, second, now, m_lastResident);
                }
                std::fflush(stdout);
            }
            send("/corvallet/stop");
            if (!waitFor([&] { return logCount("Recording finalized successfully") > finishedBefore; }, 120))
                return fail("the take did not finish");
            // Where it settles: the last 10 s of the settle.
            std::vector<double> after = sampleFor(m_options.settleSeconds);
            after.erase(after.begin(), after.end() - std::min<std::ptrdiff_t>(10, std::ptrdiff_t(after.size())));
            std::printf("take %d: median from 20 s %s, peak %.0f MB (resident %.0f MB); after the stop %s "
                        "(%s against idle; resident %.0f MB)\n",
                        take, megabytes(during).c_str(), peak, peakResident, megabytes(after).c_str(),
                        aboveIdle(after, idle).c_str(), m_lastResident);
            m_results.push_back({during, peak, after, peakResident, m_lastResident});
        }
        std::printf("\nfootprint (resident in brackets), idle %.0f MB (%.0f MB)\n"
                    "| take | median from 20 s | peak | after stop | above idle |\n|---|---|---|---|---|\n",
                    idle, idleResident);
        for (size_t i = 0; i < m_results.size(); ++i)
            std::printf("| %zu | %s | %.0f MB (%.0f MB) | %s (%.0f MB) | %s (%+.0f MB) |\n", i + 1,
                        megabytes(m_results[i].during).c_str(), m_results[i].peak, m_results[i].peakResident,
                        megabytes(m_results[i].after).c_str(), m_results[i].afterResident,
                        aboveIdle(m_results[i].after, idle).c_str(), m_results[i].afterResident - idleResident);
        quit();
        return 0;
    }

private:
    struct Result {
        std::vector<double> during;
        double peak;
        std::vector<double> after;
        double peakResident, afterResident;
    };

    // The median of `samples` in MB, or that there were none (a take shorter
    // than 20 s has no samples from 20 s).
    static std::string megabytes(const std::vector<double>& samples)
    {
        if (samples.empty())
            return "no samples";
        char text[32];
        std::snprintf(text, sizeof text, "%.0f MB", bench::median(samples));
        return text;
    }

    static std::string aboveIdle(const std::vector<double>& samples, double idle)
    {
        if (samples.empty())
            return "no samples";
        char text[32];
        std::snprintf(text, sizeof text, "%+.0f MB", bench::median(samples) - idle);
        return text;
    }

    int fail(const char* why)
    {
        std::fprintf(stderr, "bench failed: %s\n", why);
        quit();
        return 1;
    }

    void quit()
    {
        if (m_app.state() == QProcess::NotRunning)
            return;
        m_app.terminate();
        if (!m_app.waitForFinished(60000)) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
    }

    void send(const char* address)
    {
        QUdpSocket socket;
        const QByteArray packet = OSCPacket{QString::fromLatin1(address), {}}.encoded();
        socket.writeDatagram(packet, QHostAddress::LocalHost, quint16(m_controlPort));
    }

    // Samples about once a second for `seconds` by the clock; the footprints in MB.
    std::vector<double> sampleFor(int seconds)
    {
        std::vector<double> samples;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < qint64(seconds) * 1000) {
            QThread::sleep(1);
            QCoreApplication::processEvents();
            if (const std::optional<bench::StatusFigures> figures = bench::readStatus(m_app.processId())) {
                samples.push_back(figures->footprint);
                m_lastResident = figures->resident;
            }
        }
        return samples;
    }

    int logCount(const char* text) const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count(text));
    }

    static bool waitFor(const std::function<bool()>& done, int seconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > seconds * 1000)
                return false;
            QThread::msleep(200);
        }
        return true;
    }

    static bool waitForLine(const QString& path, const char* text, int seconds)
    {
        return waitFor(
            [&] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
            },
            seconds);
    }

    Options m_options;
    QTemporaryDir m_home{QDir::tempPath() + QStringLiteral("/corvallet-footprint-XXXXXX")};
    QProcess m_app;
    QString m_log;
    int m_controlPort = 0;
    double m_lastResident = 0;
    std::vector<Result> m_results;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const Options options = parse(argc, argv);
    Run run(options);
    return run.exec();
}
