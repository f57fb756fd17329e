// The port owner check: keys of the rows, the owner line, the conflict
// banner, and a real oscdump holding a UDP port named from the socket tables.

#include "preferences/NetworkRows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>

#include <chrono>
#include <optional>

namespace NetworkPortOwnersTest_cpp {

using namespace corvallet;

namespace {

// The tests follow a row's way to its owner line: protocol and endpoint give a key such as
// UDP:8000, a look-up maps keys to the processes holding them, and ownerText reads a row against
// that map. The first test uses a fixed map and a fake look-up, so it opens no socket. The second
// starts a real oscdump and needs ss to see it. Rows built here set three fields, and the rest
// keep their defaults.
NetRow row(const char* proto, const char* endpoint, NetStatus status = NetStatus::pending)
{
    NetRow r;
    r.proto = QString::fromLatin1(proto);
    r.endpoint = QString::fromLatin1(endpoint);
    r.status = status;
    return r;
}

}  // namespace

TEST(NetworkPortOwners, KeysLinesAndTheBanner)
{
    const struct {
        const char* proto;
        const char* endpoint;
        std::optional<QString> key;
    } keys[] = {
        {"UDP", ":8000", QStringLiteral("UDP:8000")},
        {"TCP", "192.168.1.20:8888", QStringLiteral("TCP:8888")},
        {"UDP", "host::", std::nullopt},
        {"UDP", ":70000", std::nullopt},
        {"HTTP", "127.0.0.1:8000", std::nullopt},
        {"NDI", "CAM (Main)", std::nullopt},
    };
    for (const auto& c : keys)
        EXPECT_EQ(portKey(QString::fromLatin1(c.proto), QString::fromLatin1(c.endpoint)), c.key) << c.endpoint;

    const qint64 self = 4242;
    // Port 8000 is held by our own pid alone, 8001 by us and pid 99, and TCP:8888 was looked up
    // but has no holder. That last entry gives no line, just like a key that is absent from the
    // map.
    const PortOwners owners{{QStringLiteral("UDP:8000"), {PortOwner{4242, QStringLiteral("corvallet")}}},
                            {QStringLiteral("UDP:8001"), {PortOwner{4242, QStringLiteral("corvallet")},
                                                          PortOwner{99, QStringLiteral("oscdump")}}},
                            {QStringLiteral("TCP:8888"), {}}};
    EXPECT_EQ(ownerText(row("UDP", ":8000"), owners, self), std::nullopt);  // only us, not in error
    // Same owners as the line above: the error status alone brings the line out.
    EXPECT_EQ(ownerText(row("UDP", ":8000", NetStatus::error), owners, self), QStringLiteral("In use by Corvallet"));
    // The row's host plays no part in the match. Our own process is recognised by pid and shown
    // without it, while others carry theirs.
    EXPECT_EQ(ownerText(row("UDP", "10.0.0.5:8001"), owners, self), QStringLiteral("In use by Corvallet, oscdump (pid 99)"));
    EXPECT_EQ(ownerText(row("TCP", ":8888"), owners, self), std::nullopt);
    EXPECT_EQ(ownerText(row("TCP", ":8000"), owners, self), std::nullopt);  // another protocol, another key

    EXPECT_EQ(conflictBannerText({}), std::nullopt);
    // Ports are given as 53001, 8001 but read in ascending order.
    EXPECT_EQ(conflictBannerText({53001, 8001}),
              QStringLiteral("Port conflict on 8001, 53001: two services share it. Change one in its tab."));

    QList<std::pair<std::uint16_t, bool>> asked;
    // The key "bad" is skipped: it causes no call and gets no entry. The other two get an entry
    // even though the answer is an empty list, hence the size of 2.
    const PortOwners found = lookUpPortOwners({QStringLiteral("UDP:8000"), QStringLiteral("TCP:8888"), QStringLiteral("bad")},
                                              [&](std::uint16_t port, bool tcp) {
                                                  asked.append({port, tcp});
                                                  return QList<PortOwner>{};
                                              });
    EXPECT_EQ(asked, (QList<std::pair<std::uint16_t, bool>>{{8000, false}, {8888, true}}));
    EXPECT_EQ(found.size(), 2);
    NetRow a = row("UDP", ":8000");
    NetRow b = row("UDP", ":8000");
    NetRow c = row("TCP", ":9000");
    // The key shared by a and b appears once, and keys keep the order of the rows; sorting would
    // put TCP:9000 first.
    EXPECT_EQ(inboundPortKeys({a, b, c}), (QStringList{QStringLiteral("UDP:8000"), QStringLiteral("TCP:9000")}));
}

TEST(NetworkPortOwnersPeer, AnOscdumpHoldingAPortIsNamedWithItsPid)
{
    const QString oscdump = QStandardPaths::findExecutable(QStringLiteral("oscdump"));
    if (oscdump.isEmpty())
        CORVALLET_MISSING() << "oscdump is not installed";
    QUdpSocket probe;
    // Port 0 lets the system pick a free port. The probe is closed again so that oscdump can bind
    // it.
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = probe.localPort();
    probe.close();
    QProcess dump;
    dump.start(oscdump, {QString::number(port)});
    ASSERT_TRUE(dump.waitForStarted());
    const QString pid = QString::number(dump.processId());
    // ss lists the socket once oscdump holds it.
    ASSERT_TRUE(test::waitUntil([&] {
        QProcess ss;
        // The flags ask for listening UDP sockets with numeric ports, their processes and no
        // header line.
        ss.start(QStringLiteral("ss"), {QStringLiteral("-Hlnup"), QStringLiteral("sport = :") + QString::number(port)});
        ss.waitForFinished(5000);
        return QString::fromUtf8(ss.readAllStandardOutput()).contains(QStringLiteral("pid=") + pid);
    }));
    // The helper takes literals, so the port, known only at run time, is put in afterwards.
    NetRow held = row("UDP", ":0");
    held.endpoint = QLatin1Char(':') + QString::number(port);
    const QString expected = QStringLiteral("In use by oscdump (pid ") + pid + QLatin1Char(')');
    // Each look-up gives up past its bound, which a loaded machine can pass;
    // ask again until one answers.
    const QString key = QStringLiteral("UDP:") + QString::number(port);
    std::optional<QString> text;
    // EXPECT rather than ASSERT, so a failed wait still reaches the kill at the end.
    EXPECT_TRUE(test::waitUntil([&] {
        const PortOwners found = lookUpPortOwners({key}, [](std::uint16_t p, bool tcp) { return PortRegistry::lookUpOwners(p, tcp); });
        text = ownerText(held, found, QCoreApplication::applicationPid());
        return text.has_value();
    }, std::chrono::seconds(120)));
    EXPECT_EQ(text, expected);

    // A look-up past its bound gives no line.
    const PortOwners none = lookUpPortOwners({key}, [](std::uint16_t p, bool tcp) {
        // The deadline is the present moment, so it has already passed; value_or turns the missing
        // answer into an empty list.
        return PortRegistry::lookUpOwners(p, tcp, QStringLiteral("/proc"), std::chrono::steady_clock::now()).value_or(QList<PortOwner>{});
    });
    EXPECT_EQ(ownerText(held, none, QCoreApplication::applicationPid()), std::nullopt);
    dump.kill();
    dump.waitForFinished();
}

}  // namespace NetworkPortOwnersTest_cpp
