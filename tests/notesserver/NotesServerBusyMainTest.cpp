// The notes server's state document while the main thread is busy, over real
// sockets on 127.0.0.1: the test's own thread is the main thread, and it
// waits on a socket with its event loop stopped, so nothing posted to the main
// thread runs until the answer is in.
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "support/ClosingCrowd.h"
#include "support/CrewNotes.h"
#include "support/LoopbackHttpClients.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace NotesServerBusyMainTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    QJsonObject document() const { return QJsonDocument::fromJson(body).object(); }
    QString showName() const { return document().value(QStringLiteral("showName")).toString(); }
    // The document says it is not current.
    bool stale() const { return document().value(QStringLiteral("stale")).toBool(); }
};

class NotesServerBusyMainTest : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("notesbusymain"));
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isPinLoaded(); }));
    }

    static QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& fields = {})
    {
        return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields
               + (method == "POST" ? "Content-Length: 0\r\n" : "") + "Connection: close\r\n\r\n";
    }

    // The answer, with this thread's event loop running (`busyMain` false) or
    // stopped while it waits.
    Answer send(const QByteArray& bytes, bool busyMain = false)
    {
        test::LoopbackHttpClient client(QStringLiteral("127.0.0.1"), m_port);
        EXPECT_TRUE(client.connected());
        client.send(bytes);
        const QByteArray all = busyMain ? client.answerWithoutEventLoop() : client.answer();
        Answer answer;
        answer.status = client.status();
        const qsizetype end = all.indexOf("\r\n\r\n");
        answer.head = end < 0 ? all : all.left(end);
        answer.body = end < 0 ? QByteArray() : all.mid(end + 4);
        return answer;
    }
    Answer state(const QByteArray& fields = {}, bool busyMain = false)
    {
        return send(request("GET", "/api/state", fields), busyMain);
    }

    // Runs the event loop until the main thread built the document anew.
    void waitForBuild(int builtBefore)
    {
        ASSERT_TRUE(test::waitUntil([&] { return m_server->stateBuildCount() > builtBefore; }));
    }

};

TEST_F(NotesServerBusyMainTest, TheStateIsAnsweredWhileTheMainThreadIsBusyWithTheNewestItBuilt)
{
    m_state->setShowName(QStringLiteral("Hamlet"));
    ASSERT_EQ(state().showName(), QStringLiteral("Hamlet"));

    // The main thread does nothing but wait for this answer.
    const Answer busy = state({}, true);
    EXPECT_EQ(busy.status, 200) << busy.head.toStdString();
    EXPECT_EQ(busy.showName(), QStringLiteral("Hamlet"));
    EXPECT_FALSE(busy.stale()) << busy.body.toStdString();
    EXPECT_TRUE(busy.head.contains("\r\nCache-Control: no-store")) << busy.head.toStdString();

    // A change the busy main thread has not built yet: the request is still
    // answered, with the newest document there is, which says it is stale;
    // so is the next, which finds the main thread still late.
    const int built = m_server->stateBuildCount();
    m_state->setShowName(QStringLiteral("Lear"));
    for (int i = 0; i < 2; ++i) {
        const Answer stale = state({}, true);
        EXPECT_EQ(stale.status, 200) << stale.head.toStdString();
        EXPECT_EQ(stale.showName(), QStringLiteral("Hamlet")) << i;
        EXPECT_TRUE(stale.stale()) << i << ": " << stale.body.toStdString();
    }

    // Once the main thread turns, it builds the change, and the next request
    // sees it, also while the main thread is busy again: current, not
    // stale.
    waitForBuild(built);
    EXPECT_EQ(state().showName(), QStringLiteral("Lear"));
    const Answer current = state({}, true);
    EXPECT_EQ(current.showName(), QStringLiteral("Lear"));
    EXPECT_FALSE(current.stale()) << current.body.toStdString();
    EXPECT_TRUE(m_server->lastActivityAt().has_value());
}

TEST_F(NotesServerBusyMainTest, ADeviceWithASessionIsAnsweredWhileTheMainThreadIsBusyAndTheGateHoldsForTheRest)
{
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    m_state->setShowName(QStringLiteral("Hamlet"));
    const Answer signedIn = send(request("POST", "/api/session", "X-PIN: 4821\r\n"));
    ASSERT_EQ(signedIn.status, 204);
    const qsizetype at = signedIn.head.indexOf("\r\nSet-Cookie: ");
    ASSERT_GE(at, 0);
    const QByteArray cookie = "Cookie: " + signedIn.head.mid(at + 14, signedIn.head.indexOf(';', at) - at - 14) + "\r\n";
    ASSERT_EQ(state(cookie).status, 200);

    const Answer busy = state(cookie, true);
    EXPECT_EQ(busy.status, 200) << busy.head.toStdString();
    EXPECT_EQ(busy.showName(), QStringLiteral("Hamlet"));

    // Everything else meets the gate as before.
    struct Refused {
        const char* what;
        QByteArray fields;
        int status;
    };
    const Refused refused[] = {
        {"no PIN and no session", "", 401},
        {"a wrong PIN", "X-PIN: 1111\r\n", 401},
        {"a forged session", "Cookie: corvallet_notes_session=QUJDREVGR0hJSktMTU5PUA\r\n", 401},
        {"another origin, with the session", cookie + "Origin: http://evil.example\r\n", 403},
        {"an opaque origin, with the session", cookie + "Origin: null\r\n", 403},
        {"a foreign host name, with the session", "Host: rebound.example\r\n" + cookie, 403},
    };
    for (const Refused& r : refused) {
        QByteArray bytes = request("GET", "/api/state", r.fields);
        if (r.fields.startsWith("Host: "))
            bytes.replace("Host: 127.0.0.1\r\n", "");
        const Answer answer = send(bytes);
        EXPECT_EQ(answer.status, r.status) << r.what;
        EXPECT_FALSE(answer.body.contains("Hamlet")) << r.what;
    }
    EXPECT_EQ(state("X-PIN: 4821\r\n").showName(), QStringLiteral("Hamlet"));

    // A new PIN ends the session at once, also for the state.
    ASSERT_TRUE(m_server->setPin(QStringLiteral("5930")));
    EXPECT_EQ(state(cookie).status, 401);
    EXPECT_EQ(state("X-PIN: 5930\r\n").status, 200);
}

// A stranger's requests the gate refuses outright, of every route and with a
// body on its way or none, are refused while the main thread is busy: none
// of them waits for it, so none can keep it busy.
TEST_F(NotesServerBusyMainTest, WhatTheGateRefusesOutrightIsRefusedWhileTheMainThreadIsBusy)
{
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    ASSERT_EQ(state().status, 401);
    const auto withBody = [](const QByteArray& path, const QByteArray& fields) {
        // The head alone: its body would come once the head is let in.
        return "POST " + path + " HTTP/1.1\r\n" + fields + "Content-Length: 4000\r\nConnection: close\r\n\r\n";
    };
    struct Refused {
        const char* what;
        QByteArray bytes;
        int status;
    };
    const Refused refused[] = {
        {"the state, no PIN", request("GET", "/api/state"), 401},
        {"the chat, no PIN", request("GET", "/api/chat"), 401},
        {"the event stream, no PIN", request("GET", "/events"), 401},
        {"a note, no PIN", request("POST", "/api/note"), 401},
        {"a note's head, no PIN", withBody("/api/note", "Host: 127.0.0.1\r\n"), 401},
        {"a still's head, another origin", withBody("/api/note-snapshot/note_A.jpg",
                                                    "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n"), 403},
        {"the state, another origin", request("GET", "/api/state", "Origin: http://evil.example\r\n"), 403},
        {"the state, an opaque origin", request("GET", "/api/state", "Origin: null\r\n"), 403},
        {"the state, a foreign host name",
         "GET /api/state HTTP/1.1\r\nHost: rebound.example\r\nConnection: close\r\n\r\n", 403},
    };
    for (const Refused& r : refused) {
        const Answer answer = send(r.bytes, true);
        EXPECT_EQ(answer.status, r.status) << r.what;
    }
    // What the gate cannot refuse alone is still the main thread's: the PIN
    // page, and a PIN offered.
    EXPECT_EQ(send(request("GET", "/")).status, 200);
    EXPECT_EQ(state("X-PIN: 1111\r\n").status, 401);
    EXPECT_EQ(state("X-PIN: 4821\r\n").status, 200);
}

// The queue's gate reads a request's fields as the main thread's does: a
// field in any capitalisation, its value trimmed, the last of several, one
// with nothing after its colon ignored, a head with bytes outside ASCII. What
// it admits is answered while the main thread is busy; the rest is refused
// by the main thread as before.
TEST_F(NotesServerBusyMainTest, TheGateReadsTheFieldsOfARequestAsTheMainThreadDoes)
{
    m_state->setShowName(QStringLiteral("Hamlet"));
    ASSERT_EQ(state().status, 200);
    struct Case {
        const char* what;
        QByteArray head;
        int status;
    };
    const QByteArray line = "GET /api/state HTTP/1.1\r\n";
    const QByteArray close = "Connection: close\r\n\r\n";
    const Case cases[] = {
        {"the host in another capitalisation", line + "hOsT: 127.0.0.1\r\n" + close, 200},
        {"the host among spaces and tabs", line + "Host: \t 127.0.0.1 \t\r\n" + close, 200},
        {"a query after the path", "GET /api/state?since=3 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close, 200},
        {"this origin", line + "Host: 127.0.0.1\r\nORIGIN: http://127.0.0.1\r\n" + close, 200},
        {"an origin with nothing after its colon", line + "Host: 127.0.0.1\r\nOrigin:\r\n" + close, 200},
        {"a foreign host, then this one", line + "Host: rebound.example\r\nHost: 127.0.0.1\r\n" + close, 200},
        {"a field outside ASCII", line + "Host: 127.0.0.1\r\nUser-Agent: Caf\xc3\xa9\r\n" + close, 200},
        {"this host, then a foreign one", line + "Host: 127.0.0.1\r\nHost: rebound.example\r\n" + close, 403},
        {"another origin", line + "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n" + close, 403},
        {"an opaque origin among spaces", line + "Host: 127.0.0.1\r\nOrigin:  null \r\n" + close, 403},
        {"another origin outside ASCII", line + "Host: 127.0.0.1\r\nOrigin: http://\xc3\xa9vil.example\r\n" + close, 403},
    };
    for (const Case& c : cases) {
        // Only what the queue answers comes while the main thread is busy.
        const Answer answer = send(c.head, c.status == 200);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.head.toStdString();
        EXPECT_EQ(answer.body.contains("Hamlet"), c.status == 200) << c.what;
    }
}

// The state at every size (no notes, 100, 400) asked for again and again on
// one persistent connection while the main thread is busy: each answer the
// whole document under the same head (its type, length, no caching, the
// connection kept); once the main thread built a change, the next answer on
// the same connection carries it.
TEST_F(NotesServerBusyMainTest, TheStateOfEverySizeIsSentWholeOnOneConnectionAndAChangeOnceBuilt)
{
    for (const int count : {0, 100, 400}) {
        SCOPED_TRACE(count);
        QList<NoteEvent> notes;
        for (int i = 0; i < count; ++i) {
            NoteEvent note;
            note.id = QUuid::createUuid();
            note.text = QStringLiteral("Follow spot %1 late on the entrance, check the pick-up").arg(i);
            note.wallClock = QDateTime::currentDateTimeUtc();
            notes.append(note);
        }
        m_cues->setNotes(notes);
        m_state->setShowName(QStringLiteral("Hamlet"));
        ASSERT_EQ(state().status, 200);

        test::LoopbackHttpClient client(QStringLiteral("127.0.0.1"), m_port);
        ASSERT_TRUE(client.connected());
        const QByteArray ask = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QByteArray head;
        QByteArray body;
        qsizetype consumed = 0;
        // This thread's event loop stopped while it waits (a busy main
        // thread), or running.
        bool busy = true;
        const auto receivedAtLeast = [&](qsizetype size) {
            if (busy)
                return client.answerWithoutEventLoop(std::chrono::seconds(60), size);
            test::waitUntil([&] { return client.received().size() >= size || client.closed(); });
            return client.received();
        };
        const auto next = [&] {
            client.send(ask);
            const QByteArray all = receivedAtLeast(consumed + 1);
            const QByteArray answer = all.mid(consumed);
            const qsizetype end = answer.indexOf("\r\n\r\n");
            EXPECT_GT(end, 0) << answer.left(200).toStdString();
            head = answer.left(end);
            const qsizetype at = head.indexOf("\r\nContent-Length: ");
            const qint64 length = at < 0 ? -1 : head.mid(at + 18, head.indexOf("\r\n", at + 2) - at - 18).toLongLong();
            const QByteArray whole = length < 0 ? all : receivedAtLeast(consumed + end + 4 + length);
            body = whole.mid(consumed + end + 4, length);
            EXPECT_EQ(body.size(), length);
            consumed += end + 4 + body.size();
        };
        next();
        const QByteArray firstHead = head;
        const QByteArray firstBody = body;
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200 ")) << head.toStdString();
        EXPECT_TRUE(head.contains("\r\nContent-Type: application/json")) << head.toStdString();
        EXPECT_TRUE(head.contains("\r\nCache-Control: no-store")) << head.toStdString();
        EXPECT_TRUE(head.contains("\r\nConnection: keep-alive")) << head.toStdString();
        EXPECT_FALSE(head.contains("Connection: close")) << head.toStdString();
        const QJsonObject document = QJsonDocument::fromJson(body).object();
        EXPECT_EQ(document.value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));
        EXPECT_EQ(document.value(QStringLiteral("notes")).toArray().size(), count);
        for (int i = 0; i < 5; ++i) {
            next();
            EXPECT_EQ(head, firstHead) << i;
            EXPECT_TRUE(body == firstBody) << i;
        }

        // The main thread builds the change as the next request asks for it.
        // On a loaded machine the lane's wait for it may run out first: that
        // answer is the last state, and says it is stale; a later one has
        // the change.
        m_state->setShowName(QStringLiteral("Lear"));
        busy = false;
        next();
        for (int asked = 0; asked < 100 && QJsonDocument::fromJson(body).object().value(QStringLiteral("stale")).toBool();
             ++asked) {
            EXPECT_EQ(QJsonDocument::fromJson(body).object().value(QStringLiteral("showName")).toString(),
                      QStringLiteral("Hamlet"));
            next();
        }
        EXPECT_TRUE(head.contains("\r\nConnection: keep-alive")) << head.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(body).object().value(QStringLiteral("showName")).toString(),
                  QStringLiteral("Lear"));
        EXPECT_EQ(QJsonDocument::fromJson(body).object().value(QStringLiteral("notes")).toArray().size(), count);
    }
}

// A document far larger than what the system's buffers for a connection take
// at once (400 long notes, about a megabyte), asked for twice on one
// persistent connection while the main thread is busy: both answers whole and
// the same, the connection kept between them.
TEST_F(NotesServerBusyMainTest, ALargeStateIsSentWholeTwiceOnOneConnectionWhileTheMainThreadIsBusy)
{
    QList<NoteEvent> notes;
    for (int i = 0; i < 400; ++i) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Note %1: ").arg(i) + QString(2500, QLatin1Char('x'));
        note.wallClock = QDateTime::currentDateTimeUtc();
        notes.append(note);
    }
    m_cues->setNotes(notes);
    ASSERT_EQ(state().status, 200);

    test::LoopbackHttpClient client(QStringLiteral("127.0.0.1"), m_port);
    ASSERT_TRUE(client.connected());
    const QByteArray ask = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    client.send(ask);
    const QByteArray first = client.answerWithoutEventLoop();
    const qsizetype firstEnd = first.indexOf("\r\n\r\n");
    ASSERT_GT(firstEnd, 0) << first.left(200).toStdString();
    const QByteArray firstHead = first.left(firstEnd);
    const QByteArray firstBody = first.mid(firstEnd + 4);
    EXPECT_TRUE(firstHead.contains("\r\nConnection: keep-alive")) << firstHead.toStdString();
    EXPECT_GT(firstBody.size(), 1000000);
    EXPECT_EQ(QJsonDocument::fromJson(firstBody).object().value(QStringLiteral("notes")).toArray().size(), 400);

    client.send(ask);
    const QByteArray both = client.answerWithoutEventLoop(std::chrono::seconds(60), 2 * first.size());
    ASSERT_GT(both.size(), first.size());
    const QByteArray second = both.mid(first.size());
    const qsizetype secondEnd = second.indexOf("\r\n\r\n");
    ASSERT_GT(secondEnd, 0);
    EXPECT_EQ(second.left(secondEnd), firstHead);
    EXPECT_EQ(second.mid(secondEnd + 4), firstBody);
}

// Devices poll the state on connections they keep open, as fast as they
// are answered, while a note is added: every answer to a request sent after
// the note was added carries it, or says it is not current.
TEST_F(NotesServerBusyMainTest, ANoteAddedWhileDevicesPollIsInEveryAnswerToARequestSentAfterIt)
{
    m_cues->setNotes(test::followSpotNotes(100));
    constexpr int kPollers = 4;
    constexpr int kAfter = 200;
    std::atomic<bool> added{false};
    std::atomic<int> before{0};
    struct Tally {
        int after = 0;
        int withNote = 0;
        int staleWithout = 0;
        int currentWithout = 0;
        bool failed = false;
    };
    std::vector<Tally> tallies(kPollers);
    std::vector<std::thread> pollers;
    const quint16 port = m_port;
    for (int p = 0; p < kPollers; ++p)
        pollers.emplace_back([&, p] {
            Tally& tally = tallies[std::size_t(p)];
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                tally.failed = true;
                ::close(fd);
                return;
            }
            QByteArray in;
            while (tally.after < kAfter) {
                const bool sentAfter = added.load();
                const QByteArray ask = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                if (::send(fd, ask.constData(), std::size_t(ask.size()), MSG_NOSIGNAL) != ask.size()) {
                    tally.failed = true;
                    break;
                }
                qsizetype end = -1;
                qint64 length = -1;
                while (length < 0 || in.size() < end + 4 + length) {
                    char chunk[65536];
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) {
                        tally.failed = true;
                        break;
                    }
                    in.append(chunk, qsizetype(n));
                    end = in.indexOf("\r\n\r\n");
                    const qsizetype field = end < 0 ? -1 : in.left(end).indexOf("\r\nContent-Length: ");
                    if (field >= 0)
                        length = in.mid(field + 18, in.indexOf("\r\n", field + 2) - field - 18).toLongLong();
                }
                if (tally.failed)
                    break;
                const QByteArray body = in.mid(end + 4, length);
                in.remove(0, end + 4 + length);
                if (!sentAfter) {
                    ++before;
                    continue;
                }
                ++tally.after;
                const bool withNote = body.contains("Sound 3 loud");
                const bool stale = body.startsWith("{\"stale\":true");
                tally.withNote += withNote ? 1 : 0;
                tally.staleWithout += !withNote && stale ? 1 : 0;
                tally.currentWithout += !withNote && !stale ? 1 : 0;
            }
            ::close(fd);
        });
    EXPECT_TRUE(test::waitUntil([&] { return before.load() >= 200; }));
    QList<NoteEvent> notes = m_cues->notes();
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Sound 3 loud");
    note.wallClock = QDateTime::currentDateTimeUtc();
    notes.append(note);
    m_cues->setNotes(notes);
    added = true;
    EXPECT_TRUE(test::waitUntil([&] {
        return std::all_of(tallies.begin(), tallies.end(), [](const Tally& t) { return t.after >= kAfter || t.failed; });
    }));
    added = true;
    for (std::thread& poller : pollers)
        poller.join();
    int withNote = 0;
    int stale = 0;
    for (const Tally& tally : tallies) {
        EXPECT_FALSE(tally.failed);
        EXPECT_EQ(tally.currentWithout, 0);
        withNote += tally.withNote;
        stale += tally.staleWithout;
    }
    EXPECT_GT(withNote, 0);
    std::cout << "After the note was added: " << withNote << " answers with it, " << stale
              << " without it said not current, of " << kPollers * kAfter << std::endl;
}

// Strangers opening and closing connections as fast as they can while the
// main thread is busy, sending nothing or a request's head first: their
// closes and heads reach the main thread as a few gathered pieces of work,
// not one each, and a crew note sent after them (from another address) is
// answered. The main thread's work is counted as the events posted to the
// application object (how work is handed to it).
TEST_F(NotesServerBusyMainTest, ACrowdOpeningAndClosingConnectionsMakesBoundedMainThreadWork)
{
    m_state->setRecording(true);
    constexpr int kCrowd = 3000;
    struct Case {
        const char* what;
        QByteArray sent;  // by each stranger before it closes
    };
    const Case cases[] = {
        {"connections closed at once", {}},
        {"connections closed after a page's head", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"connections closed after the state's head", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        test::MainThreadWork counted;
        // A crew device's event stream, which it closes while the crowd comes.
        auto device = std::make_unique<test::LoopbackHttpClient>(QStringLiteral("127.0.0.1"), m_port);
        device->send(request("GET", "/events").replace("Connection: close\r\n", ""));
        ASSERT_TRUE(test::waitUntil([&] { return m_server->streamCount() == 1; })) << c.what;
        test::ClosingCrowd crowd(m_port, kCrowd, [&](int) { return c.sent; });
        device.reset();
        // The main thread runs nothing while the crowd comes and goes, until
        // the system holds none of its connections for the server to accept,
        // and until the server's queue closed every connection it could (one
        // whose head waits for the main thread stays open until judged).
        while (!crowd.done() || (c.sent.isEmpty() && m_server->openConnectionCount() > 1)
               || test::acceptQueueLength(m_port) > 0)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(crowd.join(), kCrowd) << c.what;

        counted.start();
        const Answer note = send(request("POST", "/api/note").replace("Content-Length: 0\r\n", "")
                                     .replace("\r\n\r\n", "\r\nContent-Type: application/json\r\nContent-Length: 22\r\n\r\n")
                                 + "{\"text\":\"Cue 4 late!\"}");
        const int posted = counted.stop();
        EXPECT_EQ(note.status, 200) << c.what << note.head.toStdString() << note.body.toStdString();
        // The device's close reaches the main thread too (a stream's end is
        // seen when the next heartbeat meets it), and every stranger's
        // connection is let go.
        EXPECT_TRUE(test::waitUntil([&] {
            m_scheduler.advance(1s);
            return m_server->streamCount() == 0 && m_server->openConnectionCount() == 0;
        })) << c.what;
        std::cout << c.what << ": " << kCrowd << " of them, " << posted
                  << " pieces of work handed to the main thread until the note was answered" << std::endl;
        // The gathered closes, heads and refusals, what each connection the
        // crowd's address may hold open costs (its request, its reply's
        // steps, its close: a few pieces of work each, bounded by that
        // address's cap), and the note's own few: nothing for each stranger.
        EXPECT_LT(posted, 8 * int(NotesServer::Limits().maxConnectionsPerHost) + 20) << c.what;
    }
}

}  // namespace

}  // namespace NotesServerBusyMainTest_cpp
