// Child processes the application starts (encoders, peer tools) never hold
// its sockets: a sender's and a listener's socket, found by their port in
// the kernel's table, are not among the files of a shell started after them.

#include "foundation/SerialQueue.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpSender.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace SocketInheritanceTest_cpp {

using namespace corvallet;

namespace {

// "socket:[<inode>]" of the UDP socket bound to `port`, from /proc/net/udp.
QString udpSocketLink(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QString wanted = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& raw : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(raw).simplified().split(QLatin1Char(' '));
        if (fields.size() > 9 && fields[1].endsWith(wanted))
            return QStringLiteral("socket:[%1]").arg(fields[9]);
    }
    return {};
}

// The targets of a child shell's open files.
QString childFiles()
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")});
    if (!shell.waitForFinished(30000))
        return QStringLiteral("no answer");
    return QString::fromLocal8Bit(shell.readAll());
}

}  // namespace

TEST(SocketInheritance, AChildProcessHoldsNoneOfTheNetworkSockets)
{
    SerialQueue queue(QStringLiteral("test.socket-inheritance"));
    UdpSender sender(queue, UdpSender::Opening::explicitly);
    quint16 senderPort = 0;
    queue.sync([&] {
        UdpSender::Setup setup;
        setup.localAddress = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(sender.open(setup).hasValue());
        senderPort = sender.localPort();
    });
    ASSERT_NE(senderPort, 0);

    UdpPortHub hub;
    SerialQueue inbox(QStringLiteral("test.socket-inheritance.inbox"));
    auto listening = hub.subscribe({0, {}, {}}, inbox, [](const UdpDatagram&) {});
    ASSERT_TRUE(listening.hasValue()) << listening.error().message.toStdString();

    const QString files = childFiles();
    for (const quint16 port : {senderPort, listening->port()}) {
        const QString link = udpSocketLink(port);
        ASSERT_FALSE(link.isEmpty()) << port;
        EXPECT_FALSE(files.contains(link)) << link.toStdString() << "\n" << files.toStdString();
    }
    queue.sync([&] { sender.close(); });
}

}  // namespace SocketInheritanceTest_cpp
