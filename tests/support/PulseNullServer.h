#pragma once

#include "platform/media/JackProbeClient.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

namespace corvallet::test {

// A PulseAudio server of the test's own, with one null sink ("show", 48 kHz,
// whose monitor "show.monitor" is a source), listening on a socket in a
// folder of its own; it sets no environment, so only what is pointed at the
// socket talks to it. It can be stopped and started again on the same
// socket, as a sound server that ends and comes back. It ends with the test
// process however that ends.
class PulseNullServer {
public:
    PulseNullServer() : m_folder(makeTempDir(QStringLiteral("pulse"))) { start(); }
    ~PulseNullServer() { stop(); }
    PulseNullServer(const PulseNullServer&) = delete;
    PulseNullServer& operator=(const PulseNullServer&) = delete;

    // Empty while it runs; else why it does not.
    const std::string& failure() const { return m_failure; }
    QString socket() const { return m_folder + QStringLiteral("/native"); }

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
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != testProcess)
                ::_exit(1);
        });
        m_process->start(QStringLiteral("pulseaudio"),
                         {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--system=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                          QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                          QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket()),
                          QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=show rate=48000")});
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

    QString m_folder;
    std::unique_ptr<QProcess> m_process;
    std::string m_failure;
};

}  // namespace corvallet::test
