#pragma once

// DNS-SD tests against a real avahi-daemon in namespaces of their own: the
// test re-runs itself under `unshare -nm` with a veth pair (cv0 10.78.0.1,
// cv1 10.78.0.2) and a private /run/avahi-daemon; inside, the daemon runs on
// a private system bus (PrivateDBus) on cv0 only, and avahi-publish
// advertises services. Nothing reaches the machine's real network.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace corvallet::test {

// The address avahi-daemon's interface has inside the namespace.
inline QString avahiNamespaceAddress()
{
    return QStringLiteral("10.78.0.1");
}

inline bool haveAvahiTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {QStringLiteral("/usr/sbin")}).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("avahi-publish")).isEmpty();
}

// Re-runs the current test in the namespaces; `variable` marks the re-run.
inline NamespaceRun rerunInAvahiNamespace(const char* variable)
{
    return rerunCurrentTestInNamespace(
        QStringLiteral("-nm"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && ip link add cv0 type veth peer name cv1 && ip addr add 10.78.0.1/24 dev cv0 "
                       "&& ip addr add 10.78.0.2/24 dev cv1 && ip link set cv0 up && ip link set cv1 up "
                       "&& ip link set cv0 multicast on && mkdir -p /run/avahi-daemon "
                       "&& mount -t tmpfs tmpfs /run/avahi-daemon"),
        {}, variable, QStringLiteral("1"));
}

// avahi-daemon on cv0, IPv4 only, with its configuration in a folder of its own.
class AvahiDaemon {
public:
    AvahiDaemon()
    {
        const QDir dir(makeTempDir(QStringLiteral("avahi")));
        m_conf = dir.filePath(QStringLiteral("avahi-daemon.conf"));
        QFile conf(m_conf);
        if (conf.open(QIODevice::WriteOnly))
            conf.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=cv0\nenable-dbus=yes\nratelimit-burst=1000\n"
                       "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    }
    ~AvahiDaemon() { kill(); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("avahi-daemon"), {QStringLiteral("-f"), m_conf, QStringLiteral("--no-drop-root"),
                                                         QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                                                         QStringLiteral("--no-proc-title")});
        return m_process.waitForStarted(10000);
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        QFile::remove(QStringLiteral("/run/avahi-daemon/pid"));
    }

private:
    QString m_conf;
    QProcess m_process;
};

// avahi-publish advertising `name` of `type` on `port` in `process` (left
// running). It gives up at once while the daemon is still starting: tried
// again until it stays.
inline bool avahiPublish(QProcess& process, const QString& name, const QString& type, quint16 port)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        process.start(QStringLiteral("avahi-publish"), {QStringLiteral("-s"), name, type, QString::number(port)});
        if (process.waitForStarted(5000) && !process.waitForFinished(250))
            return true;
    }
    return false;
}

}  // namespace corvallet::test
