/*
 * Asks for show summaries from a local HTTP server and checks the JSON that is sent, the text that
 * comes back and the lines that are logged. A test queues the answer first, then calls ask, which
 * blocks until the request is over, and then reads what the server received. Each fake cloud has
 * its own gate, so one that is backing off after a refusal does not hold up another.
 */
#include "reports/AIShowSummary.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace AIShowSummaryTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// A FAKE cloud service (not the real one) on 127.0.0.1, behind a gate of its own.
struct FakeSummaryCloud {
    // Members are destroyed in reverse order: the gate goes first, then the network manager, and
    // the server last.
    TestHttpServer server;
    QNetworkAccessManager nam;
    std::unique_ptr<CorvalletKit::CloudGate> gate;

    FakeSummaryCloud()
    {
        // The address is captured by value, so the gate's callback does not depend on this object
        // or on the local variable.
        const QUrl base = server.url(QStringLiteral("/"));
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
    }
    std::optional<QString> ask(const AIShowSummary::Input& input, const QString& token = QStringLiteral("tok-9"))
    {
        const QUrl base = server.url(QStringLiteral("/"));
        // The route holds plain pointers to the gate and the network manager. Both outlive the
        // request because waitFor returns only when the coroutine has finished.
        return QCoro::waitFor(AIShowSummary::request(input, token, ReportDelivery::Route{gate.get(), &nam, [base] { return base; }}));
    }
};

AIShowSummary::Input summaryInput()
{
    AIShowSummary::Input input;
    input.showName = QStringLiteral("Hamlet");
    input.sessionType = QStringLiteral("Show");
    // 650 cues are more than the 500 a request carries, so the cut is exercised.
    for (int i = 0; i < 650; ++i) {
        CueEvent cue;
        cue.cueNumber = i + 1;
        cue.source = CueSource::eos;
        input.cues.append(cue);
    }
    // Fractions of a second are cut off, not rounded: 59.9 becomes "0:59". 3725 is 3600 + 2 × 60 +
    // 5 and becomes "1:02:05".
    input.runTimes.segments = {{QUuid::createUuid(), QStringLiteral("ACT 1"), 59.9, ShowDurationSegment::Kind::act, {}},
                               {QUuid::createUuid(), QStringLiteral("ACT 2"), 3725, ShowDurationSegment::Kind::act, {}}};
    // The sum of both acts: 3784 whole seconds are 3600 + 3 × 60 + 4, so "1:03:04".
    input.runTimes.total = 3784.9;
    ShowEvent event;
    // The spaces and the tab around the title must be trimmed before it is joined to the detail,
    // giving "Fire curtain, down".
    event.title = QStringLiteral("  Fire curtain\t");
    event.detail = QStringLiteral("down");
    event.source = QStringLiteral("automation");
    event.wallClock = QDateTime(QDate(2025, 3, 7), QTime(20, 1, 2));
    input.showEvents = {event};
    // A duration of 0 counts as not known, and the request leaves its key out altogether.
    input.durationSeconds = 0;
    return input;
}

TEST(AIShowSummary, TheRequestCarriesTheFirstFiveHundredCuesAndTheRunningTimes)
{
    FakeSummaryCloud cloud;
    cloud.server.enqueue(200, {}, R"({"summary": "  A clean show.\n"})");
    EXPECT_EQ(cloud.ask(summaryInput()), QStringLiteral("A clean show."));
    // Asserted because first() on an empty list is not allowed.
    ASSERT_EQ(cloud.server.requests().size(), 1);
    const auto& request = cloud.server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), QStringLiteral("/api/show-summary"));
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("cues").toArray().size(), 500);
    EXPECT_EQ(body.value("notes").toArray().size(), 0);
    EXPECT_FALSE(body.contains("durationSeconds"));
    const QJsonObject times = body.value("runTimes").toObject();
    EXPECT_EQ(times.value("ACT 1").toString(), QStringLiteral("0:59"));
    EXPECT_EQ(times.value("ACT 2").toString(), QStringLiteral("1:02:05"));
    EXPECT_EQ(times.value("Running").toString(), QStringLiteral("1:03:04"));
    const QJsonObject event = body.value("showEvents").toArray().first().toObject();
    EXPECT_EQ(event.value("message").toString(), QStringLiteral("Fire curtain, down"));
    EXPECT_EQ(event.value("lockedTime").toString(), QStringLiteral("20:01:02"));
}

TEST(AIShowSummary, FailuresGiveNoSummaryAndOneQuietLine)
{
    test::LogCapture log(QStringLiteral("summary"));
    FakeSummaryCloud cloud;
    // No token: no request at all.
    EXPECT_FALSE(cloud.ask(summaryInput(), QString()));
    EXPECT_TRUE(cloud.server.requests().isEmpty());

    // A summary of blanks is empty once trimmed and counts as none. It logs nothing, which the
    // line count at the end relies on.
    cloud.server.enqueue(200, {}, R"({"summary": "   "})");
    EXPECT_FALSE(cloud.ask(summaryInput()));
    // The server's own message is what the log line gives as the reason; the 404 further down has
    // no readable body, so its status stands in.
    cloud.server.enqueue(403, {}, R"({"message": "Summaries are a Pro feature"})");
    EXPECT_FALSE(cloud.ask(summaryInput()));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO AI show summary unavailable: Summaries are a Pro feature")));
    // The gate now backs this endpoint off: the refusal is a failed request.
    EXPECT_FALSE(cloud.ask(summaryInput()));
    // The second line comes from the ask just above, for which no answer was queued.
    EXPECT_TRUE(log.waitForCount(2));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("INFO AI show summary request failed: ")))
        << log.lines().join("\n").toStdString();

    // A second cloud is needed because the first one's gate is still backing off, and its next
    // request would not show how a 404 is handled.
    FakeSummaryCloud other;
    other.server.enqueue(404, {}, "not json");
    EXPECT_FALSE(other.ask(summaryInput()));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO AI show summary unavailable: HTTP 404")));
    // One line each for the 403, the backed-off request and the 404.
    EXPECT_EQ(log.lines().size(), 3);  // the empty summary said nothing
    // The token travels in the request header and must not turn up in the log.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("tok-9")));
}

// An answer larger than a summary can be is refused as it arrives, though
// it starts with a summary: nothing of it is shown or kept.
TEST(AIShowSummary, AnAnswerOverTheCapGivesNoSummary)
{
    test::LogCapture log(QStringLiteral("summary"));
    FakeSummaryCloud cloud;
    // The padding alone is kMaxAnswerBytes long, so the JSON around it takes the answer over the
    // cap. The whole is valid JSON with a usable summary, so its size is the only ground for
    // refusing it.
    cloud.server.enqueue(200, {},
                         QByteArrayLiteral(R"({"summary": "A clean show.", "padding": ")")
                             + QByteArray(qsizetype(ReportDelivery::kMaxAnswerBytes), 'x') + QByteArrayLiteral(R"("})"));
    EXPECT_FALSE(cloud.ask(summaryInput()));
    // The oversized answer is not asked for a second time.
    EXPECT_EQ(cloud.server.requests().size(), 1);
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("INFO AI show summary request failed: ")));
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("larger than"))) << log.lines().join("\n").toStdString();
}

}  // namespace

}  // namespace AIShowSummaryTest_cpp
