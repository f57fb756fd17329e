#pragma once

// A private D-Bus of our own: dbus-daemon with the session policy, listening in
// a fresh folder. It stands for the system or the session bus in tests; its
// address is empty when dbus-daemon is missing or did not start.

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace corvallet::test {

class PrivateDBus {
public:
    PrivateDBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        const QString folder = makeTempDir(QStringLiteral("bus"));
        m_process.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--address=unix:path=") + folder + QStringLiteral("/socket"),
                         QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(10000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateDBus()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    const QString& address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

}  // namespace corvallet::test
