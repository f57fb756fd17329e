// A crew phone's note over a real socket on 127.0.0.1 while strangers crowd
// the notes server from 127.0.0.2 and the main thread is busy (the test's own
// thread is the main thread; it runs no event loop while the phone sends and
// the crowd comes): the note is kept once and answered, and whatever the
// phone sent behind it on the same connection is answered after it, in order.
// A phone that half-closes its side after sending (shutdown(SHUT_WR)) still
// reads, so it is still answered.
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace NotesServerPhoneUnderCrowdTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct Reply {
    int status = 0;
    QByteArray body;
};

// The replies in `bytes`, each its head and Content-Length bytes of body.
std::vector<Reply> repliesIn(const QByteArray& bytes)
{
    std::vector<Reply> replies;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        const QByteArray head = bytes.mid(at, end - at);
        Reply reply;
        reply.status = head.mid(9, 3).toInt();
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
            if (line.trimmed().toLower().startsWith("content-length:"))
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        reply.body = bytes.mid(end + 4, length);
        replies.push_back(reply);
        at = end + 4 + length;
    }
    return replies;
}

int connectFrom(quint32 from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray noteRequest(const QByteArray& text, bool keepAlive)
{
    const QByteArray body = "{\"text\":\"" + text + "\"}";
    return "POST /api/note HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + (keepAlive ? "" : "Connection: close\r\n") + "\r\n" + body;
}

class NotesServerPhoneUnderCrowdTest : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("notesphonecrowd"));
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isPinLoaded(); }));
        m_state->setRecording(true);
    }

    int notesWithText(const QString& text) const
    {
        int n = 0;
        for (const NoteEvent& note : m_cues->notes())
            n += note.text == text ? 1 : 0;
        return n;
    }

};

struct PhoneCase {
    const char* what;
    // The pieces the phone sends, a pause between each (the first piece, a
    // head alone, is judged on the main thread before the body comes).
    std::vector<QByteArray> pieces;
    // The phone half-closes once it has sent everything.
    bool halfClose;
    // Replies the phone is to read, the note's first.
    std::size_t replies;
};

}  // namespace

TEST_F(NotesServerPhoneUnderCrowdTest, APhonesNoteIsKeptOnceAndAnsweredInOrderWhileStrangersCrowdAndTheMainThreadIsBusy)
{
    const QByteArray whole = noteRequest("Cue 4 late!", false);
    const QByteArray kept = noteRequest("Cue 4 late!", true);
    const QByteArray state = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const qsizetype headEnd = kept.indexOf("\r\n\r\n") + 4;
    const PhoneCase cases[] = {
        {"whole, closing after", {whole}, false, 1},
        {"whole, then half-closed", {whole}, true, 1},
        {"head, then body, then half-closed", {whole.left(whole.indexOf("\r\n\r\n") + 4), whole.mid(whole.indexOf("\r\n\r\n") + 4)}, true, 1},
        {"split across packets, the state pipelined behind it",
         {kept.left(20), kept.mid(20, headEnd - 20), kept.mid(headEnd, 5), kept.mid(headEnd + 5) + state},
         false,
         2},
        {"split, the state pipelined behind it, then half-closed",
         {kept.left(headEnd), kept.mid(headEnd) + state},
         true,
         2},
    };
    for (const PhoneCase& c : cases) {
        m_cues->setNotes({});
        const quint16 port = m_port;
        std::atomic<int> crowdMade{0};
        std::atomic<bool> crowdDone{false};
        std::thread crowd([&] {
            const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            for (int i = 0; i < 3000; ++i) {
                const int fd = connectFrom(INADDR_LOOPBACK + 1, port);
                if (fd < 0)
                    continue;
                ++crowdMade;
                if (i % 2 == 0)
                    (void)::send(fd, head.constData(), std::size_t(head.size()), MSG_NOSIGNAL);
                ::close(fd);
            }
            crowdDone = true;
        });
        std::atomic<bool> phoneSent{false};
        std::atomic<bool> phoneDone{false};
        QByteArray received;
        std::thread phone([&] {
            const int fd = connectFrom(INADDR_LOOPBACK, port);
            if (fd < 0) {
                phoneSent = phoneDone = true;
                return;
            }
            for (const QByteArray& piece : c.pieces) {
                (void)::send(fd, piece.constData(), std::size_t(piece.size()), MSG_NOSIGNAL);
                std::this_thread::sleep_for(50ms);
            }
            if (c.halfClose)
                ::shutdown(fd, SHUT_WR);
            phoneSent = true;
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                received.append(chunk, qsizetype(n));
            }
            ::close(fd);
            phoneDone = true;
        });
        // The main thread runs nothing until the crowd came and went and the
        // phone sent everything.
        while (!crowdDone.load() || !phoneSent.load())
            std::this_thread::sleep_for(1ms);
        crowd.join();
        EXPECT_EQ(crowdMade.load(), 3000) << c.what;
        const bool answered = test::waitUntil([&] { return phoneDone.load(); }, 60s);
        if (!answered) {
            // Unblock the phone's read so the thread ends.
            m_server.reset();
        }
        phone.join();
        ASSERT_TRUE(answered) << c.what << ": the phone's connection was neither answered nor closed";
        const std::vector<Reply> replies = repliesIn(received);
        ASSERT_EQ(replies.size(), c.replies) << c.what << ": " << received.toStdString();
        EXPECT_EQ(replies[0].status, 200) << c.what << ": " << received.toStdString();
        if (c.replies == 2) {
            EXPECT_EQ(replies[1].status, 200) << c.what;
            // Answered after the note was taken: the state holds it.
            EXPECT_TRUE(replies[1].body.contains("Cue 4 late!")) << c.what << ": " << replies[1].body.toStdString();
        }
        EXPECT_EQ(notesWithText(QStringLiteral("Cue 4 late!")), 1) << c.what;
    }
}

}  // namespace NotesServerPhoneUnderCrowdTest_cpp
