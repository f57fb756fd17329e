// The stage display server over real sockets on 127.0.0.1: curl for the
// routes and statuses, a raw socket for the exchange's edges and streams.
#include "stagedisplay/CorvalletLiveServer.h"

#include "stagedisplay/CorvalletLivePages.h"
#include "stagedisplay/CustomMessagePresetStore.h"
#include "stagedisplay/OperatorMessagePreset.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QWebSocket>

#include <cmath>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QSysInfo>

namespace StageDisplayServerTest_cpp {

using namespace corvallet;

namespace {

// Drives a CorvalletLiveServer that listens on a real loopback port and checks what it answers,
// streams and stores. Requests go out through curl, plain TCP sockets, a WebSocket or ffprobe, and
// the tests compare the replies with the state read straight from the server object. Two clocks
// run side by side: pushes, expiries and periodic checks move only when the test advances the
// manual scheduler, while socket traffic needs real time and is waited for with test::waitUntil.
// The fixture keeps defaults, scheduler and port registry across server restarts, so starting a
// second server in a test stands for a relaunch. The preset store and audio payload tests need no
// server at all.
struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Looks the name up without regard to case and returns the first match; an absent header and
    // an empty one both give an empty array. For "Content-Type: application/json\r" the name and
    // colon take 13 bytes, and trimming removes both the space after the colon and the carriage
    // return that splitting at line feeds leaves behind.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
    // A body that is not a JSON object gives an empty object, so a missing field reads as an empty
    // string, false or 0 instead of stopping the test. Check the status or another known field as
    // well when absence matters.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class StageDisplayServerTest : public ::testing::Test {
protected:
    // The port is stored as 0 before the server is made from these defaults, so no test depends on
    // a fixed port being free on the machine.
    void SetUp() override
    {
        m_dir = QDir(test::makeTempDir(QStringLiteral("stagedisplay")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults->set(QLatin1String(StageDisplaySettingsKeys::port), 0);
        startServer();
    }
    // Also called in the middle of a test to stand for a relaunch: the new server gets the same
    // defaults, scheduler and registry, but a new port. Sockets opened earlier belong to the old
    // server, and url() follows m_port. The assertion inside leaves only this function when it
    // fails, not the calling test.
    void startServer(CorvalletLiveServer::Limits limits = limitsForTests())
    {
        // Needed although the pointer is assigned below: make_unique would build the new server
        // first and destroy the old one only on assignment, so for a moment two servers would
        // share the defaults and the port registry.
        m_server.reset();
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        options.ports = &m_ports;
        options.limits = limits;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        // The one show field the tests feed in. It turns up again as showName in the state
        // document and, with the default title mode, as titleText.
        m_server->setShowFields([] { return QJsonObject{{QStringLiteral("showName"), QStringLiteral("Hamlet")}}; });
        m_server->setPort(0);
        m_server->setEnabled(true);
        // Port 0 lets the system choose, so the real number exists only once the server listens.
        // Reading boundPort() before this wait would dereference an empty optional.
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
        m_port = *m_server->boundPort();
    }
    // Small limits make the edges reachable within a test. The request deadline runs in real time,
    // since the silent peer test never advances the scheduler, so 300 ms keeps that wait short.
    // The stream queue of 64 * 1024 = 65,536 bytes holds about three of the 20,000 character
    // messages that the stalled reader test pushes.
    static CorvalletLiveServer::Limits limitsForTests()
    {
        CorvalletLiveServer::Limits limits;
        limits.requestDeadline = std::chrono::milliseconds(300);
        limits.maxConnections = 8;
        limits.streamQueueLimit = 64 * 1024;
        return limits;
    }
    // The server goes while the defaults, scheduler and registry it was given by pointer still
    // exist, and before the test object itself is taken apart.
    void TearDown() override { m_server.reset(); }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // Runs curl as a process of its own and waits with test::waitUntil, so this thread's events go
    // on while the request is under way; a blocking wait would hold them up. A status of 0 means
    // that curl delivered no status line, for instance because the connection was closed without
    // an answer.
    Answer curl(const QStringList& args)
    {
        QProcess process;
        // -i puts the response head in front of the body on standard output, where it is parsed
        // below, and -s keeps the progress display away. curl gives up after 10 s, before the 15 s
        // wait ends, so a hanging request normally ends as an answer with status 0 and not as a
        // process still running.
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"),
                                                          QStringLiteral("--max-time"), QStringLiteral("10")}
                                                  + args);
        EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
        const QByteArray out = process.readAllStandardOutput();
        Answer answer;
        // The first blank line parts head from body; later ones belong to the body. Without a
        // blank line everything counts as head and the body stays empty.
        const qsizetype end = out.indexOf("\r\n\r\n");
        answer.head = end < 0 ? out : out.left(end);
        answer.body = end < 0 ? QByteArray() : out.mid(end + 4);
        // "HTTP/1.1 404 Not Found" splits into HTTP/1.1, 404, Not and so on, so the second word is
        // the status.
        const QList<QByteArray> words = answer.head.split(' ');
        answer.status = words.size() > 1 ? words[1].toInt() : 0;
        return answer;
    }
    // Relies on curl's default method. An extra argument that carries data, such as
    // --data-urlencode, would turn the request into a POST, so form bodies belong in post().
    Answer get(const QString& path, const QStringList& extra = {}) { return curl(extra + QStringList{url(path)}); }
    Answer post(const QString& path, const QStringList& extra = {})
    {
        return curl(extra + QStringList{QStringLiteral("-X"), QStringLiteral("POST"), url(path)});
    }
    // Sends the bytes exactly as given and collects everything until the server closes the
    // connection. The request has to lead to a close, by its own header or by being one the server
    // drops; otherwise the wait runs to its time limit and returns what has come so far. An empty
    // result means a close without an answer.
    QByteArray raw(const QByteArray& bytes)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(bytes);
        QByteArray all;
        test::waitUntil([&] {
            all += socket.readAll();
            return socket.state() != QAbstractSocket::ConnectedState;
        });
        // The last bytes can arrive together with the close, after the read in the loop, so one
        // more read picks them up.
        return all + socket.readAll();
    }

    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    ManualScheduler m_scheduler;
    PortRegistry m_ports;
    // Declared after the defaults, scheduler and registry because members are destroyed in reverse
    // order: the server holds plain pointers to all three and has to go first.
    std::unique_ptr<CorvalletLiveServer> m_server;
    quint16 m_port = 0;
};

}  // namespace

// A screen's requests share one connection: a pipelined pair is answered in
// order, the connection kept after the first and closed after the second,
// which asked for the close.
TEST_F(StageDisplayServerTest, RequestsOnOneConnectionAreAnsweredInOrder)
{
    // Both requests go out in a single write, so the second is already waiting when the first is
    // answered. Only the second asks for the close, which is also what ends raw().
    const QByteArray all = raw("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                               "GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The 404 status line marks where the second answer begins. A position of 0 would mean that
    // the answers came in the wrong order, and -1 that the second never came, so only a position
    // above 0 lets the split below make sense.
    const qsizetype second = all.indexOf("HTTP/1.1 404 ");
    ASSERT_GT(second, 0) << all.constData();
    const QByteArray first = all.left(second);
    EXPECT_TRUE(first.startsWith("HTTP/1.1 200 OK\r\n")) << first.constData();
    EXPECT_TRUE(first.contains("\r\nConnection: keep-alive\r\n"));
    EXPECT_TRUE(first.contains("Hamlet"));
    EXPECT_TRUE(all.mid(second).contains("\r\nConnection: close\r\n"));
    EXPECT_TRUE(all.endsWith("Not Found"));
}

TEST_F(StageDisplayServerTest, RouteTableAndStatuses)
{
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body;  // "" when only the status is checked
    };
    // Paths match exactly: "/api/state/" is unknown although "/api/state" is served. A known
    // control route asked with GET answers 405 and not 404, and a negative latency is accepted
    // here; the roster test shows that it is stored as 0. With no PIN set, /messaging opens
    // directly.
    const Case cases[] = {
        {"GET", "/api/state/", 404, "Not Found"},
        {"GET", "/nowhere", 404, "Not Found"},
        {"GET", "/api/message", 405, "POST only"},
        {"GET", "/api/showstate", 405, "POST only"},
        {"GET", "/api/soundready", 405, "POST only"},
        {"POST", "/api/soundready", 200, "ok"},
        {"GET", "/api/audiolat?ms=-50", 200, "ok"},
        {"GET", "/logo", 404, "No logo"},
        {"GET", "/messaging", 200, ""},
    };
    for (const Case& c : cases) {
        // Wrapping "POST" in a QByteArray compares the characters. Two plain C strings would be
        // compared by address.
        const Answer a = c.method == QByteArray("POST") ? post(QString::fromLatin1(c.path))
                                                        : get(QString::fromLatin1(c.path));
        EXPECT_EQ(a.status, c.status) << c.method << ' ' << c.path;
        // An empty string starts with its terminating zero, so this is false for the rows that
        // check only the status.
        if (*c.body) {
            EXPECT_EQ(a.body, QByteArray(c.body)) << c.path;
        }
    }
    const Answer state = get(QStringLiteral("/api/state"));
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.header("Content-Type"), "application/json");
    EXPECT_EQ(state.json().value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));
    EXPECT_EQ(state.json().value(QStringLiteral("ltc")).toString(), QStringLiteral("--:--:--:--"));

    const Answer page = get(QStringLiteral("/"));
    ASSERT_EQ(page.status, 200);
    // Opening the page gives the browser its screen identity in a cookie. Max-Age counts seconds,
    // so 31536000 / 86400 = 365 days, and HttpOnly keeps scripts in the page from reading it.
    EXPECT_TRUE(page.header("Set-Cookie").startsWith("qv_display="));
    EXPECT_TRUE(page.header("Set-Cookie").endsWith("; Max-Age=31536000; Path=/; SameSite=Lax; HttpOnly"));
}

TEST_F(StageDisplayServerTest, OriginAndHostGates)
{
    struct Case {
        QStringList headers;
        int status;
    };
    // An Origin has to match the address and port the request went to; "null" is refused in either
    // case of letters. A Host may be localhost or a numeric address, even one that curl did not
    // connect to, while a name that is not this computer's is refused. Each row changes one header
    // and leaves the other as curl sends it.
    const Case cases[] = {
        {{QStringLiteral("Origin: null")}, 403},
        {{QStringLiteral("Origin: NULL")}, 403},
        {{QStringLiteral("Origin: http://10.0.0.9")}, 403},
        {{QStringLiteral("Origin: http://127.0.0.1:%1").arg(m_port)}, 200},
        {{QStringLiteral("Host: attacker.example:%1").arg(m_port)}, 403},
        {{QStringLiteral("Host: localhost:%1").arg(m_port)}, 200},
        {{QStringLiteral("Host: 10.0.0.5:%1").arg(m_port)}, 200},
    };
    for (const Case& c : cases) {
        QStringList args;
        // curl takes each header as a separate -H argument, and a Host given this way replaces the
        // one it would send itself.
        for (const QString& h : c.headers)
            args << QStringLiteral("-H") << h;
        EXPECT_EQ(get(QStringLiteral("/api/state"), args).status, c.status) << c.headers.join(' ').toStdString();
    }
}

TEST_F(StageDisplayServerTest, ABrowserReachingThisComputerByItsNamePasses)
{
    // The names are gathered off the main thread when the server starts.
    const QString name = QSysInfo::machineHostName().toLower() + QStringLiteral(".local");
    // The name is lowered and given the ".local" ending, the form in which a computer is reached
    // by name on the local network, and the port is added as a browser would add it.
    const QStringList byName{QStringLiteral("-H"), QStringLiteral("Host: %1:%2").arg(name).arg(m_port)};
    // Until the names have been gathered a request by name can still be refused, so the whole
    // request is repeated until it passes. A single attempt would depend on timing.
    EXPECT_TRUE(test::waitUntil([&] { return get(QStringLiteral("/api/state"), byName).status == 200; }));
}

TEST_F(StageDisplayServerTest, ControlRoutesNeedThePinWithAnAttemptLimit)
{
    m_server->setPin(QStringLiteral("4711"));
    // The missing PIN gives 401, and the next check shows that the refused text did not reach the
    // operator message.
    EXPECT_EQ(post(QStringLiteral("/api/message?text=Hold")).status, 401);
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    // Several spellings are tried at once: the flag is read without regard to case, %23 is the
    // encoded "#" (a bare one would start a fragment and never be sent), and the colour keeps the
    // letters as they were typed.
    const Answer sent = post(QStringLiteral("/api/message?text=Hold&pin=4711&flashes=TRUE&color=%23AbCdEf"));
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("Hold"));
    EXPECT_TRUE(m_server->operatorMessageFlashes());
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#AbCdEf"));
    EXPECT_EQ(sent.json().value(QStringLiteral("operatorMessage")).toString(), QStringLiteral("Hold"));
    EXPECT_EQ(post(QStringLiteral("/api/showstate?action=act"), {QStringLiteral("-H"), QStringLiteral("X-PIN: 4711")}).status,
              200);
    // Asks without any PIN and spends no attempt. Had it counted, the fifth wrong PIN below would
    // already meet the lock and answer 429 instead of 401.
    EXPECT_EQ(get(QStringLiteral("/messaging")).status, 401);
    // Five wrong PINs lock this host out, the right one included.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(post(QStringLiteral("/api/message?action=clear&pin=0000")).status, 401);
    // The fifth wrong PIN itself still answered 401; the lock shows from the next request on. It
    // comes before the PIN is compared, so even the right one gets 429, and the message stays
    // because the clear was not carried out.
    const Answer locked = post(QStringLiteral("/api/message?action=clear&pin=4711"));
    EXPECT_EQ(locked.status, 429);
    EXPECT_FALSE(locked.header("Retry-After").isEmpty());
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("Hold"));
}

// A crew device's native sender gives the PIN once, to POST /api/session,
// and the session's cookie carries its messages from then on: through a lock
// of its own address by a stranger's guesses, until the PIN changes.
TEST_F(StageDisplayServerTest, ACrewDeviceTakesASessionForThePinAndKeepsItWhileOthersGuess)
{
    m_server->setPin(QStringLiteral("2468"));
    const auto pinHeader = [](const QString& pin) { return QStringList{QStringLiteral("-H"), QStringLiteral("X-PIN: ") + pin}; };
    EXPECT_EQ(post(QStringLiteral("/api/session")).status, 401);
    // The method is checked even when the PIN is right: a session is handed out only in answer to
    // a POST.
    EXPECT_EQ(get(QStringLiteral("/api/session"), pinHeader(QStringLiteral("2468"))).status, 405);
    const Answer taken = post(QStringLiteral("/api/session"), pinHeader(QStringLiteral("2468")));
    ASSERT_EQ(taken.status, 204);
    const QByteArray session = taken.header("Set-Cookie");
    EXPECT_TRUE(session.startsWith("corvallet_live_session=")) << session.constData();
    EXPECT_TRUE(session.contains("HttpOnly"));
    EXPECT_EQ(taken.header("Cache-Control"), QByteArray("no-store"));
    // Keeps only the name=value part in front of the first semicolon. The attributes behind it are
    // meant for the browser and are not sent back in a Cookie header.
    const QStringList withSession{QStringLiteral("-H"), QStringLiteral("Cookie: ") + QString::fromLatin1(session.split(';').first())};

    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i)
        EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), pinHeader(QStringLiteral("0000"))).status, 401);
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), pinHeader(QStringLiteral("2468"))).status, 429);
    EXPECT_EQ(post(QStringLiteral("/api/session"), pinHeader(QStringLiteral("2468"))).status, 429);
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), withSession).status, 200);

    // A new PIN ends the session.
    m_server->setPin(QStringLiteral("1357"));
    // The same cookie that passed the lock a moment ago is worth nothing after the change:
    // sessions belong to the PIN they were given for.
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), withSession).status, 401);
}

// "/" is open to anyone on the network: neither of its pages carries the PIN.
// An approved screen's page carries its token, which opens the screen's own
// routes and no control route; the messaging page is served only to a
// request that gave the PIN or holds a session, and carries no PIN either:
// the session the form gave carries its requests.
TEST_F(StageDisplayServerTest, NoPageServedWithoutThePinCarriesIt)
{
    // Chosen to be awkward in a page: the closing script tag and the quote would end a script or a
    // string if they were written out unescaped. The tail "4711-stage" has nothing to escape, so a
    // search for it finds the PIN in plain and in escaped form alike.
    const QString pin = QStringLiteral("</script><b>\"4711-stage");
    const QByteArray pinInPage = CorvalletLivePages::scriptString(pin);
    m_server->setPin(pin);
    const QStringList cookieA{QStringLiteral("-H"), QStringLiteral("Cookie: qv_display=screen-a")};
    const QStringList cookieB{QStringLiteral("-H"), QStringLiteral("Cookie: qv_display=screen-b")};

    const Answer display = get(QStringLiteral("/"), cookieA);
    ASSERT_EQ(display.status, 200);
    // This element shows that the real display page came back and not the waiting page, so the
    // searches below look at the page that matters.
    EXPECT_TRUE(display.body.contains("id=\"v-cue-number\""));
    EXPECT_FALSE(display.body.contains("4711-stage"));
    EXPECT_FALSE(display.body.contains(pinInPage));
    EXPECT_EQ(display.header("Cache-Control"), QByteArray("no-store"));
    // The token belongs to one screen: the page served to screen-a carries that screen's token,
    // and screen-b's is a different one.
    const QString token = m_server->screenToken(QStringLiteral("screen-a"));
    EXPECT_TRUE(display.body.contains(CorvalletLivePages::scriptString(token)));
    EXPECT_NE(token, m_server->screenToken(QStringLiteral("screen-b")));

    // The token read from the page is no PIN, however it is offered.
    const QString tokenQuery = QString::fromLatin1(QUrl::toPercentEncoding(token));
    // Each entry holds the path first and any further curl arguments after it, so first() and
    // mid(1) take it apart. The token is tried under its own name, as the PIN in the query, as the
    // PIN header and on the second control route.
    for (const QStringList& offer : {QStringList{QStringLiteral("/api/message?action=showstop&token=") + tokenQuery},
                                     QStringList{QStringLiteral("/api/message?action=showstop&pin=") + tokenQuery},
                                     QStringList{QStringLiteral("/api/message?action=showstop"), QStringLiteral("-H"),
                                                 QStringLiteral("X-PIN: ") + token},
                                     QStringList{QStringLiteral("/api/showstate?action=act&token=") + tokenQuery}}) {
        const Answer refused = post(offer.first(), cookieA + offer.mid(1));
        EXPECT_EQ(refused.status, 401) << offer.join(QLatin1Char(' ')).toStdString();
    }
    // Besides the 401s, nothing may have happened: a show stop that got through would have set a
    // text and raised the level to emergency.
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    EXPECT_NE(m_server->operatorMessageLevel(), CorvalletLiveServer::MessageLevel::emergency);
    EXPECT_EQ(get(QStringLiteral("/messaging?token=") + tokenQuery, cookieA).status, 401);

    // It opens this screen's own routes, and only with this screen's cookie.
    EXPECT_EQ(get(QStringLiteral("/api/state?token=") + tokenQuery, cookieA).status, 200);
    EXPECT_EQ(post(QStringLiteral("/api/soundready?ready=1&token=") + tokenQuery, cookieA).status, 200);
    // A token with the wrong cookie is refused, and naming screen-b by cid without a cookie does
    // not help either: the token was made for screen-a.
    EXPECT_EQ(get(QStringLiteral("/api/state?token=") + tokenQuery, cookieB).status, 403);
    EXPECT_EQ(get(QStringLiteral("/api/state?token=") + tokenQuery + QStringLiteral("&cid=screen-b")).status, 403);

    // The waiting page carries neither.
    m_server->setAutoAccept(false);
    // With auto-accept off, screen-b has to wait for the operator. The waiting page carries not
    // even that screen's own token, so it gives no access before the approval.
    const Answer waiting = get(QStringLiteral("/"), cookieB);
    ASSERT_EQ(waiting.status, 200);
    EXPECT_TRUE(waiting.body.contains("WAITING FOR APPROVAL"));
    EXPECT_FALSE(waiting.body.contains("4711-stage"));
    EXPECT_FALSE(waiting.body.contains(CorvalletLivePages::scriptString(m_server->screenToken(QStringLiteral("screen-b")))));

    // The messaging page asks for the PIN with a form that carries nothing.
    m_server->approve(QStringLiteral("screen-b"));
    // The screen was approved just before, so the 401 comes from the missing PIN and not from the
    // approval. The answer is still an HTML page, because a person in a browser has to be able to
    // type the PIN into it.
    const Answer form = get(QStringLiteral("/messaging"), cookieB);
    EXPECT_EQ(form.status, 401);
    EXPECT_TRUE(form.header("Content-Type").startsWith("text/html"));
    EXPECT_TRUE(form.body.contains("name=\"pin\""));
    EXPECT_FALSE(form.body.contains("4711-stage"));
    EXPECT_TRUE(form.body.contains("method=\"post\""));
    const QStringList wrongPin{QStringLiteral("--data-urlencode"), QStringLiteral("pin=1234")};
    const Answer wrong = post(QStringLiteral("/messaging"), cookieB + wrongPin);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(wrong.body.contains("That PIN is not right."));
    // The PIN is taken from the form's body (or the header), never from the
    // address, and only one per request.
    const QString pinQuery = QString::fromLatin1(QUrl::toPercentEncoding(pin));
    // curl encodes what follows the first "=", so the quote and the angle brackets of the PIN
    // arrive intact in the form body.
    const QStringList rightPin{QStringLiteral("--data-urlencode"), QStringLiteral("pin=") + pin};
    EXPECT_EQ(get(QStringLiteral("/messaging?pin=") + pinQuery, cookieB).status, 401);
    // Two PINs in one request give 400 even when one of them is right. The three checks pair the
    // form with the header, the form with the address, and the address with the header, so no
    // order of preference between the places can let a request try two PINs at once.
    EXPECT_EQ(post(QStringLiteral("/messaging"), cookieB + rightPin + QStringList{QStringLiteral("-H"),
                                                                              QStringLiteral("X-PIN: 0000")})
                  .status,
              400);
    EXPECT_EQ(post(QStringLiteral("/messaging?pin=0000"), cookieB + rightPin).status, 400);
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear&pin=0000"),
                   cookieB + QStringList{QStringLiteral("-H"), QStringLiteral("X-PIN: ") + pin})
                  .status,
              400);
    const Answer messaging = post(QStringLiteral("/messaging"), cookieB + rightPin);
    ASSERT_EQ(messaging.status, 200);
    EXPECT_TRUE(messaging.body.contains("Corvallet Messaging"));
    EXPECT_FALSE(messaging.body.contains(pinInPage));
    EXPECT_FALSE(messaging.body.contains("4711-stage"));
    // The page's script must not name the PIN header either: its requests are carried by the
    // session cookie alone.
    EXPECT_FALSE(messaging.body.contains("X-PIN"));
    EXPECT_FALSE(messaging.body.contains("</script><b>"));
    EXPECT_EQ(messaging.header("Cache-Control"), QByteArray("no-store"));

    // The right PIN in the form gave the browser a session: it carries the
    // browser through a lock of its own address, until the PIN changes.
    const QByteArray session = messaging.header("Set-Cookie");
    // HttpOnly keeps the cookie away from page scripts, and SameSite=Strict keeps the browser from
    // sending it along with requests that other sites start.
    EXPECT_TRUE(session.startsWith("corvallet_live_session=")) << session.constData();
    EXPECT_TRUE(session.contains("HttpOnly"));
    EXPECT_TRUE(session.contains("SameSite=Strict"));
    // Both cookies are needed. Auto-accept is off, so the request has to show that it is the
    // approved screen-b as well as hold the session.
    const QStringList withSession{QStringLiteral("-H"), QStringLiteral("Cookie: qv_display=screen-b; ")
                                                            + QString::fromLatin1(session.split(';').first())};
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i)
        EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), cookieB + QStringList{QStringLiteral("-H"), QStringLiteral("X-PIN: 0000")}).status, 401);
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), cookieB + QStringList{QStringLiteral("-H"), QStringLiteral("X-PIN: ") + pin}).status, 429);
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), withSession).status, 200);
    const Answer again = get(QStringLiteral("/messaging"), withSession);
    EXPECT_EQ(again.status, 200);
    EXPECT_FALSE(again.body.contains("4711-stage"));
    m_server->setPin(QStringLiteral("9753"));
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), withSession).status, 401);
}

TEST_F(StageDisplayServerTest, ScreensApprovalAndIdentity)
{
    m_server->setAutoAccept(false);
    const QStringList cookieA{QStringLiteral("-H"), QStringLiteral("Cookie: qv_display=screen-a")};
    // No PIN is set in this test, so the 403 comes from the missing approval alone.
    EXPECT_EQ(post(QStringLiteral("/api/message?text=x"), cookieA).status, 403);
    EXPECT_EQ(get(QStringLiteral("/stream.mjpeg"), cookieA).body, QByteArray("Not approved"));
    m_server->approve(QStringLiteral("screen-a"));
    EXPECT_EQ(post(QStringLiteral("/api/message?action=mask-on"), cookieA).status, 200);
    EXPECT_TRUE(m_server->outputMasked());

    // Another browser cannot take the approved screen's identity with a cid.
    EXPECT_EQ(post(QStringLiteral("/api/message?action=mask-off&cid=screen-a")).status, 403);
    // The request in between named screen-a by cid without having its cookie, and the mask stayed
    // on. The same cid together with the matching cookie is accepted next.
    EXPECT_TRUE(m_server->outputMasked());
    EXPECT_EQ(post(QStringLiteral("/api/message?action=mask-off&cid=screen-a"), cookieA).status, 200);

    // Nor claim a direct display of this computer.
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear&cid=direct-1")).status, 403);
    // From this computer, kind=direct is a direct display, approved by itself.
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear&kind=direct&display=2")).status, 200);

    // Blocking wins over the approval given earlier. The control route then refuses with a body of
    // its own, while "/" still answers 200 so that the browser shows the blocked notice as a
    // normal page.
    m_server->block(QStringLiteral("screen-a"));
    EXPECT_EQ(post(QStringLiteral("/api/message?action=clear"), cookieA).body, QByteArray("Blocked"));
    const Answer blockedPage = get(QStringLiteral("/"), cookieA);
    EXPECT_EQ(blockedPage.status, 200);
    EXPECT_TRUE(blockedPage.body.contains("SCREEN BLOCKED"));
}

TEST_F(StageDisplayServerTest, ExchangeEdgesOverARawSocket)
{
    // Two words suffice; one closes without an answer.
    EXPECT_TRUE(raw("GET /api/state\r\n\r\n").startsWith("HTTP/1.1 200"));
    // With a single word there is no path to look up, so the connection is closed and raw()
    // returns nothing.
    EXPECT_TRUE(raw("GET\r\n\r\n").isEmpty());
    // An endless head is dropped without an answer.
    EXPECT_TRUE(raw("GET / HTTP/1.1\r\nX-Long: " + QByteArray(20000, 'a')).isEmpty());
    // A silent peer is closed at the deadline.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(test::waitUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
    // The deadline is 300 ms of real time here; the 5 s are only room for a slow machine.
    EXPECT_TRUE(test::waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; },
                                std::chrono::seconds(5)));
}

TEST_F(StageDisplayServerTest, EventStreamStartsWithTheStateAndCoalescesPushes)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // No cookie is sent, so the cid in the address becomes the screen's identity, and the answer's
    // head hands the same value back as a cookie.
    socket.write("GET /events?cid=ABC-123 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    // Only state documents start their data with "{". The named events carry plain values such as
    // 70 or a name, so counting "data: {" counts state pushes alone.
    ASSERT_TRUE(test::waitUntil([&] {
        got += socket.readAll();
        return got.count("data: {") >= 1;
    }));
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    EXPECT_TRUE(got.contains("Set-Cookie: qv_display=ABC-123; Max-Age=31536000"));
    EXPECT_EQ(m_server->connectedClients(), 1);
    // The state documents are the unnamed events; the screen's own settings
    // come as named ones after the first.

    for (int i = 0; i < 10; ++i)
        m_server->showOperatorText(QStringLiteral("Call %1").arg(i), QString(), std::nullopt, false, std::nullopt);
    // Ten messages are set without moving the clock, then exactly 200 ms pass in two steps. A push
    // for each message would give eleven state documents in all; the expected count is two, and
    // the second holds the last text, "Call 9".
    m_scheduler.advance(std::chrono::milliseconds(199));
    m_scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] {
        got += socket.readAll();
        return got.count("data: {") >= 2;
    }));
    // One more round of events and one more read give a surplus push the chance to show up before
    // the count is taken. Without them the test could pass merely because it looked too early.
    QCoreApplication::processEvents();
    got += socket.readAll();
    EXPECT_EQ(got.count("data: {"), 2);
    EXPECT_TRUE(got.contains("\"operatorMessage\":\"Call 9\""));

    // A timed message clears itself at its expiry.
    m_server->showOperatorText(QStringLiteral("Beginners"), QString(), 30.0, false, std::nullopt);
    // The text is set for 30 s. One second before the end it is still there, and the thirtieth
    // second clears it with no request or call from outside.
    m_scheduler.advance(std::chrono::seconds(29));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("Beginners"));
    m_scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
}

TEST_F(StageDisplayServerTest, AStalledStreamReaderIsDropped)
{
    QTcpSocket socket;
    // A bounded read buffer makes Qt stop taking bytes from the system once 1024 are waiting,
    // which lets the connection back up to the server. With the default unlimited buffer Qt would
    // go on reading during event processing even though the test never does.
    socket.setReadBufferSize(1024);
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET /events HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return m_server->streamCount() == 1; }));
    // Never read: big pushes pile up until the queue limit drops the stream.
    const QString big(20000, QLatin1Char('x'));
    // The system's socket buffers fill before the server's own queue grows, and their size differs
    // between machines. Up to 400 * 20,000 = 8,000,000 characters are offered, and the loop ends
    // as soon as the stream is dropped. The number at the end makes each text a new one.
    for (int i = 0; i < 400 && m_server->streamCount() == 1; ++i) {
        m_server->showOperatorText(big + QString::number(i), QString(), std::nullopt, false, std::nullopt);
        // Passes the 200 ms in which pushes are gathered, so each message goes out as a push of
        // its own. Without it the loop would leave one pending push with the last text.
        m_scheduler.advance(std::chrono::milliseconds(200));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(test::waitUntil([&] { return m_server->streamCount() == 0; }));
}

TEST_F(StageDisplayServerTest, PortInUseAndWatchdog)
{
    // A real listener occupies the port, so the server meets the system's own refusal and has to
    // report it in its status message.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    m_server->setPort(holder.serverPort());
    ASSERT_TRUE(test::waitUntil([&] { return !m_server->statusMessage().isEmpty(); }));
    EXPECT_EQ(m_server->statusMessage(), QStringLiteral("Port %1 already in use").arg(holder.serverPort()));
    m_server->attach();
    holder.close();
    // The port is free again, but nobody calls setPort or setEnabled a second time: the server
    // takes the port by itself within ten seconds of scheduler time and clears its status message.
    m_scheduler.advance(std::chrono::seconds(10));
    EXPECT_TRUE(test::waitUntil([&] { return m_server->isListening(); }));
    EXPECT_TRUE(m_server->statusMessage().isEmpty());
    // One claim after the failed start and the later retry shows that they did not add up, and
    // stopping gives the claim back.
    EXPECT_EQ(m_ports.claims().count(PortRegistry::Owner::corvalletLive), 1u);
    m_server->stop();
    EXPECT_EQ(m_ports.claims().count(PortRegistry::Owner::corvalletLive), 0u);
}

TEST_F(StageDisplayServerTest, PresetsToggleAndShowStop)
{
    EXPECT_EQ(OperatorMessagePreset::builtIn().size(), 28);
    EXPECT_EQ(post(QStringLiteral("/api/message?action=preset&preset=house-is-open")).status, 200);
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("HOUSE IS OPEN"));
    // The request named the preset "house-is-open", yet the server reports the id "house-open".
    // The toggle that follows uses the reported id and takes the message down, so both names lead
    // to the same preset.
    EXPECT_EQ(m_server->operatorMessagePresetID(), QStringLiteral("house-open"));
    post(QStringLiteral("/api/message?action=toggle&preset=house-open"));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    post(QStringLiteral("/api/message?action=toggle&preset=call-5"));
    post(QStringLiteral("/api/message?action=toggle&preset=call-5"));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("5 MINUTE CALL"));
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#ff9f2d"));
    // An unknown preset changes nothing: the message shown before it stays up.
    post(QStringLiteral("/api/message?action=preset&preset=no-such"));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("5 MINUTE CALL"));
    // Presets clear themselves after their duration: 30 s for a call.
    m_scheduler.advance(std::chrono::seconds(30));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());

    // The text is two encoded spaces. A blank text counts as none, so the show stop falls back to
    // its standard wording, together with its colour, level and flashing.
    post(QStringLiteral("/api/message?action=showstop&text=%20%20"));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("STAGE HELD. STAND BY"));
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#ff2222"));
    EXPECT_EQ(m_server->operatorMessageLevel(), CorvalletLiveServer::MessageLevel::emergency);
    EXPECT_TRUE(m_server->operatorMessageFlashes());
    // The show-stop preset has another id, so toggling it replaces the stop.
    post(QStringLiteral("/api/message?action=toggle&preset=show-stop"));
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("SHOW STOP"));
    post(QStringLiteral("/api/message?action=Clear"));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
    // A clear keeps the colour; a malformed colour keeps the one before.
    post(QStringLiteral("/api/message?text=A&color=%2312345"));
    // "#12345" has five digits and is not taken as a colour, so the one in use before stays,
    // although the text of the same request was accepted.
    EXPECT_EQ(m_server->operatorMessageColor(), QStringLiteral("#ff4545"));
    // A message request with neither text nor action clears what is shown.
    post(QStringLiteral("/api/message"));
    EXPECT_TRUE(m_server->operatorMessageText().isEmpty());
}

// Covers what a new preset has to have, how its fields are tidied, the limit of 40, and that a
// second store made from the same defaults finds them all.
TEST(CustomMessagePresets, AddSaveAndLoad)
{
    const QString folder = test::makeTempDir(QStringLiteral("presets"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    {
        CustomMessagePresetStore store(defaults);
        EXPECT_FALSE(store.addPreset(QStringLiteral("Blank"), QStringLiteral("  \n"), QStringLiteral("#ffffff"), 10));
        // Label and text are trimmed, and a duration of 0 is kept as no duration, so such a
        // message does not clear itself.
        EXPECT_TRUE(store.addPreset(QStringLiteral(" Fire "), QStringLiteral(" FIRE DRILL "), QStringLiteral("red"), 0));
        ASSERT_EQ(store.presets().size(), 1);
        EXPECT_TRUE(store.presets()[0].id.startsWith(QStringLiteral("custom-")));
        EXPECT_EQ(store.presets()[0].label, QStringLiteral("Fire"));
        EXPECT_FALSE(store.presets()[0].duration.has_value());
        // The loop starts at 1 because one preset is stored already: 1 + 39 = 40, the most the
        // store takes. The next one is refused and leaves the list as it is.
        for (int i = 1; i < 40; ++i)
            EXPECT_TRUE(store.addPreset(QString(), QStringLiteral("T%1").arg(i), QString(), 5));
        EXPECT_FALSE(store.addPreset(QString(), QStringLiteral("41st"), QString(), std::nullopt));
    }
    // The first store is gone by now, so everything checked here comes from the defaults and not
    // from an object that is still alive.
    CustomMessagePresetStore reloaded(defaults);
    ASSERT_EQ(reloaded.presets().size(), 40);
    EXPECT_EQ(reloaded.presets()[0].text, QStringLiteral("FIRE DRILL"));
    EXPECT_EQ(reloaded.presets()[1].duration, 5.0);
}

TEST(CustomMessagePresets, AnUnreadableStoreIsKeptAsideAndTheReadableEntriesLoad)
{
    struct Case {
        const char* name;
        QByteArray stored;
        QStringList texts;  // what loads
        QString warning;
    };
    const QByteArray good = R"({"id":"custom-a","label":"A","text":"HOLD","colorHex":"#ff0000"})";
    const QByteArray also = R"({"id":"custom-b","label":"B","text":"GO","colorHex":""})";
    // Loading goes entry by entry: a bad one in the middle costs only itself, and the good ones
    // keep their order. Data that is not JSON at all is counted as one unreadable entry, while
    // "[1,2]" counts as two because the list itself can be read. The last row is the control:
    // nothing unreadable, no warning and nothing put aside.
    const Case cases[] = {
        {"one entry of three is bad", "[" + good + R"(,{"id":1},)" + also + "]", {QStringLiteral("HOLD"), QStringLiteral("GO")},
         QStringLiteral("WARN Stage messages: 1 stored entry could not be read; the stored list is kept under "
                        "corvallet.customMessagePresets.unreadable")},
        {"not JSON", "[{\"id\":", {},
         QStringLiteral("WARN Stage messages: 1 stored entry could not be read; the stored list is kept under "
                        "corvallet.customMessagePresets.unreadable")},
        {"a list of numbers", "[1,2]", {},
         QStringLiteral("WARN Stage messages: 2 stored entries could not be read; the stored list is kept under "
                        "corvallet.customMessagePresets.unreadable")},
        {"all readable", "[" + good + "]", {QStringLiteral("HOLD")}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults(test::makeTempDir(QStringLiteral("presets")) + QStringLiteral("/defaults.json"));
        defaults.set(QLatin1String(StageDisplaySettingsKeys::customMessagePresets), c.stored);
        // Has to exist before the store, because the warning is logged while the store's
        // constructor loads the list.
        test::LogCapture log(QStringLiteral("stagedisplay"));
        CustomMessagePresetStore store(defaults);
        QStringList texts;
        for (const CustomMessagePreset& p : store.presets())
            texts.append(p.text);
        EXPECT_EQ(texts, c.texts);
        // Read right after loading, before any save: the stored list has to be put aside at load
        // time, since the next save replaces it under its usual key.
        const auto aside = defaults.dataValue(QLatin1String(StageDisplaySettingsKeys::customMessagePresetsUnreadable));
        if (c.warning.isEmpty()) {
            EXPECT_FALSE(aside.has_value());
            continue;
        }
        EXPECT_TRUE(log.waitForLine(c.warning)) << log.lines().join(QLatin1Char('\n')).toStdString();
        // A save after the load keeps every stored byte under the second key.
        EXPECT_TRUE(store.addPreset(QString(), QStringLiteral("NEW"), QString(), std::nullopt));
        // The copy taken before the save and the value read after it both have to equal the stored
        // bytes, so the added preset neither replaced nor reformatted what was put aside.
        ASSERT_TRUE(aside.has_value());
        EXPECT_EQ(*aside, c.stored);
        EXPECT_EQ(defaults.dataValue(QLatin1String(StageDisplaySettingsKeys::customMessagePresetsUnreadable)), c.stored);
    }
}

namespace {

// Frames from a thread of their own, as the capture delivers them, with
// the manual clock's time moving a frame interval each time.
class FrameFeeder {
public:
    // The thread starts in the initialiser list and uses the server by reference, so the server
    // has to outlive the feeder. Frame times go up by 70 ms, just over the 66.67 ms interval of
    // the fastest picture level, so frames are not too close together for the rate limit, while
    // real time moves only about 5 ms for each.
    FrameFeeder(CorvalletLiveServer& server, std::chrono::nanoseconds start, QSize size)
        : m_thread([this, &server, start, size] {
            QImage frame(size, QImage::Format_RGB32);
            frame.fill(QColor(200, 40, 40));
            std::chrono::nanoseconds t = start;
            while (!m_stop) {
                server.previewFrame(frame, t);
                t += std::chrono::milliseconds(70);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    // Runs on every way out of the test, a failed ASSERT included. The flag has to be set before
    // the join, or the loop would never end; without the join, destroying a running std::thread
    // ends the whole program.
    ~FrameFeeder()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before the thread because members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Cuts the pictures out of a multipart stream by their Content-Length and not by searching for the
// next boundary, as picture bytes may hold anything. A last part that has not fully arrived is
// left out, so the function can be called again on the growing buffer; each call starts from the
// beginning.
QList<QByteArray> jpegParts(const QByteArray& stream)
{
    QList<QByteArray> parts;
    qsizetype at = 0;
    while ((at = stream.indexOf("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ", at)) >= 0) {
        // The marker searched for is 51 characters long: 7 for "--frame", 2 for the line end, 24
        // for the type line, 2 for its line end and 16 for "Content-Length: ". The digits of the
        // length begin right behind it.
        const qsizetype lengthAt = at + 51;
        const qsizetype end = stream.indexOf("\r\n\r\n", lengthAt);
        if (end < 0)
            break;
        const int length = stream.mid(lengthAt, end - lengthAt).toInt();
        if (stream.size() < end + 4 + length)
            break;
        parts.append(stream.mid(end + 4, length));
        at = end + 4 + length;
    }
    return parts;
}

}  // namespace

TEST_F(StageDisplayServerTest, PictureStreamSharesOneEncodeAndDropsForASlowReader)
{
    QTcpSocket reader;
    reader.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(test::waitUntil([&] { return reader.state() == QAbstractSocket::ConnectedState; }));
    reader.write("GET /stream.mjpeg HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return m_server->pictureStreamCount() == 1; }));

    // No frame yet: the still comes with the first fallback tick.
    m_scheduler.advance(std::chrono::seconds(1));
    QByteArray got;
    ASSERT_TRUE(test::waitUntil([&] {
        got += reader.readAll();
        return jpegParts(got).size() >= 1;
    }));
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"));
    const QImage still = QImage::fromData(jpegParts(got).first(), "JPEG");
    // Before any frame has been fed, the reader gets a 640 by 360 still, so the stream is not left
    // without a picture.
    EXPECT_EQ(still.size(), QSize(640, 360));

    // A stalled reader beside it: it never reads, the other still gets frames.
    QTcpSocket stalled;
    // As with the stalled event stream, the small buffer makes Qt itself stop reading, so the
    // server really meets a peer that takes nothing.
    stalled.setReadBufferSize(512);
    stalled.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(test::waitUntil([&] { return stalled.state() == QAbstractSocket::ConnectedState; }));
    stalled.write("GET /stream.mjpeg HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return m_server->pictureStreamCount() == 2; }));
    {
        // Lives only in this block. Its destructor stops and joins the thread before the pictures
        // are decoded, so no frame is being fed while the results are checked.
        FrameFeeder feeder(*m_server, m_scheduler.clock().now(), QSize(1920, 1080));
        ASSERT_TRUE(test::waitUntil([&] {
            got += reader.readAll();
            return jpegParts(got).size() >= 12;
        }, std::chrono::seconds(20)));
    }
    const QImage frame = QImage::fromData(jpegParts(got).last(), "JPEG");
    // The fed 1920 by 1080 frame arrives as 1280 by 720, scaled by 2/3 on both sides. The last
    // part is taken because the first is the still from before the feeding began.
    EXPECT_EQ(frame.size(), QSize(1280, 720));
    EXPECT_TRUE(m_server->lastVideoFrameAt().has_value());
}

// ffprobe as the stream's peer.
class StageDisplayPeer : public StageDisplayServerTest {};

TEST_F(StageDisplayPeer, FFmpegReadsThePictureStream)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        CORVALLET_MISSING() << "ffprobe is not installed";
    // Feeds frames before ffprobe connects, so there is a picture to examine. At 640 by 480 they
    // are expected to come through at their own size, unlike the larger ones in the test above.
    FrameFeeder feeder(*m_server, m_scheduler.clock().now(), QSize(640, 480));
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("mpjpeg"),
                 QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,width,height"),
                 QStringLiteral("-of"), QStringLiteral("default=nw=1"), url(QStringLiteral("/stream.mjpeg"))});
    ASSERT_TRUE(test::waitUntil([&] { return probe.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    const QByteArray out = probe.readAllStandardOutput();
    EXPECT_TRUE(out.contains("codec_name=mjpeg")) << out.toStdString() << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("width=640")) << out.toStdString();
    EXPECT_TRUE(out.contains("height=480")) << out.toStdString();
}

// The picture rate follows the load read every 5 s: down a level at once
// when busy, up one after three calm readings in a row.
TEST_F(StageDisplayServerTest, PictureRateFollowsTheLoad)
{
    struct Step {
        double cpu;
        int level;
        int headroom;
        std::int64_t intervalNs;
    };
    // Each row is one reading with the state expected after it, so the order matters. Above 75 the
    // level drops at once, below 55 the calm count goes up, and the third calm reading raises the
    // level and resets the count. The row with 75 shows that this value itself does not lower the
    // level. Levels 2 to 4 share the 200 ms interval, and at level 0 the count may reach 3 because
    // there is nothing left to raise.
    const std::vector<Step> steps{
        {50, 0, 1, 66'666'667},  {80, 1, 0, 100'000'000}, {90, 2, 0, 200'000'000}, {76, 3, 0, 200'000'000},
        {99, 4, 0, 200'000'000}, {50, 4, 1, 200'000'000}, {80, 4, 0, 200'000'000},  // at the bottom: calm count cleared
        {50, 4, 1, 200'000'000}, {50, 4, 2, 200'000'000}, {70, 4, 0, 200'000'000},  // 55-75 clears it too
        {54, 4, 1, 200'000'000}, {10, 4, 2, 200'000'000}, {10, 3, 0, 200'000'000},  {50, 3, 1, 200'000'000},
        {50, 3, 2, 200'000'000}, {50, 2, 0, 200'000'000}, {50, 2, 1, 200'000'000},  {50, 2, 2, 200'000'000},
        {50, 1, 0, 100'000'000}, {0, 1, 1, 100'000'000},  {0, 1, 2, 100'000'000},    {0, 0, 0, 66'666'667},
        {0, 0, 1, 66'666'667},   {0, 0, 2, 66'666'667},   {0, 0, 3, 66'666'667},     {75, 0, 0, 66'666'667},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        m_server->adjustStreamLevel(steps[i].cpu);
        EXPECT_EQ(m_server->streamLevelIndex(), steps[i].level) << i;
        EXPECT_EQ(m_server->headroomTicks(), steps[i].headroom) << i;
        // The intervals in nanoseconds are 15, 10 and 5 pictures a second: 1,000,000,000 / 15
        // rounds to 66,666,667.
        EXPECT_EQ(m_server->previewFrameInterval().count(), steps[i].intervalNs) << i;
    }

    // The timer reads the load every 5 s and stops when its source is gone.
    std::vector<std::optional<double>> readings{90, 90, std::nullopt, 90};
    std::size_t read = 0;
    m_server->startQualityTimer([&]() -> std::optional<double> { return readings[std::min(read++, readings.size() - 1)]; });
    m_scheduler.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(read, 0u);
    m_scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(m_server->streamLevelIndex(), 1);
    m_scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(m_server->streamLevelIndex(), 2);
    EXPECT_EQ(m_server->previewFrameInterval().count(), 200'000'000);
    m_scheduler.advance(std::chrono::seconds(60));
    // Sixty seconds hold twelve periods, but only one more reading took place: the empty one
    // stopped the timer and left the level where it was.
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(m_server->streamLevelIndex(), 2);
}

TEST(StageDisplayAudioFrames, PayloadAndFrameLayout)
{
    const QList<float> ramp(480, 0.25f);
    const auto two = CorvalletLiveServer::audioPayload({ramp, ramp}, 48000.0);
    ASSERT_TRUE(two);
    // A payload is the sample rate in 4 bytes followed by one 16-bit sample per position, with the
    // channels mixed into one: 4 + 480 * 2 = 964. The rate is little-endian, so 48000 = 0xBB80
    // gives 80 bb 00 00.
    EXPECT_EQ(two->size(), 964);
    EXPECT_EQ(two->left(4), QByteArray::fromHex("80bb0000"));
    // 0x82 is a final binary frame. Lengths up to 125 fit the second byte, as 4 + 60 * 2 = 124 =
    // 0x7c does; 964 = 0x03c4 needs the marker 0x7e and two bytes, and 4 + 40000 * 2 = 80004 =
    // 0x13884 needs 0x7f and eight. These lengths are big-endian, unlike the payload.
    EXPECT_EQ(CorvalletLiveServer::webSocketBinaryFrame(*two).left(4), QByteArray::fromHex("827e03c4"));
    EXPECT_EQ(CorvalletLiveServer::webSocketBinaryFrame(*CorvalletLiveServer::audioPayload({QList<float>(60, 0)}, 8000))
                  .left(2),
              QByteArray::fromHex("827c"));
    EXPECT_EQ(CorvalletLiveServer::webSocketBinaryFrame(*CorvalletLiveServer::audioPayload({QList<float>(40000, 0)}, 8000))
                  .left(10),
              QByteArray::fromHex("827f0000000000013884"));

    const auto clipped = CorvalletLiveServer::audioPayload(
        {{1.5f, 0.5f, -0.5f, -1.5f, std::numeric_limits<float>::quiet_NaN()}}, 44100);
    ASSERT_TRUE(clipped);
    // Skips the 4 bytes of the rate and joins the low and the high byte. Going through quint8
    // keeps a byte above 127 from being extended with its sign into the upper half.
    const auto sample = [&](int i) {
        return qint16(quint16(quint8(clipped->at(4 + 2 * i))) | quint16(quint8(clipped->at(5 + 2 * i))) << 8);
    };
    EXPECT_EQ(sample(0), 32767);
    // 0.5 * 32767 = 16383.5 is cut towards zero, which gives 16383 and, for the negative sample,
    // -16383. Values beyond full scale are limited to 32767 either way, so -32768 does not occur
    // here.
    EXPECT_EQ(sample(1), 16383);
    EXPECT_EQ(sample(2), -16383);
    EXPECT_EQ(sample(3), -32767);
    EXPECT_EQ(sample(4), 0);  // not a number: silence, not full scale
    const auto cancel = CorvalletLiveServer::audioPayload({{1.0f}, {-1.0f}}, 48000);
    // Opposite samples on two channels cancel out in the mix. The two checks below show that a
    // rate that is not a number, or no channel at all, gives no payload.
    EXPECT_EQ(cancel->mid(4), QByteArray::fromHex("0000"));
    EXPECT_FALSE(CorvalletLiveServer::audioPayload({{0.1f}}, std::nan("")).has_value());
    EXPECT_FALSE(CorvalletLiveServer::audioPayload({}, 48000).has_value());
}

TEST_F(StageDisplayServerTest, ShowAudioRelayOverAWebSocket)
{
    EXPECT_EQ(get(QStringLiteral("/audio.ws")).body, QByteArray("Expected WebSocket"));

    QWebSocket socket;
    QList<QByteArray> frames;
    bool ponged = false;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { frames.append(m); });
    QObject::connect(&socket, &QWebSocket::pong, [&](quint64, const QByteArray& payload) { ponged = payload == "hi"; });
    socket.open(QUrl(url(QStringLiteral("/audio.ws")).replace(QStringLiteral("http:"), QStringLiteral("ws:"))));
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // The client counts itself connected after the handshake, but audio reaches it only once the
    // server has it on its list, so this has to be waited for before feeding.
    ASSERT_TRUE(test::waitUntil([&] { return m_server->audioClientCount() == 1; }));

    // A 1 kHz tone at 48 kHz on two identical channels arrives as that tone.
    QList<float> tone(480);
    for (int i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    // Fed from a thread of its own, so the samples have to cross over to the connection. Joining
    // right away keeps the tone alive for the whole call; the frame may still arrive later.
    std::thread audio([&] { m_server->feedShowAudio({tone, tone}, 48000.0); });
    audio.join();
    ASSERT_TRUE(test::waitUntil([&] { return !frames.isEmpty(); }));
    ASSERT_EQ(frames.first().size(), 964);
    // The tone repeats every 48000 / 1000 = 48 samples. Steps of 37 fall on a different point of
    // the wave each time, so peaks and slopes are checked and not one phase again and again.
    for (int i = 0; i < 480; i += 37) {
        const qint16 s = qint16(quint16(quint8(frames.first()[4 + 2 * i])) | quint16(quint8(frames.first()[5 + 2 * i])) << 8);
        // Allows about two steps of 1/32767, which covers the rounding to 16 bits but no change of
        // level or shift in time.
        EXPECT_NEAR(s / 32767.0, tone[i], 1.0 / 16000) << i;
    }

    socket.ping("hi");
    EXPECT_TRUE(test::waitUntil([&] { return ponged; }));
    socket.close();
    EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(test::waitUntil([&] { return m_server->audioClientCount() == 0; }));
}

TEST_F(StageDisplayServerTest, RosterRegistersScreensAndTheirReports)
{
    QTcpSocket a;
    a.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(test::waitUntil([&] { return a.state() == QAbstractSocket::ConnectedState; }));
    a.write("GET /events?cid=wing-left HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return m_server->displayClients().size() == 1; }));
    EXPECT_EQ(m_server->displayClients()[0].code, QStringLiteral("1"));
    EXPECT_TRUE(m_server->displayClients()[0].connected);
    EXPECT_TRUE(m_server->displayClients()[0].approved);

    const QStringList cookie{QStringLiteral("-H"), QStringLiteral("Cookie: qv_display=wing-left")};
    EXPECT_EQ(get(QStringLiteral("/api/audiolat?ms=25000"), cookie).body, QByteArray("ok"));
    // Reported latencies are held between 0 and 10000 ms: 25000 becomes 10000 and -50 becomes 0.
    // In the third report %2B stands for "+", since a bare plus sign in a query may be read as a
    // space.
    EXPECT_EQ(m_server->displayClients()[0].audioLatencyMs, 10000);
    get(QStringLiteral("/api/audiolat?ms=-50"), cookie);
    EXPECT_EQ(m_server->displayClients()[0].audioLatencyMs, 0);
    get(QStringLiteral("/api/audiolat?ms=%2B120"), cookie);
    EXPECT_EQ(m_server->displayClients()[0].audioLatencyMs, 120);
    // A report without a value means ready; only the explicit ready=0 takes it back.
    post(QStringLiteral("/api/soundready"), cookie);
    EXPECT_TRUE(m_server->displayClients()[0].soundReady);
    post(QStringLiteral("/api/soundready?ready=0"), cookie);
    EXPECT_FALSE(m_server->displayClients()[0].soundReady);

    a.close();
    // The screen stays listed after its stream closed and is only marked as not connected, which
    // is why the first entry can still be read here.
    EXPECT_TRUE(test::waitUntil([&] { return !m_server->displayClients()[0].connected; }));
    EXPECT_EQ(m_server->connectedClients(), 0);
}

namespace {

// An event stream read over a raw socket, for the named events.
struct StageEventReader {
    QTcpSocket socket;
    QByteArray got;
    // Returns once the first state document is there, so by then the server has the screen in its
    // roster. The query carries its own question mark, or is empty.
    bool open(quint16 port, const QByteArray& query)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
            return false;
        socket.write("GET /events" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return waitFor("data: {");
    }
    // Searches everything received since the stream was opened, so a text that came earlier
    // satisfies it at once. To check for something new, note the size of `got` first and compare
    // what was added after it.
    bool waitFor(const QByteArray& text)
    {
        return test::waitUntil([&] {
            got += socket.readAll();
            return got.contains(text);
        });
    }
    // Everything read after `marker` (the bytes since a point in the test).
    QByteArray since(qsizetype from) const { return got.mid(from); }
};

}  // namespace

TEST_F(StageDisplayServerTest, NamedEventsTellAScreenWhatTheOperatorSetAndAreKept)
{
    StageEventReader reader;
    ASSERT_TRUE(reader.open(m_port, "?cid=wing-left"));
    ASSERT_EQ(m_server->displayClients().size(), 1);
    // A new browser: no name yet, but its mode, sound and show audio.
    EXPECT_TRUE(reader.waitFor("event: volume\ndata: 70\n\n"));
    EXPECT_FALSE(reader.got.contains("event: name"));
    // Volume is the last of the named events a screen gets on connecting, so after waiting for it
    // nothing from the greeting can slip in behind this mark.
    qsizetype mark = reader.got.size();

    // A line feed in a name becomes a space; the name is trimmed.
    m_server->setDisplayName(QStringLiteral("wing-left"), QStringLiteral("  Stage\nLeft "));
    // Volumes are held between 0 and 100. Both calls reach the screen as events of their own:
    // named events are not gathered into one as the state pushes are.
    m_server->setDisplayVolume(QStringLiteral("wing-left"), 150);
    m_server->setDisplayVolume(QStringLiteral("wing-left"), -5);
    m_server->setDisplayMode(QStringLiteral("wing-left"), CorvalletLiveServer::DisplayContentMode::cueOnly);
    m_server->setDisplaySound(QStringLiteral("wing-left"), CorvalletLiveServer::DisplaySoundProfile::chime);
    m_server->setDisplayShowAudio(QStringLiteral("wing-left"), true);
    m_server->identifyDisplay(QStringLiteral("wing-left"));
    // An id that is not in the roster has no effect; the exact comparison below would show any
    // extra event.
    m_server->identifyDisplay(QStringLiteral("not-listed"));
    ASSERT_TRUE(reader.waitFor("event: identify"));
    EXPECT_EQ(reader.since(mark), QByteArray("event: name\ndata: Stage Left\n\n"
                                             "event: volume\ndata: 100\n\n"
                                             "event: volume\ndata: 0\n\n"
                                             "event: mode\ndata: cueOnly\n\n"
                                             "event: sound\ndata: chime\n\n"
                                             "event: showaudio\ndata: 1\n\n"
                                             "event: identify\ndata: 1\n\n"));
    const CorvalletLiveServer::StageDisplayClient record = m_server->displayClients().first();
    // The roster keeps the line feed inside the name and trims only the ends. The space is put in
    // just for the event, where a line feed would end the data line.
    EXPECT_EQ(record.name, QStringLiteral("Stage\nLeft"));
    EXPECT_EQ(record.showVolume, 0);
    EXPECT_EQ(record.contentMode, CorvalletLiveServer::DisplayContentMode::cueOnly);

    // Reconnecting (here: another tab of the same screen) hears it all again.
    StageEventReader again;
    ASSERT_TRUE(again.open(m_port, "?cid=wing-left"));
    ASSERT_TRUE(again.waitFor("event: volume"));
    // Here the settings come in the fixed order of the greeting, name, mode, sound, show audio,
    // volume, and not in the order in which the operator changed them.
    const QByteArray tail = again.got.mid(again.got.indexOf("event: name"));
    EXPECT_EQ(tail, QByteArray("event: name\ndata: Stage Left\n\nevent: mode\ndata: cueOnly\n\n"
                               "event: sound\ndata: chime\n\nevent: showaudio\ndata: 1\n\n"
                               "event: volume\ndata: 0\n\n"));
    EXPECT_EQ(m_server->displayClients().size(), 1);

    // Stored at once: a server made from the same settings knows the screen.
    m_server->setDisplaySound(QStringLiteral("wing-left"), CorvalletLiveServer::DisplaySoundProfile::silent);
    // Silent is the default sound and is stored by leaving the screen out of the map; after the
    // restart it still reads as silent. A volume of 0 has to be stored, because the default is 70.
    EXPECT_FALSE(m_defaults->dictionaryValue(QLatin1String(StageDisplaySettingsKeys::clientSounds))->contains(QStringLiteral("wing-left")));
    EXPECT_EQ(m_defaults->dictionaryValue(QLatin1String(StageDisplaySettingsKeys::clientVolumes))->value(QStringLiteral("wing-left")).toInt(), 0);
    reader.socket.close();
    again.socket.close();
    // Makes a new server on the same defaults, so whatever the screen is told from here on was
    // read back from storage.
    startServer();
    StageEventReader later;
    ASSERT_TRUE(later.open(m_port, "?cid=wing-left"));
    ASSERT_TRUE(later.waitFor("event: volume"));
    const CorvalletLiveServer::StageDisplayClient restored = m_server->displayClients().first();
    EXPECT_EQ(restored.name, QStringLiteral("Stage\nLeft"));
    EXPECT_EQ(restored.contentMode, CorvalletLiveServer::DisplayContentMode::cueOnly);
    EXPECT_EQ(restored.soundProfile, CorvalletLiveServer::DisplaySoundProfile::silent);
    EXPECT_TRUE(restored.showAudio);
    EXPECT_EQ(restored.showVolume, 0);

    // A stored map with one value of the wrong type is ignored whole.
    m_defaults->set(QLatin1String(StageDisplaySettingsKeys::clientNames),
                    QVariantMap{{QStringLiteral("a"), QStringLiteral("Prompt")}, {QStringLiteral("b"), 3}});
    later.socket.close();
    startServer();
    StageEventReader prompt;
    ASSERT_TRUE(prompt.open(m_port, "?cid=a"));
    // Screen "a" had a proper name in the map, but the number stored for "b" makes the whole map
    // count as unreadable, so "a" comes up without a name.
    EXPECT_TRUE(m_server->displayClients().first().name.isEmpty());
}

TEST_F(StageDisplayServerTest, ScreenOverridesTitlesAndLogos)
{
    // Defaults of the display look.
    QJsonObject state = get(QStringLiteral("/api/state")).json();
    EXPECT_TRUE(state.value(QStringLiteral("hideCueName")).toBool());
    EXPECT_FALSE(state.value(QStringLiteral("showMediaCue")).toBool());
    EXPECT_TRUE(state.value(QStringLiteral("showLTC")).toBool());
    EXPECT_EQ(state.value(QStringLiteral("titleText")).toString(), QStringLiteral("Hamlet"));
    EXPECT_EQ(state.value(QStringLiteral("uiScale")).toDouble(), 1.0);
    EXPECT_EQ(get(QStringLiteral("/logo")).status, 404);
    EXPECT_EQ(get(QStringLiteral("/logo")).body, QByteArray("No logo"));

    m_server->setMessageTextScale(5);
    // The message text scale is held between 0.5 and 3.0. For the other scale, 0 is no usable
    // value and gives 1.0.
    EXPECT_EQ(m_server->messageTextScale(), 3.0);
    m_server->setMessageTextScale(0.2);
    EXPECT_EQ(m_server->messageTextScale(), 0.5);
    m_server->setUIScale(0);
    EXPECT_EQ(m_server->uiScale(), 1.0);

    // Title mode logo without a logo: the show name.
    m_server->setTitleMode(CorvalletLiveServer::TitleMode::logo);
    state = get(QStringLiteral("/api/state")).json();
    EXPECT_EQ(state.value(QStringLiteral("titleText")).toString(), QStringLiteral("Hamlet"));
    EXPECT_FALSE(state.value(QStringLiteral("titleHasLogo")).toBool());

    // The show's logo, typed by its first bytes: only a PNG or a JPEG is
    // served to the screens.
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(20, '\1');
    // The provider does deliver data, but its first bytes are those of a GIF, so the route answers
    // as if there were no logo.
    m_server->setStageLogoProvider([gif]() -> std::optional<QByteArray> { return gif; });
    EXPECT_EQ(get(QStringLiteral("/logo")).status, 404);
    // Only the first bytes decide the type, so filler behind the JPEG signature is enough; the
    // body is compared byte by byte and never decoded.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(20, '\1');
    m_server->setStageLogoProvider([jpeg]() -> std::optional<QByteArray> { return jpeg; });
    const Answer logo = get(QStringLiteral("/logo"));
    EXPECT_EQ(logo.status, 200);
    EXPECT_EQ(logo.header("Content-Type"), QByteArray("image/jpeg"));
    EXPECT_EQ(logo.header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(logo.body, jpeg);
    state = get(QStringLiteral("/api/state")).json();
    EXPECT_TRUE(state.value(QStringLiteral("hasLogo")).toBool());
    // With a logo in place the title text is empty and titleHasLogo is true. The two exclude each
    // other, so a screen does not show the name and the logo together.
    EXPECT_EQ(state.value(QStringLiteral("titleText")).toString(), QString());
    EXPECT_TRUE(state.value(QStringLiteral("titleHasLogo")).toBool());

    // One screen's own switches, title and logo; other screens keep the show's.
    const QStringList left{QStringLiteral("-H"), QStringLiteral("Cookie: qv_display=wing-left")};
    m_server->setDisplayFlagOverride(QStringLiteral("wing-left"), QStringLiteral("showLTC"), false);
    m_server->setDisplayFlagOverride(QStringLiteral("wing-left"), QStringLiteral("notASwitch"), true);
    m_server->setDisplayTextOverride(QStringLiteral("wing-left"), QStringLiteral("titleMode"), QStringLiteral("banner"));
    state = get(QStringLiteral("/api/state"), left).json();
    EXPECT_FALSE(state.value(QStringLiteral("showLTC")).toBool());
    // An unknown switch is not passed on to the screen, and the unknown title mode "banner" comes
    // out as showName. That is not the show's own mode, which is logo at this point.
    EXPECT_FALSE(state.contains(QStringLiteral("notASwitch")));
    EXPECT_EQ(state.value(QStringLiteral("titleMode")).toString(), QStringLiteral("showName"));
    EXPECT_EQ(state.value(QStringLiteral("titleText")).toString(), QStringLiteral("Hamlet"));
    EXPECT_TRUE(get(QStringLiteral("/api/state")).json().value(QStringLiteral("showLTC")).toBool());

    m_server->setDisplayTextOverride(QStringLiteral("wing-left"), QStringLiteral("titleMode"), QStringLiteral("customText"));
    m_server->setDisplayTextOverride(QStringLiteral("wing-left"), QStringLiteral("customTitleText"), QStringLiteral("  Wings  "));
    EXPECT_EQ(get(QStringLiteral("/api/state"), left).json().value(QStringLiteral("titleText")).toString(), QStringLiteral("Wings"));

    // The length is given so that the array holds exactly the 8 bytes of the PNG signature, which
    // is what the content type is taken from.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(16, '\2');
    m_server->setDisplayLogo(QStringLiteral("wing-left"), png);
    EXPECT_TRUE(m_server->displayHasLogo(QStringLiteral("wing-left")));
    const Answer own = get(QStringLiteral("/logo"), left);
    EXPECT_EQ(own.header("Content-Type"), QByteArray("image/png"));
    EXPECT_EQ(own.body, png);
    EXPECT_EQ(get(QStringLiteral("/logo")).body, jpeg);

    m_server->resetDisplayOverrides(QStringLiteral("wing-left"));
    EXPECT_FALSE(m_server->displayHasOverrides(QStringLiteral("wing-left")));
    EXPECT_TRUE(get(QStringLiteral("/api/state"), left).json().value(QStringLiteral("showLTC")).toBool());
    // The reset drops the screen's logo along with its switches and title, so the show's JPEG
    // comes back, and the stored map of logos is empty as well.
    EXPECT_EQ(get(QStringLiteral("/logo"), left).body, jpeg);
    EXPECT_TRUE(m_defaults->dictionaryValue(QLatin1String(StageDisplaySettingsKeys::clientLogos))->isEmpty());

    // An SVG logo is not typed as an image.
    EXPECT_EQ(CorvalletLiveServer::imageContentType("<svg/>"), QByteArray("application/octet-stream"));
    EXPECT_EQ(CorvalletLiveServer::imageContentType(QByteArray("\xFF\xD8\xFF\xE0", 4)), QByteArray("image/jpeg"));
}

TEST_F(StageDisplayServerTest, ApprovalBlockingAndTheRostersPresence)
{
    m_server->setAutoAccept(false);
    StageEventReader waiting;
    ASSERT_TRUE(waiting.open(m_port, "?cid=prompt-desk"));
    ASSERT_EQ(m_server->displayClients().size(), 1);
    EXPECT_FALSE(m_server->displayClients().first().approved);
    // Turning auto-accept on approves the waiting screen and tells it.
    m_server->setAutoAccept(true);
    EXPECT_TRUE(waiting.waitFor("event: approved\ndata: 1\n\n"));
    EXPECT_TRUE(m_server->displayClients().first().approved);
    // Auto-accept lets the screen in without adding it to the approved ids, so that list holds
    // only what approve() put there.
    EXPECT_FALSE(m_server->approvedIDs().contains(QStringLiteral("prompt-desk")));

    // Blocking: the event first, then the stream closes and the roster forgets it.
    m_server->setDisplayName(QStringLiteral("prompt-desk"), QStringLiteral("Prompt desk"));
    m_server->approve(QStringLiteral("prompt-desk"));
    // The name was set first because the blocked list shows it, and the approval was given first
    // to show that blocking takes it away. Unblocking below lifts the block but does not bring the
    // approval back.
    m_server->block(QStringLiteral("prompt-desk"));
    EXPECT_TRUE(test::waitUntil([&] {
        waiting.got += waiting.socket.readAll();
        return waiting.socket.state() == QAbstractSocket::UnconnectedState;
    }));
    waiting.got += waiting.socket.readAll();
    // The blocked event has to be the very last thing in the stream: it is delivered in full
    // before the connection closes, so the screen can tell a block from a lost connection.
    EXPECT_TRUE(waiting.got.endsWith("event: blocked\ndata: 1\n\n"));
    EXPECT_TRUE(m_server->displayClients().isEmpty());
    EXPECT_FALSE(m_server->approvedIDs().contains(QStringLiteral("prompt-desk")));
    EXPECT_EQ(m_server->blockedDisplays(),
              (QList<QPair<QString, QString>>{{QStringLiteral("prompt-desk"), QStringLiteral("Prompt desk")}}));
    m_server->unblock(QStringLiteral("prompt-desk"));
    EXPECT_FALSE(m_server->approvedIDs().contains(QStringLiteral("prompt-desk")));

    // An unnamed screen that leaves more than 90 s after it came is
    // forgotten; a named one stays listed.
    StageEventReader unnamed;
    StageEventReader named;
    ASSERT_TRUE(unnamed.open(m_port, "?cid=anon"));
    ASSERT_TRUE(named.open(m_port, "?cid=prompt-desk"));
    ASSERT_EQ(m_server->displayClients().size(), 2);
    // Only the manual clock moves, one second past the 90 s. Both screens have been there equally
    // long, so the name alone decides which one stays; prompt-desk kept its name through the
    // block.
    m_scheduler.advance(std::chrono::seconds(91));
    unnamed.socket.close();
    named.socket.close();
    // Both closes have to be heard before the roster is looked at; until then the unnamed screen
    // would still be listed as connected.
    ASSERT_TRUE(test::waitUntil([&] { return m_server->streamCount() == 0; }));
    ASSERT_EQ(m_server->displayClients().size(), 1);
    EXPECT_EQ(m_server->displayClients().first().id, QStringLiteral("prompt-desk"));
    EXPECT_FALSE(m_server->displayClients().first().connected);
}

}  // namespace StageDisplayServerTest_cpp

