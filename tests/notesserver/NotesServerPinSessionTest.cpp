// A crew device that gave the notes PIN keeps its session through a guessing
// attack from 2,000 addresses, IPv4 and IPv6 in the device's own /64, over
// real sockets in a network namespace of the test's own (fd77::/64 on
// loopback, any of its addresses bindable). The server's clock is a manual
// one: an hour of attack is driven in ten-second steps, not waited for.
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpClients.h"
#include "support/NamespaceRerun.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonObject>
#include <QTcpSocket>

#include <cstdio>
#include <map>

#include <gtest/gtest.h>

namespace NotesServerPinSessionTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

constexpr const char* kVariable = "CORVALLET_PIN_SESSION_NETWORK";

class NotesServerPinSessionTest : public test::NotesServerFixture {
protected:
    void start()
    {
        makeShow(QStringLiteral("notessession"));
        ASSERT_NO_FATAL_FAILURE(startServer([](NotesServer::Options& options) { options.log = &AppLogManager::shared(); }));
        ASSERT_TRUE(m_server->setPin(kPin));
    }

    struct Reply {
        int status = 0;
        QByteArray cookie;  // the Set-Cookie value's name=value
        int retryAfter = 0;
    };
    Reply send(const QString& from, const QByteArray& request)
    {
        test::LoopbackHttpClient client(from, m_port);
        EXPECT_TRUE(client.connected()) << from.toStdString();
        client.send(request);
        const QByteArray answer = client.answer();
        Reply reply{client.status(), {}};
        const qsizetype at = answer.indexOf("\r\nSet-Cookie: ");
        if (at >= 0)
            reply.cookie = answer.mid(at + 14, answer.indexOf(';', at) - at - 14);
        const qsizetype wait = answer.indexOf("\r\nRetry-After: ");
        if (wait >= 0)
            reply.retryAfter = answer.mid(wait + 15, answer.indexOf("\r\n", wait + 2) - wait - 15).toInt();
        return reply;
    }
    static QByteArray state(const QByteArray& field)
    {
        return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n" + field + "\r\nConnection: close\r\n\r\n";
    }
    static QByteArray signIn(const QString& pin)
    {
        return "POST /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PIN: " + pin.toLatin1()
               + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    const QString kPin = QStringLiteral("7391");
};

// The devices of the venue network, each with what it must get while
// 2,000 strangers guess for an hour and after they stop.
struct Device {
    const char* name;
    const char* address;
    bool signedInBefore;  // gave the PIN before the attack: holds a session
};
const Device kDevices[] = {
    {"crew phone on IPv6, in the guessers' /64", "fd77::c0de", true},
    {"crew phone on IPv4", "127.0.5.1", true},
    {"crew phone on IPv4 beside the guessers", "127.1.0.250", true},
    {"new crew phone on IPv6, in the guessers' /64", "fd77::beef", false},
    {"new crew phone on IPv4", "127.0.6.1", false},
};

TEST_F(NotesServerPinSessionTest, SignedInDevicesStayServedThroughAnAttackAndNewOnesGetInWithinTheBounds)
{
    if (!qEnvironmentVariableIsSet(kVariable)) {
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-n"), QStringLiteral("ip"),
            QStringLiteral("ip link set lo up && ip -6 addr add fd77::1/64 dev lo nodad && "
                           "ip -6 route add local fd77::/64 dev lo && sysctl -qw net.ipv6.ip_nonlocal_bind=1"),
            {}, kVariable, QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    start();
    test::LogCapture log(QStringLiteral("notes"));

    // Nobody guessing: a device with the right PIN gets its session at once.
    std::map<std::string, QByteArray> cookies;
    for (const Device& device : kDevices) {
        if (!device.signedInBefore)
            continue;
        const Reply reply = send(QString::fromLatin1(device.address), signIn(kPin));
        ASSERT_EQ(reply.status, 204) << device.name;
        ASSERT_FALSE(reply.cookie.isEmpty()) << device.name;
        cookies[device.name] = reply.cookie;
    }

    // An hour of guessing from 2,000 addresses, 1,000 of them in the crew's
    // IPv6 /64 and 1,000 IPv4 (one beside a crew phone): six guesses every
    // ten seconds, every address in turn. Meanwhile each device asks for the
    // state every ten seconds.
    const auto guesser = [](int i) {
        return i % 2 == 0 ? QStringLiteral("fd77::%1").arg(0x1000 + i / 2, 0, 16)
                          : QStringLiteral("127.1.%1.%2").arg(i / 2 / 250).arg(i / 2 % 250);
    };
    const std::chrono::nanoseconds began = m_scheduler.clock().now();
    int checkedMinute = 0;
    int checkedHour = 0;
    int guesses = 0;
    std::map<std::string, int> served;
    std::map<std::string, int> refused;
    for (auto at = 0s; at < 3600s; at += 10s) {
        m_scheduler.advance(began + at - m_scheduler.clock().now());
        for (int g = 0; g < 6; ++g, ++guesses) {
            const int status = send(guesser(guesses % 2000), state("X-PIN: " + QByteArray::number(1000 + guesses % 9000))).status;
            ASSERT_TRUE(status == 401 || status == 429) << status;
            if (status == 401) {
                ++checkedHour;
                checkedMinute += at < 60s ? 1 : 0;
            }
        }
        for (const Device& device : kDevices) {
            const QString from = QString::fromLatin1(device.address);
            if (device.signedInBefore) {
                const int status = send(from, state("Cookie: " + cookies[device.name])).status;
                (status == 200 ? served : refused)[device.name]++;
            } else if (at > 0s && at % 600s == 0s) {
                // A new device meanwhile, with the right PIN: it waits.
                EXPECT_EQ(send(from, signIn(kPin)).status, 429) << device.name << " at " << at.count();
            }
        }
    }
    std::printf("2,000 addresses, %d guesses in an hour: %d checked in the first minute, %d in the hour\n", guesses,
                checkedMinute, checkedHour);
    ::testing::Test::RecordProperty("checkedFirstMinute", std::to_string(checkedMinute));
    ::testing::Test::RecordProperty("checkedFirstHour", std::to_string(checkedHour));
    EXPECT_LT(checkedHour, 100);  // under 1 % of the 10,000 PINs
    EXPECT_LE(checkedHour, NotesPinGuard::failureBudget + NotesPinGuard::quietDebt + 3600 / NotesPinGuard::refillEvery.count() + 1);
    for (const Device& device : kDevices) {
        if (!device.signedInBefore)
            continue;
        std::printf("%s: %d of %d answered 200 during the attack\n", device.name, served[device.name],
                    served[device.name] + refused[device.name]);
        EXPECT_EQ(refused[device.name], 0) << device.name;
        EXPECT_EQ(served[device.name], 360) << device.name;
    }

    // The operator is told, with addresses, that new devices wait, and the
    // way out.
    EXPECT_TRUE(m_server->pinGuessingUnderWay());
    log.settle();
    const QStringList told = log.lines().filter(QStringLiteral("Someone is guessing the Live Notes PIN"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("other addresses"))) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("a new device must wait"))) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("change the PIN"))) << told.first().toStdString();

    // The guessing stops: each new device, trying again when told (as the
    // PIN page does), gets in within a minute.
    const std::chrono::nanoseconds stopped = m_scheduler.clock().now();
    for (const Device& device : kDevices) {
        if (device.signedInBefore)
            continue;
        const QString from = QString::fromLatin1(device.address);
        std::chrono::nanoseconds waited{0};
        for (;;) {
            const Reply reply = send(from, signIn(kPin));
            if (reply.status == 204) {
                EXPECT_FALSE(reply.cookie.isEmpty());
                break;
            }
            ASSERT_EQ(reply.status, 429) << device.name;
            ASSERT_GT(reply.retryAfter, 0) << device.name;
            m_scheduler.advance(std::chrono::seconds(reply.retryAfter));
            waited = m_scheduler.clock().now() - stopped;
            ASSERT_LE(waited, 60s) << device.name;
        }
        std::printf("%s got in %.0f s after the guessing stopped\n", device.name,
                    std::chrono::duration<double>(m_scheduler.clock().now() - stopped).count());
    }

    // A new PIN ends every session.
    ASSERT_TRUE(m_server->setPin(QStringLiteral("5930")));
    EXPECT_EQ(send(QStringLiteral("127.0.5.1"), state("Cookie: " + cookies["crew phone on IPv4"])).status, 401);
}

// A crew mesh peer whose relayed note carried the right PIN holds a session,
// counted by its own identity: while strangers guess through the mesh for
// ten minutes (spending the guard's budget) its notes are taken every time,
// its slips are refused without counting towards a lock, and a new PIN ends
// its session.
TEST_F(NotesServerPinSessionTest, AMeshPeerThatGaveThePinHasItsRelayedNotesTakenWhileOthersGuess)
{
    start();
    const QString crewPeer = QStringLiteral("mesh peer 5e1f0c2a9b3d7e41");
    const auto note = [](const QString& text, const QString& pin) {
        return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("pin"), pin}};
    };
    ASSERT_EQ(m_server->takeRelayedNote(note(QStringLiteral("Before"), kPin), crewPeer), 200);
    int guesses = 0;
    int taken = 1;
    int refusedPeer = 0;
    for (int second = 1; second <= 600; ++second) {
        m_scheduler.advance(1s);
        for (int g = 0; g < 3; ++g, ++guesses) {
            QString guess = QString::number(1000 + guesses % 9000);
            if (guess == kPin)
                guess = QStringLiteral("0000");
            const int status = m_server->takeRelayedNote(note(QStringLiteral("x"), guess),
                                                         QStringLiteral("mesh peer stranger %1").arg(guesses));
            ASSERT_TRUE(status == 401 || status == 429) << status;
        }
        if (second % 10 == 0) {
            const int status = m_server->takeRelayedNote(note(QStringLiteral("Note %1").arg(second), kPin), crewPeer);
            (status == 200 ? taken : refusedPeer)++;
        }
    }
    EXPECT_TRUE(m_server->pinGuessingUnderWay());
    EXPECT_EQ(refusedPeer, 0);
    EXPECT_EQ(taken, 61);
    // Slips: refused, and never a lock.
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock + 2; ++i)
        EXPECT_EQ(m_server->takeRelayedNote(note(QStringLiteral("Slip"), QStringLiteral("0000")), crewPeer), 401);
    EXPECT_EQ(m_server->takeRelayedNote(note(QStringLiteral("After the slips"), kPin), crewPeer), 200);
    // A new PIN ends the peer's session: the old PIN is only a guess now.
    ASSERT_TRUE(m_server->setPin(QStringLiteral("5930")));
    const int afterChange = m_server->takeRelayedNote(note(QStringLiteral("Old PIN"), kPin), crewPeer);
    EXPECT_TRUE(afterChange == 401 || afterChange == 429) << afterChange;
}

// Every stream let in under a PIN, by a session or by the PIN itself, is
// closed when the PIN changes, and a session from before is refused a new
// one; the new PIN opens a stream again.
TEST_F(NotesServerPinSessionTest, ANewPinClosesEveryStreamTheOldOneLetIn)
{
    start();
    const Reply signedIn = send(QStringLiteral("127.0.0.1"), signIn(kPin));
    ASSERT_EQ(signedIn.status, 204);
    ASSERT_FALSE(signedIn.cookie.isEmpty());
    const auto openStream = [this](QTcpSocket& socket, const QByteArray& field) {
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(30000))
            return false;
        socket.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + field + "\r\n\r\n");
        QByteArray received;
        // Its first event: the state.
        return test::waitUntil([&] {
            received += socket.readAll();
            return received.contains("\r\n\r\n") && received.contains("data:");
        });
    };
    QTcpSocket bySession;
    QTcpSocket byPin;
    ASSERT_TRUE(openStream(bySession, "Cookie: " + signedIn.cookie));
    ASSERT_TRUE(openStream(byPin, "X-PIN: " + kPin.toLatin1()));
    ASSERT_TRUE(test::waitUntil([this] { return m_server->streamCount() == 2; }));

    ASSERT_TRUE(m_server->setPin(QStringLiteral("5930")));
    EXPECT_TRUE(test::waitUntil([&] {
        bySession.readAll();
        byPin.readAll();
        return bySession.state() == QAbstractSocket::UnconnectedState && byPin.state() == QAbstractSocket::UnconnectedState;
    })) << "streams still open after the PIN changed";
    EXPECT_EQ(m_server->streamCount(), 0);
    EXPECT_EQ(send(QStringLiteral("127.0.0.1"), state("Cookie: " + signedIn.cookie)).status, 401);
    QTcpSocket again;
    ASSERT_TRUE(openStream(again, "X-PIN: 5930"));
}

}  // namespace

}  // namespace NotesServerPinSessionTest_cpp
