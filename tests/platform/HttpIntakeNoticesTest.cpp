#include "platform/net/HttpIntakeNotices.h"
#include "platform/net/HttpServing.h"

#include "foundation/Clock.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace HttpIntakeNoticesTest_cpp {

using namespace corvallet;

namespace {

using Event = ByteStreamServer::IntakeEvent;

Event refusal(Event::Kind kind, const QString& host, bool perHost)
{
    Event event;
    event.kind = kind;
    event.host = host;
    event.perHost = perHost;
    event.held = perHost ? 16 : 1;
    event.cap = perHost ? 16 : 64;
    event.hosts = 51;
    return event;
}

Event givenUp(const QString& host, const QString& forHost)
{
    Event event;
    event.kind = Event::Kind::streamGivenUp;
    event.host = host;
    event.forHost = forHost;
    event.held = 2;
    event.cap = 64;
    event.hosts = 51;
    return event;
}

// A flood of refusals is a few lines a minute in the log, each with its
// address, and one line for the rest; the tab's line counts them all and
// names the address refused most.
TEST(HttpIntakeNoticesTest, RefusalsAreAFewLinesAMinuteWithTheAddressAndCountedForTheTab)
{
    ManualScheduler scheduler;
    QStringList lines;
    int changes = 0;
    HttpIntakeNotices notices(
        scheduler, QStringLiteral("screen"), QStringLiteral("screens"), [&lines](const QString& line) { lines.append(line); },
        [&changes] { ++changes; });
    EXPECT_EQ(notices.summary(), QString());
    for (int i = 0; i < 8; ++i)
        notices.record(refusal(Event::Kind::streamRefused, QStringLiteral("10.0.0.7"), true));
    notices.record(refusal(Event::Kind::connectionRefused, QStringLiteral("10.0.0.8"), false));
    notices.record(givenUp(QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.20")));

    EXPECT_EQ(lines.size(), 7) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.value(0), QStringLiteral("Refused a stream from 10.0.0.7: it holds 16 streams, as many as one address may."));
    EXPECT_EQ(lines.value(5), QStringLiteral("Refused a connection from 10.0.0.8: all 64 connections are open, and it holds "
                                             "its share (1 among 51 addresses)."));
    EXPECT_EQ(lines.value(6), QStringLiteral("Closed the newest stream of 10.0.0.9 to make room for 10.0.0.20: it held 2 of "
                                             "64, more than its share among 51 addresses."));
    EXPECT_EQ(notices.summary(), QStringLiteral("9 screens refused: too many from 10.0.0.7 and 1 other address"));
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(changes, 1);

    // The window's end says how many lines it held back.
    scheduler.advance(std::chrono::seconds(61));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("3 more"))) << lines.last().toStdString();

    notices.reset();
    EXPECT_EQ(notices.summary(), QString());
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(changes, 2);
}

// Refusals of the addresses of one IPv6 /64 name the address with its
// network, and the tab counts them as one host: a thousand addresses of one
// laptop are not a thousand others.
TEST(HttpIntakeNoticesTest, TheAddressesOfOneIPv6NetworkAreOneHostOnTheTab)
{
    ManualScheduler scheduler;
    QStringList lines;
    HttpIntakeNotices notices(
        scheduler, QStringLiteral("screen"), QStringLiteral("screens"), [&lines](const QString& line) { lines.append(line); },
        nullptr);
    for (int i = 0; i < 1000; ++i) {
        Event event;
        event.kind = Event::Kind::streamRefused;
        event.host = QStringLiteral("fd77::%1").arg(0x100 + i, 0, 16);
        event.network = QStringLiteral("fd77::/64");
        event.perNetwork = true;
        event.held = 64;
        event.cap = 64;
        notices.record(event);
    }
    notices.record(refusal(Event::Kind::connectionRefused, QStringLiteral("10.0.0.8"), false));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.value(0), QStringLiteral("Refused a stream from fd77::100 (of fd77::/64): its network holds 64 streams, "
                                             "as many as one network may."));
    EXPECT_EQ(notices.summary(), QStringLiteral("1001 screens refused: too many from fd77::/64 and 1 other address"));
}

// A crowd refused while the main thread is busy, as the server's queue
// gathers it: one entry for each host's same refusal, with how often it
// came; past the hosts told one by one, the rest of each kind in one entry
// of no host, never under another's name. The main thread hears each entry
// once and counts every refusal it stands for.
TEST(HttpIntakeNoticesTest, ACrowdsRefusalsReachTheMainThreadOnceAHostAndNoneUnderAnothersName)
{
    GatheredIntake gathered;
    const QString flooder = QStringLiteral("10.0.0.7");
    EXPECT_TRUE(gathered.add(refusal(Event::Kind::streamRefused, flooder, true)));
    for (int i = 1; i < 1000; ++i)
        EXPECT_FALSE(gathered.add(refusal(Event::Kind::streamRefused, flooder, true)));
    constexpr int kCrowd = int(GatheredIntake::kHosts) + 4;
    for (int i = 0; i < kCrowd; ++i)
        (void)gathered.add(refusal(Event::Kind::connectionRefused,
                                   QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1), false));
    const QString late = QStringLiteral("10.0.0.99");
    for (int i = 0; i < 7; ++i)
        (void)gathered.add(refusal(Event::Kind::streamRefused, late, true));
    const std::vector<Event> told = gathered.take();
    ASSERT_EQ(told.size(), GatheredIntake::kHosts + 2);
    std::size_t total = 0;
    std::size_t others[3] = {0, 0, 0};
    for (const Event& event : told) {
        EXPECT_NE(event.host, late);
        total += event.times;
        if (event.host == flooder)
            EXPECT_EQ(event.times, 1000u);
        if (event.host.isEmpty())
            others[int(event.kind)] += event.times;
    }
    EXPECT_EQ(total, 1000u + kCrowd + 7u);
    EXPECT_EQ(others[int(Event::Kind::connectionRefused)], std::size_t(kCrowd) - (GatheredIntake::kHosts - 1));
    EXPECT_EQ(others[int(Event::Kind::streamRefused)], 7u);
    EXPECT_TRUE(gathered.take().empty());
    EXPECT_TRUE(gathered.add(refusal(Event::Kind::streamRefused, flooder, true)));

    ManualScheduler scheduler;
    QStringList lines;
    HttpIntakeNotices notices(
        scheduler, QStringLiteral("screen"), QStringLiteral("screens"), [&lines](const QString& line) { lines.append(line); },
        nullptr);
    for (const Event& event : told)
        notices.record(event);
    EXPECT_EQ(notices.refused(), 1000 + kCrowd + 7);
    EXPECT_EQ(notices.mostRefused(), flooder);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.value(0), QStringLiteral("Refused 1000 streams from 10.0.0.7: it holds 16 streams, as many as one "
                                             "address may."));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(late));
}

}  // namespace

}  // namespace HttpIntakeNoticesTest_cpp
