#pragma once

// OLA's daemon for DMX peer tests inside a private network namespace: a veth
// pair carrying 10.99.0.1, olad (as its own user) with only the Art-Net and
// E1.31 plugins on that address, and helpers to run OLA's command-line
// tools. ArtDmx is broadcast, not sent only to nodes that asked for it.

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <pwd.h>

#include <chrono>
#include <memory>

namespace corvallet::test {

// A shell command's output; "FAILED: " and its output when it failed.
inline QString olaRun(const QString& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromLocal8Bit(process.readAll());
    return QString::fromLocal8Bit(process.readAll());
}

// Why the OLA tests cannot run here; empty when they can.
inline QString olaMissing()
{
    for (const char* tool : {"olad", "ola_set_dmx", "ola_patch", "ola_dev_info", "setpriv", "ip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package ola / util-linux / iproute2)").arg(QString::fromLatin1(tool));
    if (!::getpwnam("olad"))
        return QStringLiteral("the user olad does not exist (made by the ola package)");
    return {};
}

// Inside the namespace: the veth pair with 10.99.0.1 and a configuration for
// olad. start() runs the daemon; it is stopped when this goes.
class OlaDaemon {
public:
    static constexpr const char* address = "10.99.0.1";

    // False with the reason in problem() when the network or the
    // configuration could not be made.
    bool prepare()
    {
        const QString link = olaRun(QStringLiteral("ip link add veth0 type veth peer name veth1 && "
                                                   "ip addr add 10.99.0.1/24 brd 10.99.0.255 dev veth0 && "
                                                   "ip link set veth1 up && ip link set veth0 up"));
        if (link.startsWith(QStringLiteral("FAILED")))
            return fail(link);
        if (!m_config.isValid())
            return fail(QStringLiteral("no configuration folder"));
        write(QStringLiteral("ola-artnet.conf"), "enabled = true\nip = 10.99.0.1\nalways_broadcast = true\n");
        write(QStringLiteral("ola-e131.conf"), "enabled = true\nip = 10.99.0.1\n");
        for (const char* plugin : {"dummy", "espnet", "kinet", "osc", "pathport", "sandnet", "shownet", "spi", "stageprofi",
                                   "usbdmx", "usbserial", "opendmx", "ftdidmx", "uartdmx", "renard", "karate", "gpio",
                                   "milinst", "dmx4linux", "nanoleaf", "openpixelcontrol"})
            write(QStringLiteral("ola-%1.conf").arg(QString::fromLatin1(plugin)), "enabled = false\n");
        const QString owner = olaRun(QStringLiteral("chown -R olad '%1'").arg(m_config.path()));
        if (owner.startsWith(QStringLiteral("FAILED")))
            return fail(owner);
        return true;
    }

    // Starts olad and waits until both plugins have their devices.
    // `logLevel` 3 adds olad's information lines (an E1.31 source's
    // priority as the daemon read it, among others) to output().
    bool start(int logLevel = 2)
    {
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=olad"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                        QStringLiteral("olad"), QStringLiteral("-c"), m_config.path(), QStringLiteral("--no-http"),
                        QStringLiteral("--no-register-with-dns-sd"), QStringLiteral("-l"), QString::number(logLevel)});
        if (!m_daemon.waitForStarted())
            return fail(QStringLiteral("olad did not start"));
        // The daemon takes a moment to load its plugins.
        const bool ready = waitUntil([&] {
            m_devices = olaRun(QStringLiteral("ola_dev_info"));
            return m_devices.contains(QStringLiteral("ArtNet")) && m_devices.contains(QStringLiteral("E1.31"));
        }, std::chrono::seconds(15));
        return ready || fail(m_devices);
    }

    // The number ola_dev_info gives the device named so ("ArtNet", "E1.31").
    QString deviceNumber(const QString& name) const
    {
        const QRegularExpression line(QStringLiteral("Device (\\d+): ") + QRegularExpression::escape(name));
        return line.match(m_devices).captured(1);
    }

    QString problem() const { return m_problem; }
    QString output() { return QString::fromLocal8Bit(m_daemon.readAll()); }

    ~OlaDaemon()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

private:
    bool fail(const QString& why)
    {
        m_problem = why;
        return false;
    }
    void write(const QString& name, const QByteArray& text)
    {
        QFile file(m_config.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QTemporaryDir m_config{QStringLiteral("/tmp/corvallet-ola-XXXXXX")};
    QProcess m_daemon;
    QString m_devices;
    QString m_problem;
};

}  // namespace corvallet::test
