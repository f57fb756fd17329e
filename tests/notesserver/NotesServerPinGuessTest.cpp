// Guessing the notes PIN over real sockets from many addresses: clients
// bound to 127.0.0.0/8, each address another device on the venue network,
// against the server on port 0. The clock stands still (a manual scheduler),
// so what the guard lets through is its budget's doing, not the test's pace.
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/LoopbackHttpClients.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"

#include <QDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace NotesServerPinGuessTest_cpp {

using namespace corvallet;

namespace {

class NotesServerPinGuessTest : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("notesguess"));
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_TRUE(m_server->setPin(kPin));
    }

    // The statuses of `requests` sent at once from `from`, one connection each.
    std::vector<int> ask(const QString& from, const QList<QByteArray>& requests)
    {
        test::LoopbackHttpClients clients;
        for (const QByteArray& request : requests)
            test::openLoopbackClients(clients, from, m_port, 1, request);
        std::vector<int> statuses;
        for (const auto& client : clients) {
            client->answer();
            statuses.push_back(client->status());
        }
        return statuses;
    }

    static QByteArray withPin(const QString& pin, const QByteArray& target = "/api/state")
    {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: " + pin.toLatin1()
               + "\r\nConnection: close\r\n\r\n";
    }

    const QString kPin = QStringLiteral("7391");
};

// The PIN is taken from the X-PIN header only: one in the address is never
// checked, nor counted as an attempt.
TEST_F(NotesServerPinGuessTest, APinInTheAddressIsNeverCheckedNorCounted)
{
    const QByteArray both = "GET /api/state?pin=0000 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: " + kPin.toLatin1()
                            + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(ask(QStringLiteral("127.0.0.2"), {both}), std::vector<int>{200});
    QList<QByteArray> inQuery;
    for (int i = 0; i < NotesPinGuard::failureBudget + 5; ++i)
        inQuery.append("GET /api/state?pin=" + kPin.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(ask(QStringLiteral("127.0.0.4"), inQuery), std::vector<int>(std::size_t(inQuery.size()), 401));
    // Nothing was counted: five wrong PINs in the header still come before
    // the lock.
    QList<QByteArray> wrong;
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i)
        wrong.append(withPin(QStringLiteral("000%1").arg(i)));
    EXPECT_EQ(ask(QStringLiteral("127.0.0.4"), wrong), std::vector<int>(std::size_t(wrong.size()), 401));
    EXPECT_EQ(ask(QStringLiteral("127.0.0.4"), {withPin(kPin)}), std::vector<int>{429});
    EXPECT_FALSE(m_server->pinGuessingUnderWay());
}

// 10,000 guesses, every PIN once, from 1,000 addresses (10 each) while the
// clock stands still: only the budget across hosts is checked, the right
// PIN's guess is refused unchecked, and guessing is reported. A new host
// with the right PIN gets in once the guessing has stopped for a minute.
TEST_F(NotesServerPinGuessTest, TenThousandGuessesFromAThousandAddressesGetOnlyTheBudgetChecked)
{
    int checked = 0;
    int refused = 0;
    int other = 0;
    int rightGuess = 0;
    for (int address = 0; address < 1000; ++address) {
        const QString from = QStringLiteral("127.0.%1.%2").arg(10 + address / 250).arg(1 + address % 250);
        QList<QByteArray> guesses;
        for (int i = 0; i < 10; ++i)
            guesses.append(withPin(QStringLiteral("%1").arg(address * 10 + i, 4, 10, QLatin1Char('0'))));
        // The first guess alone, so that it is the one a new host has
        // checked; the other nine at once.
        std::vector<int> statuses = ask(from, {guesses.takeFirst()});
        for (const int status : ask(from, guesses))
            statuses.push_back(status);
        for (int i = 0; i < 10; ++i) {
            const int status = statuses[std::size_t(i)];
            checked += status == 401 ? 1 : 0;
            refused += status == 429 ? 1 : 0;
            other += status != 401 && status != 429 ? 1 : 0;
            if (address * 10 + i == kPin.toInt())
                rightGuess = status;
        }
    }
    std::printf("10,000 guesses from 1,000 addresses: %d checked, %d refused unchecked\n", checked, refused);
    EXPECT_EQ(other, 0);
    EXPECT_LE(checked, NotesPinGuard::failureBudget);
    EXPECT_EQ(checked + refused, 10000);
    EXPECT_EQ(rightGuess, 429);
    EXPECT_TRUE(m_server->pinGuessingUnderWay());

    // What the whole space would take at the budget's pace.
    const std::chrono::seconds all = NotesPinGuard::shortestTimeFor(10000);
    std::printf("Trying every PIN would take at least %.1f days\n", double(all.count()) / 86400);
    ::testing::Test::RecordProperty("daysForEveryPin", std::to_string(double(all.count()) / 86400));
    EXPECT_GT(all, std::chrono::hours(24 * 7));

    // The crew's new phone, with the right PIN: it waits while the guessing
    // goes on, and is let in a minute after it stopped.
    EXPECT_EQ(ask(QStringLiteral("127.0.200.1"), {withPin(kPin)}), std::vector<int>{429});
    // A guesser's next guess waits too, whatever it sends.
    EXPECT_EQ(ask(QStringLiteral("127.0.10.9"), {withPin(kPin)}), std::vector<int>{429});
    m_scheduler.advance(NotesPinGuard::quietAfter);
    EXPECT_EQ(ask(QStringLiteral("127.0.200.1"), {withPin(kPin)}), std::vector<int>{200});
}

}  // namespace

}  // namespace NotesServerPinGuessTest_cpp
