/*
 * Drives the daily report sender on time moved by hand and checks when a held report goes, which
 * payload goes and what is recorded for the day. A test schedules a payload, advances the
 * scheduler past the due time and then waits for a log line or a request, because the sending
 * itself runs over real local HTTP. The record is a day stamp in the defaults under a key ending
 * in the show code, or in "local" without one, and it decides whether a later report still goes
 * that day.
 */
#include "account/AutoReportSender.h"

#include "foundation/UserDefaults.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace AutoReportSenderTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using corvallet::test::TestHttpServer;
using Payload = AutoReportSender::Payload;

namespace {

// The sender on a manual scheduler whose wall clock follows it, in a zone one
// hour east of UTC (so 23:55 there is 22:55 UTC), sending to a cloud service
// on this machine.
class AutoReportSenderTest : public ::testing::Test {
protected:
    // The gate and the sender are made here rather than as member initialisers because they need
    // the server's address and callbacks into the finished fixture. The report file is written
    // too, since each payload points to it.
    void SetUp() override
    {
        const QUrl base = server.url(QStringLiteral("/"));
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
        AutoReportSender::Environment env;
        env.scheduler = &scheduler;
        // A callback, so the sender sees the wall clock as it stands at each reading, including
        // time slept.
        env.now = [this] { return wallNow(); };
        env.defaults = &defaults;
        env.route = [this] { return route(); };
        sender = std::make_unique<AutoReportSender>(env);
        QFile file(pdfPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
    }

    // The start time plus what the monotonic clock has run plus the time asleep. Dividing by 1ms
    // gives a whole count: after 1800 s it is 1800000, so 22:00 becomes 22:30.
    QDateTime wallNow() const
    {
        return wallStart.addMSecs((scheduler.clock().now() - clockStart) / 1ms + sleptMs);
    }
    // Takes a time on the starting day, 7 March, so it cannot reach past midnight. From 22:00,
    // setWall(22:30) moves the clock by 1800000 ms.
    void setWall(const QTime& time)
    {
        // Only forward: the monotonic clock never runs back.
        const qint64 ms = wallNow().msecsTo(QDateTime(wallStart.date(), time, zone));
        scheduler.manualClock().advance(std::chrono::milliseconds(ms));
    }
    // A new route for each call, pointing to the fixture's gate and network manager without owning
    // them.
    ReportDelivery::Route route()
    {
        const QUrl base = server.url(QStringLiteral("/"));
        return ReportDelivery::Route{gate.get(), &nam, [base] { return base; }};
    }
    // By default a report for show code GALA with one valid recipient. Passing std::nullopt as the
    // code stands for a show without one.
    Payload payload(const QString& showName, std::optional<QString> code = QStringLiteral("GALA"),
                    QStringList recipients = {QStringLiteral("sm@x.org")}) const
    {
        return Payload{QUrl::fromLocalFile(pdfPath), recipients, showName, QStringLiteral("Show"), code,
                       QVariantMap{{"duration", "2:05:07"}, {"cues", 3}, {"lxCues", 2}, {"notes", 1}},
                       QStringLiteral("secret-token")};
    }
    // Show names in order of arrival, which tells a test both which payloads went and how many.
    QStringList sentShowNames() const
    {
        QStringList names;
        for (const TestHttpServer::Request& request : server.requests())
            names.append(QJsonDocument::fromJson(request.body).object().value("showName").toString());
        return names;
    }

    const QTimeZone zone{3600};
    const QDateTime wallStart{QDate(2025, 3, 7), QTime(22, 0), zone};
    ManualScheduler scheduler;
    // Declared after scheduler, which it reads. Only the difference from this value counts, so the
    // manual clock may start anywhere.
    const std::chrono::nanoseconds clockStart = scheduler.clock().now();
    // Time this computer spent asleep: the wall clock moves, the monotonic one does not.
    qint64 sleptMs = 0;
    QString folder = test::makeTempDir(QStringLiteral("autoreport"));
    QString pdfPath = folder + QStringLiteral("/report.pdf");
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    TestHttpServer server;
    QNetworkAccessManager nam;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    // Declared after the scheduler, defaults, server, network manager and gate, so it is destroyed
    // before the things it points to.
    std::unique_ptr<AutoReportSender> sender;
    test::LogCapture log{QStringLiteral("report")};
};

TEST_F(AutoReportSenderTest, TheDailyTimeAndStamp)
{
    EXPECT_EQ(sender->nextSendDate(), QDateTime(QDate(2025, 3, 7), QTime(23, 55), zone));
    setWall(QTime(23, 58));
    // Not moved to the next day once passed.
    EXPECT_EQ(sender->nextSendDate(), QDateTime(QDate(2025, 3, 7), QTime(23, 55), zone));
    // Month and day carry no leading zero. Stored stamps are compared as text, so a change of
    // format would make a recorded day look unsent.
    EXPECT_EQ(AutoReportSender::dayStamp(QDateTime(QDate(2025, 3, 7), QTime(1, 0), zone)), QStringLiteral("2025-3-7"));
    EXPECT_EQ(AutoReportSender::dayStamp(QDateTime(QDate(2025, 12, 24), QTime(1, 0), zone)), QStringLiteral("2025-12-24"));
}

TEST_F(AutoReportSenderTest, TheLastTakeOfTheDayIsSentAt2355)
{
    // From 22:00 to 23:55 is 115 minutes, the 6900 s in the log line; from 22:30 it is 85 minutes,
    // 5100 s. The log gives the time in UTC, an hour behind the zone.
    sender->schedule(payload(QStringLiteral("First")));
    ASSERT_TRUE(log.waitForLine(
        QStringLiteral("INFO auto-send: holding daily report, will send at 2025-03-07 22:55:00 +0000 (6900s)")));
    setWall(QTime(22, 30));
    // Replaces the report held so far; the first one is never sent.
    sender->schedule(payload(QStringLiteral("Second")));
    ASSERT_TRUE(log.waitForLine(
        QStringLiteral("INFO auto-send: holding daily report, will send at 2025-03-07 22:55:00 +0000 (5100s)")));
    EXPECT_EQ(sender->pending()->showName, QStringLiteral("Second"));

    // One second short of the due time. Events are then processed so that a send started too early
    // would show in the request count.
    scheduler.advance(5099s);
    test::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(sender->isHolding());
    scheduler.advance(1s);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO auto-send: Report emailed to 1 recipient")));
    EXPECT_EQ(sentShowNames(), QStringList{QStringLiteral("Second")});
    EXPECT_FALSE(sender->isHolding());
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.autoReport.lastSentDay.GALA")), QStringLiteral("2025-3-7"));
    // The token went in the request, never into the log.
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer secret-token");
    // Lets late log lines arrive first, so the search for the token covers them as well.
    log.settle();
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret-token")));
}

// The day's send takes the account's token as it is at 23:55 (refreshed
// since the report was held); signed out by then, nothing goes and the day
// stays open.
TEST_F(AutoReportSenderTest, TheDailySendReadsTheTokenWhenItFires)
{
    std::optional<QString> token = QStringLiteral("token-at-22");
    AutoReportSender::Environment env;
    env.scheduler = &scheduler;
    env.now = [this] { return wallNow(); };
    env.defaults = &defaults;
    env.route = [this] { return route(); };
    // With this callback set, its token is sent instead of the "secret-token" in the payload.
    env.accessToken = [&token] { return token; };
    sender = std::make_unique<AutoReportSender>(env);

    sender->schedule(payload(QStringLiteral("Refreshed")));
    token = QStringLiteral("token-at-2350");
    scheduler.advance(6900s);  // 22:00 to 23:55
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO auto-send: Report emailed to 1 recipient")));
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer token-at-2350");

    // Reopens the day. With the record of the first send in place the next report would be dropped
    // as already sent, and the signed-out case would not be reached.
    defaults.removeObject(QStringLiteral("corvallet.autoReport.lastSentDay.GALA"));
    token.reset();
    sender->schedule(payload(QStringLiteral("Signed out")));
    // It is 23:55 already, so the report is due after the one-second minimum; two seconds pass it.
    scheduler.advance(2s);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO auto-send: skipped, not signed in")));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(defaults.contains(QStringLiteral("corvallet.autoReport.lastSentDay.GALA")));
}

TEST_F(AutoReportSenderTest, AReportHandedOverAfter2355GoesASecondLater)
{
    setWall(QTime(23, 58));
    sender->schedule(payload(QStringLiteral("Late")));
    ASSERT_TRUE(log.waitForLine(
        QStringLiteral("INFO auto-send: holding daily report, will send at 2025-03-07 22:55:00 +0000 (1s)")));
    // 999 ms and then 1 ms pin the wait to exactly one second.
    scheduler.advance(999ms);
    test::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    scheduler.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
}

TEST_F(AutoReportSenderTest, AReportSleptThroughGoesSoonAfterTheWakeForTheNewDay)
{
    sender->schedule(payload(QStringLiteral("Slept")));
    scheduler.advance(600s);
    // Asleep from 22:10 until 07:10 the next morning.
    sleptMs = qint64(9) * 3600 * 1000;
    // By the monotonic clock 6300 s of the wait are still left, yet the wall clock is past 23:55.
    // The report goes within this minute only because the sender looks at the wall clock again
    // while it waits.
    scheduler.advance(60s);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    // The stamp is the day of sending, not the day the report was handed over.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.autoReport.lastSentDay.GALA")), QStringLiteral("2025-3-8"));
}

TEST_F(AutoReportSenderTest, OneDailySendPerShowCodeAndDay)
{
    defaults.set(QStringLiteral("corvallet.autoReport.lastSentDay.X"), QStringLiteral("2025-3-7"));
    sender->schedule(payload(QStringLiteral("Show X"), QStringLiteral("X")));
    // Runs to 23:56:40, past the due time, where the stored stamp for X matches the day and the
    // report is dropped.
    scheduler.advance(7000s);
    test::processEvents(10);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(sender->isHolding());

    // Another show code still goes out the same day.
    sender->schedule(payload(QStringLiteral("Show Y"), QStringLiteral("Y")));
    // The due time has passed by now, so Y goes after one second.
    scheduler.advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(sentShowNames(), QStringList{QStringLiteral("Show Y")});
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.autoReport.lastSentDay.Y")), QStringLiteral("2025-3-7"));
}

TEST_F(AutoReportSenderTest, AFailedSendStillMarksTheDayUnderLocal)
{
    // A recipient that is no address ends the send before any request is made, yet the day is used
    // up.
    sender->schedule(payload(QStringLiteral("Nobody"), std::nullopt, {QStringLiteral("no address")}));
    scheduler.advance(7000s);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO auto-send: No valid recipients")));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.autoReport.lastSentDay.local")), QStringLiteral("2025-3-7"));

    // Not retried that day.
    sender->schedule(payload(QStringLiteral("Again"), std::nullopt));
    // This payload has a valid recipient, so only the day's record can hold it back.
    scheduler.advance(2s);
    test::processEvents(10);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AutoReportSenderTest, ADirectSendIgnoresAndKeepsTheDailyRecord)
{
    // GALA is marked as sent today and "local" as sent yesterday: the first must not stop a direct
    // send, the second must not be updated by one.
    defaults.set(QStringLiteral("corvallet.autoReport.lastSentDay.GALA"), QStringLiteral("2025-3-7"));
    defaults.set(QStringLiteral("corvallet.autoReport.lastSentDay.local"), QStringLiteral("2025-3-6"));
    // Each call blocks until its send is done, which fixes the order of the two requests.
    QCoro::waitFor(AutoReportSender::send(payload(QStringLiteral("Now")), route()));
    QCoro::waitFor(AutoReportSender::send(payload(QStringLiteral("Local"), std::nullopt), route()));
    EXPECT_EQ(sentShowNames(), (QStringList{QStringLiteral("Now"), QStringLiteral("Local")}));
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.count(QStringLiteral("INFO auto-send: Report emailed to 1 recipient")), 2);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.autoReport.lastSentDay.local")), QStringLiteral("2025-3-6"));
}

TEST_F(AutoReportSenderTest, ADiscardedSenderDropsItsReport)
{
    sender->schedule(payload(QStringLiteral("Dropped")));
    // Destroying the sender ends the hold. No day is recorded either, so a later sender could
    // still send for 7 March.
    sender.reset();
    scheduler.advance(7000s);
    test::processEvents(10);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(defaults.contains(QStringLiteral("corvallet.autoReport.lastSentDay.GALA")));
}

}  // namespace

}  // namespace AutoReportSenderTest_cpp
