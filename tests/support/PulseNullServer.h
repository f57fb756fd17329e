#pragma once

#include "platform/media/JackProbeClient.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

namespace corvallet::test {

// A PulseAudio server of the test's own, with null sinks (by default one,
// "show", 48 kHz, whose monitor "show.monitor" is a source; each described as
// its name with a capital, so its monitor is "Monitor of Show"), listening
// on a socket in a folder of its own; it sets no environment, so only what
// is pointed at the socket talks to it. It can be stopped and started again
// on the same socket, as a sound server that ends and comes back, killed as
// a crash kills it, made to stand still for a while (SIGSTOP), and have a
// sink unloaded and loaded again. It ends with the test process however
// that ends.
//
// By default it runs in real time, as a show computer's PulseAudio does
// (its sinks' threads at kRealtimePriority, its main thread raised): a
// loaded computer's work at normal scheduling does not starve its sinks,
// whose monitors would then give their sound in late bursts and whose
// clients' timing would go stale. Scheduling::normal keeps it at normal
// scheduling, for a case about a server that sets no real-time bound.
class PulseNullServer {
public:
    enum class Scheduling { realtime, normal };
    // The priority of its real-time threads: PulseAudio's own default
    // (daemon.conf's realtime-priority, which this server reads none of).
    static constexpr int kRealtimePriority = 5;

    explicit PulseNullServer(QStringList sinks = {QStringLiteral("show")}, Scheduling scheduling = Scheduling::realtime)
        : m_folder(makeTempDir(QStringLiteral("pulse"))), m_sinks(std::move(sinks)), m_scheduling(scheduling)
    {
        start();
    }
    ~PulseNullServer() { stop(); }
    PulseNullServer(const PulseNullServer&) = delete;
    PulseNullServer& operator=(const PulseNullServer&) = delete;

    // Empty while it runs; else why it does not.
    const std::string& failure() const { return m_failure; }
    QString socket() const { return m_folder + QStringLiteral("/native"); }
    // As PULSE_SERVER names it.
    QString address() const { return QStringLiteral("unix:") + socket(); }
    // A sink's description, and its monitor's (how RtAudio lists them).
    static QString described(const QString& sink) { return sink.left(1).toUpper() + sink.mid(1); }
    static QString monitorOf(const QString& sink) { return QStringLiteral("Monitor of ") + described(sink); }

    // Ends it as a crash does (SIGKILL) and waits for it.
    void kill()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            resume();
            m_process->kill();
            m_process->waitForFinished(10000);
        }
        m_process.reset();
    }
    // Ends it as a crash does while it stands still: SIGKILL, no SIGCONT
    // before it.
    void killStopped()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process->processId()), SIGSTOP);
            ::kill(pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(10000);
        }
        m_process.reset();
    }
    // It stands still (SIGSTOP) until resumed (SIGCONT).
    void pause()
    {
        if (m_process && m_process->state() == QProcess::Running)
            (void)stopProcess(pid_t(m_process->processId()));
    }
    void resume()
    {
        if (m_process && m_process->state() == QProcess::Running)
            ::kill(pid_t(m_process->processId()), SIGCONT);
    }

    // Unloads the null sink `sink` (its monitor goes with it), and loads it
    // again; false (and why, in failure()) when pactl could not.
    bool unloadSink(const QString& sink)
    {
        const std::optional<QString> modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        if (!modules)
            return false;
        for (const QString& line : modules->split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 3 && fields[1] == QStringLiteral("module-null-sink")
                && fields[2].split(QLatin1Char(' ')).contains(QStringLiteral("sink_name=") + sink))
                return pactl({QStringLiteral("unload-module"), fields[0]}).has_value();
        }
        m_failure = "no null sink " + sink.toStdString() + " to unload";
        return false;
    }
    bool loadSink(const QString& sink, int rate = 48000)
    {
        QStringList arguments{QStringLiteral("load-module")};
        arguments << sinkModule(sink, rate).split(QLatin1Char(' '));
        return pactl(arguments).has_value();
    }

    // Ends the server (SIGTERM) and waits for it.
    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }

    // Starts it (again) and waits until its socket takes clients.
    void start()
    {
        stop();
        m_failure.clear();
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            m_failure = "pulseaudio is not installed (scripts/install-deps installs it)";
            return;
        }
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_folder);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder);
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_process->setProcessEnvironment(environment);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        const pid_t testProcess = ::getpid();
        m_process->setChildProcessModifier([testProcess] {
            // SIGKILL: a server left standing still goes too.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != testProcess)
                ::_exit(1);
        });
        QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                              QStringLiteral("--system=no"), QStringLiteral("--exit-idle-time=-1"),
                              m_scheduling == Scheduling::realtime ? QStringLiteral("--realtime=yes")
                                                                   : QStringLiteral("--realtime=no"),
                              m_scheduling == Scheduling::realtime ? QStringLiteral("--high-priority=yes")
                                                                   : QStringLiteral("--high-priority=no"),
                              QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                              QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket())};
        for (const QString& sink : m_sinks)
            arguments << QStringLiteral("-L") << sinkModule(sink);
        m_process->start(QStringLiteral("pulseaudio"), arguments);
        // The bound only catches a server that hangs: on a loaded machine the
        // start takes its time.
        if (!m_process->waitForStarted(30000)
            || !waitUntil([this] { return m_process->state() != QProcess::Running || answers(); },
                          std::chrono::seconds(60))
            || m_process->state() != QProcess::Running)
            m_failure = "the PulseAudio server did not start: " + m_process->readAll().toStdString();
    }

private:
    bool answers() const { return JackProbeClient::localSocketAnswers(QFile::encodeName(socket())); }
    static QString sinkModule(const QString& sink, int rate = 48000)
    {
        return QStringLiteral("module-null-sink sink_name=%1 sink_properties=device.description=%2 rate=%3")
            .arg(sink, described(sink))
            .arg(rate);
    }
    // pactl's output; none (and why, in failure()) when it failed.
    std::optional<QString> pactl(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address()} + arguments);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            m_failure = "pactl " + arguments.join(QLatin1Char(' ')).toStdString() + " failed: " + tool.readAll().toStdString();
            return std::nullopt;
        }
        return QString::fromUtf8(tool.readAll());
    }

    QString m_folder;
    QStringList m_sinks;
    Scheduling m_scheduling = Scheduling::realtime;
    std::unique_ptr<QProcess> m_process;
    std::string m_failure;
};

}  // namespace corvallet::test
