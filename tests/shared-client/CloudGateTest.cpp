// The cloud request gate: budget, back-off and breaker arithmetic on a manual
// monotonic clock, answer classification, and the gate in front of a real HTTP
// server on 127.0.0.1.
#include "QtPrinters.h"
#include "TestHttpServer.h"

#include "support/TestSupport.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"

#include <foundation/Clock.h>
#include <foundation/UserDefaults.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>

namespace CloudGateTest_cpp {

using namespace CorvalletKit;
using namespace std::chrono_literals;
using corvallet::test::TestHttpServer;

namespace {

using Kind = CloudGateError::Kind;

// Retry-After dates are measured from this instant, so the "12:02:00 GMT" used in the HTTP tests
// means 120 s, and moving it would change those expected pauses.
const QDateTime wallOrigin(QDate(2026, 3, 2), QTime(12, 0, 0), QTimeZone::utc());

// A gate on a manual monotonic clock. The wall clock follows the manual clock
// from wallOrigin plus a step the test may change (a wall-clock jump); the
// random source returns a fixed fraction of its range; "sleeping" advances the
// manual clock and runs an optional action meanwhile.
struct Harness {
    // The host list is captured by value and handed to the gate as a function. The default names
    // cover the loopback address on which the test servers listen, so requests to them are gated.
    // OtherHostsPassUntouched passes other names to turn that off.
    explicit Harness(CloudService::Hosts hosts = {QStringLiteral("127.0.0.1"), QStringLiteral("www.127.0.0.1")})
        : gate([hosts] { return hosts; }, environment())
    {
        // The lines are collected in order, so tests can check their number and sequence as well
        // as their text.
        gate.setLog([this](const QString& line) { logLines.append(line); });
    }

    // Runs in the constructor's initialiser list, before the gate exists. The lambdas keep the
    // harness pointer and read its fields when the gate calls them, so a test can change
    // randomFraction, wallStepMs or duringSleep at any time after construction.
    CloudGate::Environment environment()
    {
        CloudGate::Environment env;
        env.clock = &clock;
        env.wallNow = [this] { return wallNow(); };
        // Records the range before answering, which lets a test read the jitter ceiling directly
        // from lastRandomRange. With the default fraction of 1.0 the result is the upper end, so a
        // first failure with range 0 to 2 backs off for exactly 2 s.
        env.random = [this](double low, double high) {
            lastRandomRange = {low, high};
            return low + randomFraction * (high - low);
        };
        // No real time passes here. The clock moves first, then duringSleep runs, and the token is
        // read last, so an action that cancels during the sleep is seen by this very call. The
        // result is true when the wait was cancelled.
        env.sleep = [this](corvallet::CancelToken token, std::chrono::nanoseconds duration) -> QCoro::Task<bool> {
            sleeps.push_back(corvallet::Clock::toSeconds(duration));
            clock.advance(duration);
            if (duringSleep)
                duringSleep();
            co_return token.isCancelled();
        };
        return env;
    }

    QDateTime wallNow() const
    {
        // The cast cuts the elapsed time to whole milliseconds. Comparisons of wall-clock dates in
        // these tests therefore allow 0.002 s instead of asking for equality.
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        return wallOrigin.addMSecs(ms + wallStepMs);
    }
    void advance(double seconds)
    {
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }
    // Seconds from the wall clock's now to a refusal's date.
    double secondsUntil(const CloudGateError& error) const { return wallNow().msecsTo(error.until) / 1000.0; }

    // Admits a request that the test expects to pass, which also takes a token from the budget.
    // EXPECT is used because ASSERT cannot return from a function with a result; on a refusal the
    // test goes on with a default ticket.
    CloudGate::Ticket admitted(const QString& key = QStringLiteral("GET /api/x"))
    {
        auto admission = gate.admit(key);
        EXPECT_TRUE(std::holds_alternative<CloudGate::Ticket>(admission)) << key.toStdString();
        return std::holds_alternative<CloudGate::Ticket>(admission) ? std::get<CloudGate::Ticket>(admission)
                                                                    : CloudGate::Ticket{};
    }
    // This is a real admission attempt and not a mere query. If the gate lets the request through,
    // a token is spent, the sent count rises and the ticket is dropped without a report; if not,
    // the refused count rises.
    std::optional<CloudGateError> refusalFor(const QString& key = QStringLiteral("GET /api/x"))
    {
        auto admission = gate.admit(key);
        if (auto* error = std::get_if<CloudGateError>(&admission))
            return *error;
        return std::nullopt;
    }

    corvallet::ManualClock clock;
    // Initialised from clock, so it has to stay declared after it. Elapsed time is taken from this
    // reading because the manual clock's own origin need not be zero.
    const std::chrono::nanoseconds start = clock.now();
    // Added to the wall time alone. Changing it shifts the dates the gate sees without moving the
    // monotonic clock, which is how the tests separate the two.
    qint64 wallStepMs = 0;
    double randomFraction = 1.0;
    std::pair<double, double> lastRandomRange{-1, -1};
    std::vector<double> sleeps;
    std::function<void()> duringSleep;
    QStringList logLines;
    // Declared last so that the clock, whose address the gate receives, and the fields its
    // callbacks use are built before it and destroyed after it.
    CloudGate gate;
};

// waitFor spins the Qt event loop until the task finishes. The sockets need that loop to make
// progress, so blocking the thread in another way would stall the exchange.
CloudResult run(QCoro::Task<CloudResult> task)
{
    return QCoro::waitFor(std::move(task));
}

// A server on 127.0.0.1 that takes connections and then stalls: it either
// never answers, or sends a header promising a body and only part of it.
class StallingServer {
public:
    // Both modes leave the transfer unfinished: silent stops the client before it has a status,
    // headerThenStall after it has a 200 and the first bytes of the body.
    enum class Mode { silent, headerThenStall };

    explicit StallingServer(Mode mode) : m_mode(mode)
    {
        // Port 0 lets the system pick a free port, which url() then reads back, so servers in
        // parallel test runs do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request head may arrive in several reads, so the bytes are gathered until
                    // the blank line shows up. The buffer and the answered flag belong to the
                    // server and not to a socket, so one instance serves a single request.
                    m_received += socket->readAll();
                    if (!m_received.contains("\r\n\r\n") || m_answered)
                        return;
                    // Set in both modes, also when nothing is written back, because hasRequest()
                    // relies on it. It also keeps later data from triggering a second reply.
                    m_answered = true;
                    // Content-Length promises 100 bytes and five are sent, so the client keeps
                    // waiting for the rest with the connection open.
                    if (m_mode == Mode::headerThenStall)
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"par");
                });
            }
        });
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) + path);
    }
    // The whole request head has arrived.
    bool hasRequest() const { return m_answered; }

private:
    const Mode m_mode;
    QTcpServer m_server;
    QByteArray m_received;
    bool m_answered = false;
};

}  // namespace

// --- budget -------------------------------------------------------------------

TEST(CloudGateBudget, BurstRunsIntoDebtThenRefusesAndRefillsSteadily)
{
    Harness h;
    for (int i = 1; i <= 30; ++i) {
        const CloudGate::Ticket ticket = h.admitted();
        // The bucket starts with 20 tokens and refills at 1.5 per second. Request 20 takes it to 0
        // and goes at once; request 21 takes it to -1 and waits 1 / 1.5 = 0.667 s; request 30
        // takes it to -10 and waits 6.667 s. The manual clock stands still in the loop, so nothing
        // is refilled between requests.
        const double expectedWait = i <= 20 ? 0.0 : (i - 20) / 1.5;
        EXPECT_NEAR(ticket.wait, expectedWait, 1e-9) << "request " << i;
        // The ticket carries the moment the request may go out, its wait included, and not the
        // moment admit() was called.
        EXPECT_NEAR(ticket.admittedAt, h.clock.nowSeconds() + expectedWait, 1e-9);
    }
    // The 31st request would push the debt past 10 tokens, so it is refused instead of being given
    // a longer wait.
    const auto refusal = h.refusalFor();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, Kind::rateLimited);
    // A budget refusal carries no date, unlike the back-off and breaker refusals, so callers must
    // check until before they use it.
    EXPECT_FALSE(refusal->until.isValid());
    EXPECT_EQ(refusal->description(), QStringLiteral("Cloud request budget exceeded, request not sent."));
    EXPECT_EQ(h.gate.counts().sent, 30);
    EXPECT_EQ(h.gate.counts().refused, 1);
    // Still -10 after the refusal: a refused request costs no token.
    EXPECT_NEAR(h.gate.availableTokens(), -10.0, 1e-9);

    // Four seconds bring back 4 * 1.5 = 6 tokens, from -10 to -4.
    h.advance(4);
    EXPECT_NEAR(h.gate.availableTokens(), -4.0, 1e-9);
    // An hour would yield 5400 tokens, but the bucket stops at its capacity of 20, so a long idle
    // time does not allow a larger burst.
    h.advance(3600);
    EXPECT_NEAR(h.gate.availableTokens(), 20.0, 1e-9);
    EXPECT_NEAR(h.admitted().wait, 0.0, 1e-9);
}

// Drains the bucket to its limit of -10 and then moves the wall clock alone. Were the refill
// computed from wall time, the jump ahead would fill the bucket and the request would be admitted.
TEST(CloudGateBudget, WallClockStepsDoNotRefillOrDrain)
{
    Harness h;
    for (int i = 0; i < 30; ++i)
        h.admitted();
    h.wallStepMs = 3600 * 1000;  // the wall clock jumps an hour ahead
    EXPECT_EQ(h.refusalFor()->kind, Kind::rateLimited);
    h.wallStepMs = -3600 * 1000;  // and back
    EXPECT_NEAR(h.gate.availableTokens(), -10.0, 1e-9);
}

// --- per-endpoint back-off -------------------------------------------------------

TEST(CloudGateBackoff, JitterCeilingDoublesUpToTheCap)
{
    Harness h;
    // The ceiling is 2 s doubled for each further failure in a row. The seventh would be 128 s and
    // is cut to 120, where it stays.
    const double ceilings[] = {2, 4, 8, 16, 32, 64, 120, 120, 120};
    int streak = 0;
    for (double ceiling : ceilings) {
        ++streak;
        // The step also refills the budget, so the admission below cannot fail for lack of tokens.
        // It does not reset the streak: time alone does not shorten the next back-off.
        h.advance(1000);  // any earlier back-off has run out
        const CloudGate::Ticket ticket = h.admitted();
        h.gate.report(ticket, CloudGate::Outcome::endpointFailure());
        // The delay is drawn from the full range starting at zero, so clients that failed together
        // do not come back together.
        EXPECT_DOUBLE_EQ(h.lastRandomRange.first, 0.0);
        EXPECT_DOUBLE_EQ(h.lastRandomRange.second, ceiling) << "failure " << streak;
        const auto refusal = h.refusalFor();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, Kind::backingOff);
        // The random source returns the top of the range here, so the refusal date lies exactly
        // one ceiling ahead.
        EXPECT_NEAR(h.secondsUntil(*refusal), ceiling, 0.002);
        EXPECT_EQ(refusal->description(),
                  QStringLiteral("Cloud endpoint backing off after failures, request not sent."));
    }
    // An endpoint back-off writes nothing to the log; the breaker tests below do expect lines.
    EXPECT_TRUE(h.logLines.isEmpty());
}

// The delay is the larger of the jitter and the server's Retry-After, with the latter cut to 120
// s. A harness per case keeps the streak at one, so the jitter range is 0 to 2 s and the last row
// gives 0.25 * 2 = 0.5 s.
TEST(CloudGateBackoff, RetryAfterIsAFloorCappedAtTheLongestBackoff)
{
    struct Case {
        double fraction;
        std::optional<double> retryAfter;
        double expected;
    };
    const Case cases[] = {
        {0.0, 300.0, 120.0},  // 300 s asked, capped at 120
        {0.0, 5.0, 5.0},      // retry-after above the jitter wins
        {1.0, 0.5, 2.0},      // jitter above the retry-after wins
        {0.25, std::nullopt, 0.5},
    };
    for (const Case& c : cases) {
        Harness h;
        h.randomFraction = c.fraction;
        h.gate.report(h.admitted(), CloudGate::Outcome::endpointFailure(c.retryAfter));
        const auto refusal = h.refusalFor();
        ASSERT_TRUE(refusal);
        EXPECT_NEAR(h.secondsUntil(*refusal), c.expected, 0.002);
        // The clock lands exactly on the deadline, which pins the boundary: at that instant the
        // endpoint is open again.
        h.advance(c.expected);
        EXPECT_FALSE(h.refusalFor()) << "admitted again once the back-off has run out";
    }
}

TEST(CloudGateBackoff, KeysAreMethodAndPathAndSuccessResetsTheStreak)
{
    // An empty verb counts as GET, and the query string is left out of the key. Requests for
    // different pages of one path thus share a single back-off.
    EXPECT_EQ(CloudGate::endpointKey(QUrl(QStringLiteral("https://h/api/x?a=1")), {}), QStringLiteral("GET /api/x"));
    EXPECT_EQ(CloudGate::endpointKey(QUrl(QStringLiteral("https://h/api/x?b=2")), "POST"), QStringLiteral("POST /api/x"));

    Harness h;
    h.gate.report(h.admitted(QStringLiteral("GET /api/x")), CloudGate::Outcome::endpointFailure());
    // One failure closes this method and path; the same path under POST and a sibling path under
    // GET still pass.
    EXPECT_TRUE(h.refusalFor(QStringLiteral("GET /api/x")));
    EXPECT_FALSE(h.refusalFor(QStringLiteral("POST /api/x")));
    EXPECT_FALSE(h.refusalFor(QStringLiteral("GET /api/y")));

    // Ten seconds outlast the 2 s back-off, and later the 4 s one. Without these steps the next
    // admission would be refused and the report would get an empty ticket.
    h.advance(10);
    h.gate.report(h.admitted(), CloudGate::Outcome::endpointFailure());  // streak 2: up to 4 s
    EXPECT_DOUBLE_EQ(h.lastRandomRange.second, 4.0);
    h.advance(10);
    h.gate.report(h.admitted(), CloudGate::Outcome::success());
    EXPECT_FALSE(h.refusalFor());
    h.gate.report(h.admitted(), CloudGate::Outcome::endpointFailure());
    EXPECT_DOUBLE_EQ(h.lastRandomRange.second, 2.0) << "a success starts the streak again";

    // Outcomes that say nothing about the service leave no trace.
    Harness quiet;
    quiet.gate.report(quiet.admitted(), CloudGate::Outcome::ignored());
    EXPECT_FALSE(quiet.refusalFor());
}

// --- breaker ----------------------------------------------------------------------

TEST(CloudGateBreaker, StrikesLengthenThePauseAndASuccessAfterItsEndClosesIt)
{
    Harness h;
    // The pause is 60 s for the first strike and doubles with each further one up to 480 s.
    const double pauses[] = {60, 120, 240, 480, 480};
    int strike = 0;
    for (double pause : pauses) {
        ++strike;
        const CloudGate::Ticket ticket = h.admitted();
        h.gate.report(ticket, CloudGate::Outcome::edgeRefusal());
        EXPECT_TRUE(h.gate.isPaused());
        ASSERT_TRUE(h.gate.pausedUntil());
        EXPECT_NEAR(h.wallNow().msecsTo(*h.gate.pausedUntil()) / 1000.0, pause, 0.002);
        // Another method and path than the one that was refused: the breaker closes the gate for
        // the whole cloud host, not for one endpoint.
        const auto refusal = h.refusalFor(QStringLiteral("POST /api/other"));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, Kind::paused);
        EXPECT_EQ(refusal->description(),
                  QStringLiteral("127.0.0.1 is refusing this network's connections, cloud sync is paused."));
        EXPECT_EQ(h.logLines.last(), QStringLiteral("Cloud breaker open (strike %1): 127.0.0.1 refused this network, pausing %2s")
                                         .arg(strike)
                                         .arg(static_cast<int>(pause)));
        // When the pause runs out the two queries part. pausedUntil() turns empty and requests
        // pass again, while isPaused() stays true until one of them succeeds. A refusal in this
        // state counts as the next strike, which is why the loop's pauses grow.
        h.advance(pause);
        EXPECT_FALSE(h.gate.pausedUntil()) << "the pause has run out";
        EXPECT_TRUE(h.gate.isPaused()) << "until a success after the pause end";
    }

    // A success of a request admitted before the pause ended changes nothing.
    const CloudGate::Ticket early = h.admitted();
    // The ticket was issued after the fifth pause ended, so its refusal counts and starts another
    // 480 s pause. The same ticket then dates from before the end of that new pause, which makes
    // its later success too old to close the breaker.
    h.gate.report(early, CloudGate::Outcome::edgeRefusal());  // strike 6 opens a pause at once
    h.advance(480);
    h.gate.report(early, CloudGate::Outcome::success());
    EXPECT_TRUE(h.gate.isPaused());

    const QStringList before = h.logLines;
    // This ticket is issued after the pause end, so its success is proof that the host answers
    // again. Closing the breaker writes one log line.
    h.gate.report(h.admitted(), CloudGate::Outcome::success());
    EXPECT_FALSE(h.gate.isPaused());
    EXPECT_EQ(h.logLines.size(), before.size() + 1);
    EXPECT_EQ(h.logLines.last(), QStringLiteral("Cloud breaker cleared, 127.0.0.1 answering again"));

    // The next refusal pauses for 60 s and not 480 s, as closing the breaker also cleared the
    // strike count.
    h.gate.report(h.admitted(), CloudGate::Outcome::edgeRefusal());
    EXPECT_NEAR(h.wallNow().msecsTo(*h.gate.pausedUntil()) / 1000.0, 60, 0.002) << "strikes were reset";
}

TEST(CloudGateBreaker, RetryAfterSetsThePauseWithinLimits)
{
    // Retry-After replaces the strike-based pause and is kept between 1 and 900 s: 30 is taken as
    // it is, though it is shorter than the usual 60 s; 0 and 0.4 are raised to 1; 3600 is cut to
    // 900.
    const std::pair<double, double> cases[] = {{0, 1}, {3600, 900}, {30, 30}, {0.4, 1}};
    for (const auto& [retryAfter, expected] : cases) {
        Harness h;
        h.gate.report(h.admitted(), CloudGate::Outcome::edgeRefusal(retryAfter));
        ASSERT_TRUE(h.gate.pausedUntil());
        EXPECT_NEAR(h.wallNow().msecsTo(*h.gate.pausedUntil()) / 1000.0, expected, 0.002) << retryAfter;
    }
}

// Many requests may be in flight when the edge starts to refuse. Their answers arrive one after
// another and must count as one strike, so the gate compares the ticket's admission time with the
// start of the pause. Here one ticket is issued at 0 s, the pause runs from 1 s to 61 s, and the
// old ticket is reported at 1, 11 and 71 s.
TEST(CloudGateBreaker, StaleAndRepeatedRefusalsChangeNothing)
{
    Harness h;
    const CloudGate::Ticket beforePause = h.admitted();
    h.advance(1);
    h.gate.report(h.admitted(), CloudGate::Outcome::edgeRefusal());
    const QDateTime end = *h.gate.pausedUntil();
    const int lines = h.logLines.size();

    h.gate.report(beforePause, CloudGate::Outcome::edgeRefusal());  // admitted before the pause began
    h.advance(10);
    h.gate.report(beforePause, CloudGate::Outcome::edgeRefusal());
    EXPECT_EQ(*h.gate.pausedUntil(), end);
    EXPECT_EQ(h.logLines.size(), lines);

    // After the pause, a refusal of a request admitted before it began still counts for nothing.
    h.advance(60);
    h.gate.report(beforePause, CloudGate::Outcome::edgeRefusal());
    EXPECT_FALSE(h.gate.pausedUntil());
}

// The pause of 60 s is held on the monotonic clock, and the date shown is worked out from the time
// left. After 30 s and a jump of two hours ahead, the date is therefore again 30 s from the new
// wall time.
TEST(CloudGateBreaker, WallClockStepsNeitherOpenNorCloseThePause)
{
    Harness h;
    h.gate.report(h.admitted(), CloudGate::Outcome::edgeRefusal());
    h.advance(30);
    h.wallStepMs = 2 * 3600 * 1000;  // the wall clock jumps past the pause end
    EXPECT_EQ(h.refusalFor()->kind, Kind::paused);
    EXPECT_NEAR(h.wallNow().msecsTo(*h.gate.pausedUntil()) / 1000.0, 30, 0.002)
        << "the date shown follows the wall clock, the deadline does not";
    h.wallStepMs = -2 * 3600 * 1000;  // and back before it
    h.advance(30);
    EXPECT_FALSE(h.refusalFor()) << "the pause ends after 60 s of monotonic time";
}

// --- classification -------------------------------------------------------------

TEST(CloudGateClassify, AnswersByStatusHeadersAndBody)
{
    using O = CloudGate::Outcome;
    const QByteArray html = "<html>blocked</html>";
    const QByteArray object = R"({"error":"forbidden"})";
    struct Case {
        int status;
        HeaderFields headers;
        QByteArray body;
        O expected;
    };
    // A 403 is ambiguous, so the rows settle its order of tests. An edge marker header makes it an
    // edge refusal, even with an empty value or a JSON object body. X-Corvallet or a JSON object
    // body makes it an endpoint failure. HTML, a JSON array or a JSON string count as the edge. A
    // 429 is an edge refusal with or without headers. 401 and 500 to 599 are endpoint failures,
    // and the remaining statuses listed, 404 and 600 included, are successes.
    const Case cases[] = {
        {401, {}, {}, O::endpointFailure()},
        {401, {{"Retry-After", "7"}}, {}, O::endpointFailure(7.0)},
        {403, {}, html, O::edgeRefusal()},
        {403, {}, "[1,2]", O::edgeRefusal()},
        {403, {}, "\"text\"", O::edgeRefusal()},
        {403, {}, object, O::endpointFailure()},
        {403, {{"X-Corvallet", "1"}}, html, O::endpointFailure()},
        {403, {{"x-vercel-mitigated", "challenge"}}, object, O::edgeRefusal()},
        {403, {{"X-Vercel-Error", ""}}, object, O::edgeRefusal()},
        {429, {}, {}, O::edgeRefusal()},
        {429, {{"retry-after", "120"}}, {}, O::edgeRefusal(120.0)},
        {500, {}, {}, O::endpointFailure()},
        {503, {{"Retry-After", "300"}}, {}, O::endpointFailure(300.0)},
        {599, {}, {}, O::endpointFailure()},
        {200, {{"Retry-After", "5"}}, {}, O::success()},
        {301, {}, {}, O::success()},
        {404, {}, {}, O::success()},
        {600, {}, {}, O::success()},
        {0, {}, {}, O::success()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudGate::classifyResponse(c.status, c.headers, c.body, wallOrigin), c.expected)
            << c.status << " " << c.body.toStdString();
    // Guards the comparison used by the table above: if equality ignored the Retry-After value,
    // the rows carrying one would pass without testing it.
    EXPECT_FALSE(CloudGate::Outcome::endpointFailure(1.0) == CloudGate::Outcome::endpointFailure());
}

// An empty result means that no usable value was given, so the normal back-off or pause applies;
// 0.0 means a value was given but asks for no wait. Numbers that are negative or not a number, and
// dates already past, become 0.0. Text that is neither a number nor a valid date, such as an hour
// of 25, yields the empty result.
TEST(CloudGateClassify, RetryAfterInSecondsOrAsAnHttpDate)
{
    struct Case {
        std::optional<QString> value;
        std::optional<double> expected;
    };
    // Dates are turned into seconds from wallOrigin: 12:00:30 gives 30, while 11:00:00 is an hour
    // ago and gives 0. The exponents test both ends of the double range: too large becomes
    // HUGE_VAL, too small becomes 0.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral(" 12.5 "), 12.5},
        {QStringLiteral("120"), 120.0},
        {QStringLiteral("-3"), 0.0},
        {QStringLiteral("nan"), 0.0},
        {QStringLiteral("soon"), std::nullopt},
        {QStringLiteral("12,5"), std::nullopt},
        {QStringLiteral("+-3"), 0.0},
        {QStringLiteral("1e999"), HUGE_VAL},
        {QStringLiteral("1e-999"), 0.0},
        {QStringLiteral("Mon, 02 Mar 2026 12:00:30 GMT"), 30.0},
        {QStringLiteral("Mon, 02 Mar 2026 11:00:00 GMT"), 0.0},
        {QStringLiteral("Mon, 02 Mar 2026 25:00:00 GMT"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudGate::parseRetryAfter(c.value, wallOrigin), c.expected) << c.value.value_or("<none>").toStdString();

    // Header names are matched without regard to case, as HTTP requires; a missing header yields
    // an empty optional and not an empty string.
    EXPECT_EQ(CloudGate::headerValue("retry-after", {{"Server", "x"}, {"RETRY-AFTER", "9"}}), QStringLiteral("9"));
    EXPECT_EQ(CloudGate::headerValue("retry-after", {{"Server", "x"}}), std::nullopt);
}

// Errors that arise from the caller or from this machine's own network are ignored, as they say
// nothing about the endpoint. A time-out, a failed TLS handshake or an error from an unknown
// domain counts against it.
TEST(CloudGateClassify, TransportErrors)
{
    const auto net = [](QNetworkReply::NetworkError code) {
        return corvallet::makeError(QStringLiteral("QNetworkReply"), code, QStringLiteral("x"));
    };
    using O = CloudGate::Outcome;
    EXPECT_EQ(CloudGate::classifyError(net(QNetworkReply::OperationCanceledError)), O::ignored());
    EXPECT_TRUE(CloudGate::isCancellation(net(QNetworkReply::OperationCanceledError)));
    EXPECT_EQ(CloudGate::classifyError(net(QNetworkReply::HostNotFoundError)), O::ignored());
    EXPECT_EQ(CloudGate::classifyError(net(QNetworkReply::ConnectionRefusedError)), O::ignored());
    EXPECT_EQ(CloudGate::classifyError(net(QNetworkReply::TemporaryNetworkFailureError)), O::ignored());
    EXPECT_EQ(CloudGate::classifyError(net(QNetworkReply::TimeoutError)), O::endpointFailure());
    EXPECT_EQ(CloudGate::classifyError(net(QNetworkReply::SslHandshakeFailedError)), O::endpointFailure());
    // The code 1 is also the value of ConnectionRefusedError, which is ignored above. The
    // different domain must keep it from being read as that error.
    EXPECT_EQ(CloudGate::classifyError(corvallet::makeError(QStringLiteral("Other"), 1, {})), O::endpointFailure());
}

// The detail ends up in the log, so the header list is a selection: Authorization and Set-Cookie
// are left out, as is the query of the URL. Names are written in lower case and in alphabetical
// order, whatever their order in the answer.
TEST(CloudGateClassify, EdgeRefusalDetailSelectsHeadersAndCutsTheBody)
{
    const QByteArray body = QByteArray("line one\nline two ") + QByteArray(300, 'x');
    const QString detail = CloudGate::edgeRefusalDetail(
        403, QUrl(QStringLiteral("https://h/api/shows?token=secret")),
        {{"Server", "Vercel"}, {"X-Vercel-Id", "abc"}, {"Authorization", "Bearer secret"}, {"Content-Type", "text/html"},
         {"Set-Cookie", "s=1"}, {"Retry-After", "60"}},
        body);
    // The body is cut to 200 characters, 18 of which are the leading text with its newline turned
    // into a space. That leaves 182 of the 300 x's.
    const QString expectedBody = QStringLiteral("line one line two ") + QString(200 - 18, QLatin1Char('x'));
    EXPECT_EQ(detail, QStringLiteral("Edge refusal HTTP 403 on /api/shows [content-type=text/html retry-after=60 "
                                     "server=Vercel x-vercel-id=abc] body: ")
                          + expectedBody);
    EXPECT_FALSE(detail.contains(QStringLiteral("secret")));
}

// --- through a real server --------------------------------------------------------

TEST(CloudGateHttp, FailuresAreAnswersToTheCallerAndBackTheEndpointOff)
{
    TestHttpServer server;
    QNetworkAccessManager nam;
    Harness h;

    server.enqueue(503, {{"Retry-After", "30"}}, "busy");
    QNetworkRequest request(server.url(QStringLiteral("/api/shows?page=1")));
    const CloudResult first = run(h.gate.perform(nam, request));
    // An HTTP error status is still an answer: the caller gets status, headers and body, while the
    // gate notes the failure on its own side.
    ASSERT_TRUE(first.hasAnswer()) << first.error().message.toStdString();
    EXPECT_EQ(first.answer().statusCode, 503);
    EXPECT_EQ(first.answer().body, QByteArray("busy"));
    EXPECT_EQ(CloudGate::headerValue("retry-after", first.answer().headers), QStringLiteral("30"));

    const CloudResult second = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/shows?page=2")))));
    ASSERT_TRUE(second.isRefusal());
    EXPECT_EQ(second.refusal().kind, Kind::backingOff);
    // Exactly 30 s remain although real time has passed, because the manual clock does not run by
    // itself. The server's 30 s exceed the 2 s of jitter for a first failure.
    EXPECT_NEAR(h.secondsUntil(second.refusal()), 30, 0.002);
    EXPECT_EQ(server.requestCount(), 1) << "a refused request never reaches the network";

    const CloudResult otherPath = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/me")))));
    EXPECT_TRUE(otherPath.hasAnswer());

    // Ends the back-off. The request that follows has no query but shares the key "GET /api/shows"
    // with the two before it.
    h.advance(30);
    const CloudResult later = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/shows")))));
    ASSERT_TRUE(later.hasAnswer());
    EXPECT_EQ(later.answer().statusCode, 200);
    EXPECT_EQ(server.requestCount(), 3);
    // The three sent are the first request, the one to /api/me and the one after the wait; the
    // refused one is the second page.
    EXPECT_EQ(h.gate.counts().sent, 3);
    EXPECT_EQ(h.gate.counts().refused, 1);
}

// Follows the breaker from the network answer to its closing: a 429 opens it, a request to another
// path is refused without being sent, a failure after the pause leaves it open, and a success
// after the pause closes it.
TEST(CloudGateHttp, EdgeRefusalPausesAllCloudTrafficUntilASuccessAfterThePause)
{
    TestHttpServer server;
    QNetworkAccessManager nam;
    Harness h;

    // The date is two minutes after wallOrigin and the manual clock has not moved, so it becomes a
    // pause of 120 s instead of the 60 s of a first strike.
    server.enqueue(429, {{"Retry-After", "Mon, 02 Mar 2026 12:02:00 GMT"}, {"Server", "edge"}}, "slow\ndown");
    QNetworkRequest post(server.url(QStringLiteral("/api/telemetry")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const CloudResult refused = run(h.gate.perform(nam, post, "POST", "{}"));
    ASSERT_TRUE(refused.hasAnswer());
    EXPECT_EQ(refused.answer().statusCode, 429);
    // Two lines in a fixed order: first what the edge answered, then what the breaker made of it.
    ASSERT_EQ(h.logLines.size(), 2);
    EXPECT_TRUE(h.logLines[0].startsWith(
        QStringLiteral("Edge refusal HTTP 429 on /api/telemetry [retry-after=Mon, 02 Mar 2026 12:02:00 GMT server=edge")))
        << h.logLines[0].toStdString();
    EXPECT_TRUE(h.logLines[0].endsWith(QStringLiteral("body: slow down")));
    EXPECT_EQ(h.logLines[1], QStringLiteral("Cloud breaker open (strike 1): 127.0.0.1 refused this network, pausing 120s"));

    const CloudResult paused = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/me")))));
    ASSERT_TRUE(paused.isRefusal());
    EXPECT_EQ(paused.refusal().kind, Kind::paused);
    EXPECT_EQ(server.requestCount(), 1);

    // A 403 from the service itself only backs its endpoint off.
    h.advance(120);
    // A JSON object as body marks this 403 as coming from the service. It backs off /api/members
    // and adds no strike, so /api/me can still be tried below.
    server.enqueue(403, {{"Content-Type", "application/json"}}, R"({"error":"no rights"})");
    const CloudResult forbidden = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/members")))));
    ASSERT_TRUE(forbidden.hasAnswer());
    EXPECT_TRUE(h.gate.isPaused()) << "a failure does not close the breaker";
    EXPECT_EQ(run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/members"))))).refusal().kind,
              Kind::backingOff);

    const CloudResult ok = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/me")))));
    ASSERT_TRUE(ok.hasAnswer());
    EXPECT_FALSE(h.gate.isPaused());
    EXPECT_EQ(h.logLines.last(), QStringLiteral("Cloud breaker cleared, 127.0.0.1 answering again"));
}

// Twenty admissions empty the bucket, so the next request goes into debt and has to wait before it
// is sent. The sleep advances the manual clock, and the same call brings the request's own token
// back.
TEST(CloudGateHttp, DebtIsPaidByWaitingAndCheckedAgainAfterTheWait)
{
    TestHttpServer server;
    QNetworkAccessManager nam;
    Harness h;
    for (int i = 0; i < 20; ++i)
        h.admitted(QStringLiteral("GET /warm"));

    const CloudResult waited = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/a")))));
    ASSERT_TRUE(waited.hasAnswer());
    ASSERT_EQ(h.sleeps.size(), 1u);
    // One token of debt at 1.5 tokens per second; the tolerance covers the rounding to
    // nanoseconds.
    EXPECT_NEAR(h.sleeps[0], 1 / 1.5, 1e-6);
    EXPECT_EQ(server.requestCount(), 1);

    // The breaker opens while the next request waits: it is dropped after the wait.
    for (int i = 0; i < 5; ++i)
        h.admitted(QStringLiteral("GET /warm"));
    // Five more admissions leave the bucket at -5, so the waiting request takes it to -6 and
    // sleeps 4 s. The debt is within its limit, so the refusal can come only from the breaker,
    // which opens after perform() has already issued its ticket.
    h.duringSleep = [&] { h.gate.report(h.admitted(QStringLiteral("GET /other")), CloudGate::Outcome::edgeRefusal()); };
    const auto before = h.gate.counts();
    const CloudResult dropped = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/b")))));
    ASSERT_TRUE(dropped.isRefusal());
    EXPECT_EQ(dropped.refusal().kind, Kind::paused);
    EXPECT_EQ(server.requestCount(), 1);
    // Admitted (+1), then taken back and refused by the re-check; the breaker's own ticket adds one sent.
    EXPECT_EQ(h.gate.counts().sent, before.sent + 1);
    EXPECT_EQ(h.gate.counts().refused, before.refused + 1);
}

// Covers both points at which a caller may give up: while the request waits for budget, before
// anything is sent, and while the server holds it. In either case the caller gets a cancellation
// as transport error.
TEST(CloudGateHttp, CancellingTheWaitOrTheRequestRecordsNothing)
{
    TestHttpServer server;
    QNetworkAccessManager nam;
    Harness h;
    for (int i = 0; i < 20; ++i)
        h.admitted(QStringLiteral("GET /warm"));

    corvallet::CancelToken waiting;
    // Cancels from inside the sleep. The token handed to the sleep function is a copy, and it sees
    // the cancellation because copies of a token share their state.
    h.duringSleep = [&] { waiting.cancel(); };
    const CloudResult cancelled =
        run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/a"))), {}, {}, waiting));
    ASSERT_TRUE(cancelled.isTransportError());
    EXPECT_TRUE(corvallet::isCancellation(cancelled.transportError()));
    EXPECT_EQ(server.requestCount(), 0);

    // A request the server holds open, cancelled in flight: aborted, no back-off.
    h.duringSleep = nullptr;
    // Refills the bucket to 20, so the next request goes out without a wait and the cancellation
    // below meets it in flight.
    h.advance(60);
    server.enqueue(TestHttpServer::Reply{200, {}, {}, true});
    corvallet::CancelToken inFlight;
    // A QCoro task starts running when it is created, so the request is under way before anything
    // awaits it. The task has to be kept, as run() collects its result later.
    auto task = h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/slow"))), {}, {}, inFlight);
    // Without this wait the cancellation could come before the request has left, and the in-flight
    // path would go untested.
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return server.requestCount() == 1; }));
    inFlight.cancel();
    const CloudResult aborted = run(std::move(task));
    ASSERT_TRUE(aborted.isTransportError());
    EXPECT_TRUE(CloudGate::isCancellation(aborted.transportError()));
    // An endpoint failure would have backed this key off, so being admitted shows that the abort
    // was ignored.
    EXPECT_FALSE(h.refusalFor(QStringLiteral("GET /api/slow")));
}

// Qt aborts a reply at its transfer time-out and calls that "Operation
// canceled", as it does the caller's own abort. Only the caller's abort is a
// cancellation; a stalled server is the endpoint failing.
TEST(CloudGateHttp, ATransferTimeOutIsTheEndpointFailingAndNotACancellation)
{
    using Mode = StallingServer::Mode;
    struct Case {
        const char* name;
        Mode mode;
        bool callerCancels;
        QNetworkReply::NetworkError expectedCode;
        bool backsOff;
    };
    // Each server mode is run with both ways of ending the transfer. The expected code and the
    // back-off depend on who ended it and not on how far the answer had come.
    const Case cases[] = {
        {"silent server, time-out", Mode::silent, false, QNetworkReply::TimeoutError, true},
        {"body cut short, time-out", Mode::headerThenStall, false, QNetworkReply::TimeoutError, true},
        {"silent server, caller cancels", Mode::silent, true, QNetworkReply::OperationCanceledError, false},
        {"body cut short, caller cancels", Mode::headerThenStall, true, QNetworkReply::OperationCanceledError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StallingServer server(c.mode);
        QNetworkAccessManager nam;
        Harness h;
        QNetworkRequest request(server.url(QStringLiteral("/api/shows")));
        // A cancelling caller gets in long before its time-out would.
        request.setTransferTimeout(c.callerCancels ? 60'000 : 150);
        corvallet::CancelToken token;
        // The time-out runs on Qt's real timer while the gate's clock stands still. A case without
        // a cancelling caller therefore takes about 150 ms of real time and none of the gate's.
        auto task = h.gate.perform(nam, request, {}, {}, token);
        if (c.callerCancels) {
            ASSERT_TRUE(corvallet::test::waitUntil([&] { return server.hasRequest(); }));
            // hasRequest() turns true as soon as the request head is in. Another round of events
            // gives the partial answer the chance to reach the client, so that the cancellation
            // falls in the middle of the body.
            corvallet::test::processEvents();
            token.cancel();
        }
        const CloudResult result = run(std::move(task));

        ASSERT_TRUE(result.isTransportError()) << "a stalled transfer is no answer";
        const corvallet::Error error = result.transportError();
        EXPECT_EQ(error.domain, corvallet::networkErrorDomain());
        EXPECT_EQ(error.code, c.expectedCode) << error.message.toStdString();
        // The general test for cancellations and the gate's own must agree, or a caller would
        // treat as cancelled what the gate had counted as a failure.
        EXPECT_EQ(corvallet::isCancellation(error), c.callerCancels);
        EXPECT_EQ(CloudGate::isCancellation(error), c.callerCancels);

        const auto refusal = h.refusalFor(QStringLiteral("GET /api/shows"));
        EXPECT_EQ(refusal.has_value(), c.backsOff);
        if (c.backsOff && refusal) {
            EXPECT_EQ(refusal->kind, Kind::backingOff);
            EXPECT_DOUBLE_EQ(h.lastRandomRange.second, 2.0) << "first failure of the endpoint";
            EXPECT_NEAR(h.secondsUntil(*refusal), 2, 0.002);
        }
        EXPECT_FALSE(h.gate.isPaused()) << "a stalled endpoint is not the edge refusing this network";
    }

    // The completion form has no caller token: its time-outs are failures too.
    StallingServer server(Mode::silent);
    QNetworkAccessManager nam;
    // The time-out is set on the manager here and not on the request. The expected message names
    // the 150 ms, so the gate has to take the manager's value into account as well.
    nam.setTransferTimeout(150);
    Harness h;
    std::optional<CloudResult> completed;
    // The callback stores its result through a reference, so completed must stay alive until the
    // wait below has seen it.
    h.gate.dataTask(nam, QNetworkRequest(server.url(QStringLiteral("/api/x"))), "POST", "{}",
                    [&](const CloudResult& result) { completed = result; });
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return completed.has_value(); }));
    ASSERT_TRUE(completed->isTransportError());
    EXPECT_EQ(completed->transportError().code, QNetworkReply::TimeoutError);
    EXPECT_EQ(completed->transportError().message, QStringLiteral("The request timed out after 150 ms without data."));
    const auto refused = h.refusalFor(QStringLiteral("POST /api/x"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::backingOff);
}

// Brings the gate into its most restrictive state and then sends requests to a host outside its
// list. They must neither wait, nor be refused, nor change the counts, and their 429 answers reach
// the caller unclassified.
TEST(CloudGateHttp, OtherHostsPassUntouched)
{
    TestHttpServer server;
    QNetworkAccessManager nam;
    Harness h({QStringLiteral("cloud.corvallet.invalid"), QStringLiteral("www.cloud.corvallet.invalid")});
    // Exhaust the budget and open the breaker: none of it applies to other hosts.
    const CloudGate::Ticket ticket = h.admitted(QStringLiteral("GET /b"));
    // Together with the ticket above this makes 30 admissions, which is the whole bucket plus the
    // permitted debt of 10.
    for (int i = 0; i < 29; ++i)
        h.admitted();
    h.gate.report(ticket, CloudGate::Outcome::edgeRefusal());
    const auto counts = h.gate.counts();

    for (int i = 0; i < 3; ++i) {
        server.enqueue(429);
        const CloudResult result = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/state")))));
        ASSERT_TRUE(result.hasAnswer());
        EXPECT_EQ(result.answer().statusCode, 429);
    }
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(h.gate.counts().sent, counts.sent);
    EXPECT_EQ(h.gate.counts().refused, counts.refused);
    EXPECT_TRUE(h.sleeps.empty());

    // Host names are compared without regard to case and in full. The www name is gated because it
    // is in the list, while another subdomain of the same host is not.
    EXPECT_TRUE(h.gate.isGated(QUrl(QStringLiteral("https://CLOUD.corvallet.invalid/api"))));
    EXPECT_TRUE(h.gate.isGated(QUrl(QStringLiteral("https://www.cloud.corvallet.invalid/api"))));
    EXPECT_FALSE(h.gate.isGated(QUrl(QStringLiteral("https://api.cloud.corvallet.invalid/api"))));
    EXPECT_FALSE(h.gate.isGated(QUrl(QStringLiteral("http://192.168.1.20:8888/api/state"))));
    EXPECT_FALSE(h.gate.isGated(QUrl()));
}

TEST(CloudGateHttp, TransportErrorsGoToTheCallerAfterBeingRecorded)
{
    QNetworkAccessManager nam;
    Harness h;
    quint16 closedPort = 0;
    {
        // The server lives just long enough to learn a port number. Once it is destroyed nobody
        // listens there, so the connection is refused at once instead of timing out.
        TestHttpServer gone;
        closedPort = gone.port();
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/me").arg(closedPort));
    const CloudResult result = run(h.gate.perform(nam, QNetworkRequest(url)));
    ASSERT_TRUE(result.isTransportError());
    EXPECT_EQ(result.transportError().code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(h.refusalFor(QStringLiteral("GET /api/me"))) << "this machine's network is not the service's fault";
}

// The completion form has two timings that callers must allow for: an answer arrives later through
// the event loop, whereas a refusal calls the completion before dataTask() has returned. State
// used by the callback has to be ready before the call.
TEST(CloudGateHttp, CompletionFormRefusesAtOnceAndReportsWhenFinished)
{
    TestHttpServer server;
    QNetworkAccessManager nam;
    Harness h;
    server.enqueue(500);

    std::optional<CloudResult> first;
    h.gate.dataTask(nam, QNetworkRequest(server.url(QStringLiteral("/api/x"))), "GET", {},
                    [&](const CloudResult& result) { first = result; });
    // Checked before the event loop runs again, so a completion called from within dataTask()
    // would show here.
    EXPECT_FALSE(first) << "the answer arrives later";
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return first.has_value(); }));
    ASSERT_TRUE(first->hasAnswer());
    EXPECT_EQ(first->answer().statusCode, 500);

    std::optional<CloudResult> second;
    h.gate.dataTask(nam, QNetworkRequest(server.url(QStringLiteral("/api/x"))), "GET", {},
                    [&](const CloudResult& result) { second = result; });
    ASSERT_TRUE(second) << "a refusal completes before dataTask returns";
    EXPECT_EQ(second->refusal().kind, Kind::backingOff);
    EXPECT_EQ(server.requestCount(), 1);
}

// Two servers on the same address but different ports are different origins, so the redirect to
// the second must not be followed. This keeps the Authorization header from going to a host the
// caller did not ask for.
TEST(CloudGateHttp, NoRequestFollowsARedirectToAnotherOrigin)
{
    TestHttpServer server;
    TestHttpServer elsewhere;
    QNetworkAccessManager nam;
    Harness h;
    server.enqueue(302, {{"Location", elsewhere.url(QStringLiteral("/steal")).toEncoded()}}, {});
    QNetworkRequest request(server.url(QStringLiteral("/api/me")));
    request.setRawHeader("Authorization", "Bearer secret-token");
    const CloudResult result = run(h.gate.perform(nam, request));
    ASSERT_TRUE(result.hasAnswer()) << result.error().message.toStdString();
    EXPECT_EQ(result.answer().statusCode, 302) << "the redirect comes back to the caller";
    // Lets pending events run before counting, so that a redirect followed late would still be
    // noticed.
    corvallet::test::processEvents();
    EXPECT_EQ(elsewhere.requestCount(), 0);

    // Nor does a request without them: no other host answers for the one
    // asked. A redirect on the same origin is followed.
    server.enqueue(302, {{"Location", elsewhere.url(QStringLiteral("/public")).toEncoded()}}, {});
    const CloudResult plain = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/info")))));
    ASSERT_TRUE(plain.hasAnswer());
    EXPECT_EQ(plain.answer().statusCode, 302);
    corvallet::test::processEvents();
    EXPECT_EQ(elsewhere.requestCount(), 0);
    server.enqueue(302, {{"Location", server.url(QStringLiteral("/api/moved")).toEncoded()}}, {});
    // The queued replies are used up in order: the 302 answers the first request and this one
    // answers the request to the new path. The caller sees just the final 200.
    server.enqueue(200, {}, "{}");
    const CloudResult moved = run(h.gate.perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/info")))));
    ASSERT_TRUE(moved.hasAnswer());
    EXPECT_EQ(moved.answer().statusCode, 200);
}

// Uses a public host name in the gate's list and expects the lookup to fail within the test
// process. HostNotFoundError is among the ignored errors, so the endpoint is admitted again
// straight away.
TEST(CloudGateHttp, TestProgramsNeverReachPastThisMachine)
{
    QNetworkAccessManager nam;
    Harness h({QStringLiteral("corvallet.app"), QStringLiteral("www.corvallet.app")});
    const CloudResult result = run(h.gate.perform(nam, QNetworkRequest(QUrl(QStringLiteral("https://corvallet.app/api/me")))));
    ASSERT_TRUE(result.isTransportError());
    EXPECT_EQ(result.transportError().code, QNetworkReply::HostNotFoundError);
    EXPECT_FALSE(h.refusalFor(QStringLiteral("GET /api/me"))) << "recorded as this machine's network, not the service";
}

// Works on the process-wide gate and settings instead of a harness. It expects the address setting
// to be unset at the start, and removes it at the end so that later tests see the default again.
TEST(CloudGateSetting, TheSharedGateGuardsTheConfiguredCloudAddress)
{
    TestHttpServer server;
    auto& defaults = corvallet::UserDefaults::standard();

    EXPECT_EQ(CloudService::baseURL(), CloudService::defaultBaseURL());
    EXPECT_TRUE(CloudGate::shared().isGated(QUrl(QStringLiteral("https://corvallet.app/api/telemetry"))));
    EXPECT_TRUE(CloudGate::shared().isGated(QUrl(QStringLiteral("https://www.corvallet.app/api/telemetry"))));

    // The gate looks up its hosts when it is asked. Changing the setting takes effect on the
    // existing shared gate: the new address is gated at once and the former one no longer is.
    defaults.set(CloudService::settingsKey(), server.url(QStringLiteral("/")).toString());
    EXPECT_EQ(CloudService::hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(CloudGate::shared().isGated(server.url(QStringLiteral("/api/me"))));
    EXPECT_FALSE(CloudGate::shared().isGated(QUrl(QStringLiteral("https://corvallet.app/api/me"))));
    // The setting ends in a slash and the path begins with one; the joined URL must contain a
    // single slash.
    EXPECT_EQ(CloudService::urlForPath(QStringLiteral("/api/telemetry")).toString(),
              server.url(QStringLiteral("/api/telemetry")).toString());

    QNetworkAccessManager nam;
    // Other tests in the process may have used the shared gate too, so its counts are compared
    // with an earlier reading and not with fixed numbers.
    const auto before = CloudGate::shared().counts();
    const CloudResult result = QCoro::waitFor(CloudGate::shared().perform(nam, QNetworkRequest(server.url(QStringLiteral("/api/me")))));
    ASSERT_TRUE(result.hasAnswer());
    EXPECT_EQ(CloudGate::shared().counts().sent, before.sent + 1);

    // A scheme other than HTTP, text that is no URL and an address without a host fall back to the
    // default instead of leaving the cloud service without a usable address.
    for (const QString& bad : {QStringLiteral("ftp://example.org"), QStringLiteral("not a url"), QStringLiteral("https://")}) {
        defaults.set(CloudService::settingsKey(), bad);
        EXPECT_EQ(CloudService::baseURL(), CloudService::defaultBaseURL()) << bad.toStdString();
    }
    defaults.removeObject(CloudService::settingsKey());
}

}  // namespace CloudGateTest_cpp
