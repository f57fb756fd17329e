// Notes and chat crossing the real TLS mesh through the chat store's own
// wiring: the process-wide note relay sends over the store's mesh, and notes
// and messages from another station come back through the store.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "shared-client/ChatStore.h"
#include "shared-client/PeerChatMesh.h"
#include "shared-client/mesh/MeshFrame.h"
#include "shared-client/mesh/MeshRouter.h"
#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "shared-client/notes/LANNotesClient.h"
#include "shared-client/notes/NoteQueue.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace MeshNoteRelayTest_cpp {

using namespace CorvalletKit;
using corvallet::test::waitUntil;

namespace {

TlsPeerChatMesh::Options loopbackOptions()
{
    TlsPeerChatMesh::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.discovery = false;
    return options;
}

}  // namespace

TEST(MeshNoteRelay, NotesAndChatCrossTheMeshThroughTheChatStore)
{
    const auto factory = TlsPeerChatMesh::factory(loopbackOptions());
    std::weak_ptr<TlsPeerChatMesh> storeMesh;
    ChatStore::Environment env;
    env.makeTransport = [](const ServerEndpoint&) { return std::shared_ptr<ChatAPI>(); };
    env.makeMesh = [&] {
        std::shared_ptr<PeerChatMesh> mesh = factory();
        storeMesh = std::dynamic_pointer_cast<TlsPeerChatMesh>(mesh);
        return mesh;
    };
    env.nowEpoch = [] { return 1700000000.0; };
    ChatStore store(env);
    store.meshDisplayName = QStringLiteral("Ana");
    store.configure(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), 8081));
    ASSERT_TRUE(waitUntil([&] { return storeMesh.lock() && storeMesh.lock()->port() != 0; }));
    const auto mine = storeMesh.lock();
    EXPECT_TRUE(mine->peerName().startsWith("Ana-"));

    QList<QVariantMap> received;
    QStringList receivedFrom;
    PeerNoteRelay::onNote() = [&](const QVariantMap& note, const QString& peerHost) {
        received.append(note);
        receivedFrom.append(peerHost);
    };

    // The other station: a bare mesh, as the host's crew chat runs one.
    TlsPeerChatMesh other(loopbackOptions());
    QList<QVariantMap> otherNotes;
    other.onNote = [&](const QVariantMap& note, const QString&) { otherNotes.append(note); };
    other.start(QStringLiteral("Host"));
    ASSERT_TRUE(waitUntil([&] { return other.port() != 0; }));
    mine->connectToPeer(other.peerName(), QStringLiteral("127.0.0.1"), other.port());
    other.connectToPeer(mine->peerName(), QStringLiteral("127.0.0.1"), mine->port());
    ASSERT_TRUE(waitUntil([&] { return store.meshPeerCount() == 1 && other.peerCount() == 1; }));

    // A note still waiting in the queue goes to the mesh through the relay hook.
    ASSERT_TRUE(PeerNoteRelay::send());
    const QVariantMap note{{"id", "6C1A"}, {"clientId", "6C1A"}, {"text", "Q40 came early"}, {"category", "lighting"},
                           {"extraCategories", QVariantList{}}, {"clientEpoch", 1700000000.0}};
    PeerNoteRelay::send()(note);
    ASSERT_TRUE(waitUntil([&] { return otherNotes.size() == 1; }));
    EXPECT_EQ(otherNotes[0].value("text").toString(), "Q40 came early");
    EXPECT_EQ(otherNotes[0].value("clientId").toString(), "6C1A");

    // Notes and chat from the other station reach the application and the store.
    other.sendNote({{"id", "77"}, {"text", "sound check late"}});
    ChatMessage message;
    message.id = QStringLiteral("c1");
    message.authorName = QStringLiteral("Host");
    message.body = QStringLiteral("house open");
    message.createdAtEpoch = 1700000001;
    other.sendMessage(message);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1 && store.messages().size() == 1; }));
    EXPECT_EQ(received[0].value("text").toString(), "sound check late");
    // The note comes with the identity of the peer that passed it on (its
    // certificate), not an address other peers may share.
    EXPECT_TRUE(receivedFrom[0].startsWith(QStringLiteral("mesh peer "))) << receivedFrom[0].toStdString();
    EXPECT_NE(receivedFrom[0], QStringLiteral("mesh peer 127.0.0.1"));
    EXPECT_EQ(store.messages()[0].body, "house open");

    // Without the hook a received note goes nowhere, and nothing breaks.
    PeerNoteRelay::onNote() = nullptr;
    other.sendNote({{"id", "78"}, {"text", "unheard"}});
    other.sendMessage([&] {
        ChatMessage m = message;
        m.id = QStringLiteral("c2");
        return m;
    }());
    ASSERT_TRUE(waitUntil([&] { return store.messages().size() == 2; }));
    EXPECT_EQ(received.size(), 1);

    // Leaving the show stops the mesh: the other station sees it go.
    store.configure(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return other.peerCount() == 0; }));
    PeerNoteRelay::send() = nullptr;
}

// A note relayed towards the recording computer is answered back along the
// way it went, hop by hop: each station believes an answer only from a peer
// it passed the note to, and passes it only to the peer it had it from. A
// proved station the note never went to cannot answer for it.
TEST(MeshNoteRelay, ANoteIsAnsweredOnlyByThePeerItWentTo)
{
    struct Station {
        std::unique_ptr<TlsPeerChatMesh> mesh;
        QList<QVariantMap> notes;
    };
    const auto station = [](const QString& name) {
        auto made = std::make_unique<Station>();
        made->mesh = std::make_unique<TlsPeerChatMesh>(loopbackOptions());
        Station* self = made.get();
        made->mesh->onNote = [self](const QVariantMap& note, const QString&) { self->notes.append(note); };
        made->mesh->start(name);
        return made;
    };
    const auto link = [](Station& a, Station& b) {
        a.mesh->connectToPeer(b.mesh->peerName(), QStringLiteral("127.0.0.1"), b.mesh->port());
        b.mesh->connectToPeer(a.mesh->peerName(), QStringLiteral("127.0.0.1"), a.mesh->port());
    };
    const auto answers = [](const Station& s) {
        QList<QVariantMap> out;
        for (const QVariantMap& n : s.notes) {
            if (n.contains(QStringLiteral("answerTo")))
                out.append(n);
        }
        return out;
    };
    const auto phone = station(QStringLiteral("Phone"));
    const auto relay = station(QStringLiteral("Relay"));
    const auto host = station(QStringLiteral("Host"));
    const auto third = station(QStringLiteral("Third"));
    ASSERT_TRUE(waitUntil([&] {
        return phone->mesh->port() && relay->mesh->port() && host->mesh->port() && third->mesh->port();
    }));
    link(*phone, *relay);
    link(*relay, *host);
    ASSERT_TRUE(waitUntil([&] { return phone->mesh->peerCount() == 1 && relay->mesh->peerCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return host->mesh->peerCount() == 1; }));

    phone->mesh->sendNote({{"id", "N1"}, {"clientId", "N1"}, {"text", "Q12 late"}, {"clientEpoch", 1700000000.0}});
    ASSERT_TRUE(waitUntil([&] { return host->notes.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return relay->notes.size() == 1; }));

    // A third proved station, linked to both after the note went by, says
    // it was kept: neither the phone nor the relay believes it.
    link(*third, *phone);
    link(*third, *relay);
    ASSERT_TRUE(waitUntil([&] { return third->mesh->peerCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return phone->mesh->peerCount() == 2 && relay->mesh->peerCount() == 3; }));
    third->mesh->sendNote({{"id", "answer-N1-200"}, {"answerTo", "N1"}, {"status", 200}});
    // Nor is the phone's own word for its note passed back to it, nor an
    // answer for a note nobody sent.
    phone->mesh->sendNote({{"id", "answer-N1-200-p"}, {"answerTo", "N1"}, {"status", 200}});
    third->mesh->sendNote({{"id", "answer-N9-200"}, {"answerTo", "N9"}, {"status", 200}});

    // The host's answer goes back the way the note came, and only there.
    host->mesh->sendNote({{"id", "answer-N1-202"}, {"answerTo", "N1"}, {"status", 202}});
    ASSERT_TRUE(waitUntil([&] { return !answers(*phone).isEmpty(); }));
    host->mesh->sendNote({{"id", "answer-N1-200-h"}, {"answerTo", "N1"}, {"status", 200}});
    ASSERT_TRUE(waitUntil([&] { return answers(*phone).size() >= 2; }));
    // A marker sent after everything: once it is in, nothing earlier is on its way.
    third->mesh->sendNote({{"id", "M"}, {"text", "marker"}});
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(phone->notes.cbegin(), phone->notes.cend(),
                           [](const QVariantMap& n) { return n.value("id") == "M"; });
    }));

    const QList<QVariantMap> heard = answers(*phone);
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[0].value("status").toInt(), 202);
    EXPECT_EQ(heard[1].value("status").toInt(), 200);
    EXPECT_EQ(heard[1].value("id").toString(), "answer-N1-200-h");
    // Nobody but the phone hears the answer: the third station and the relay
    // have it not as a note of theirs.
    EXPECT_TRUE(answers(*third).isEmpty());
    EXPECT_TRUE(answers(*relay).isEmpty());
}

// A proved station floods the mesh with notes of its own, or links again
// and again, while a crew station's note is on its way: the way of the
// victim's note and the place of the peer it went to are still remembered,
// where the note is the station's own and where the station relays it, and
// the host's answer reaches the note's author.
TEST(MeshNoteRelay, AFloodingOrRelinkingPeerForgetsOnlyItsOwn)
{
    using PeerId = MeshRouter::PeerId;
    constexpr PeerId phone = 1, host = 2, flooder = 3;
    constexpr int kFlood = 5000;
    constexpr int kRelinks = 1100;
    const auto noteFrame = [](const QString& id) {
        return *MeshFrame::encode(MeshFrame::noteFrame(
            QJsonObject{{"id", id}, {"clientId", id}, {"text", "Q12 late"}, {"clientEpoch", 1700000000.0}}));
    };
    struct Case {
        const char* what;
        bool relayed;  // the victim's note passes through this station
        bool relinks;  // the hostile peer links again and again, else floods notes
    };
    const Case cases[] = {
        {"a flood of notes, the station's own note", false, false},
        {"a flood of notes, a note the station relays", true, false},
        {"a peer relinking, the station's own note", false, true},
        {"a peer relinking, a note the station relays", true, true},
    };
    for (const Case& c : cases) {
        MeshRouter router;
        QList<PeerId> answeredTo;
        QList<QVariantMap> heard;
        router.transmit = [&](const QByteArray& frame, std::optional<PeerId> only, std::optional<PeerId>) {
            const auto decoded = MeshFrame::decode(frame);
            if (only && decoded && decoded->object.contains(QStringLiteral("answerTo")))
                answeredTo.append(*only);
        };
        router.onNote = [&](const QVariantMap& note, PeerId) {
            if (note.contains(QStringLiteral("answerTo")))
                heard.append(note);
        };
        for (const PeerId peer : {phone, host, flooder})
            router.peerConnected(peer);
        if (c.relayed)
            router.receive(noteFrame(QStringLiteral("N1")), phone);
        else
            router.sendNote({{"id", "N1"}, {"clientId", "N1"}, {"text", "Q12 late"}});
        if (c.relinks) {
            // Each link a new peer to the station, each gone before the next.
            for (PeerId link = 100; link < 100 + kRelinks; ++link) {
                router.peerConnected(link);
                router.receive(noteFrame(QStringLiteral("L%1").arg(link)), link);
                router.peerGone(link);
            }
        } else {
            for (int i = 0; i < kFlood; ++i)
                router.receive(noteFrame(QStringLiteral("F%1").arg(i)), flooder);
            // The flooder's own notes are what is forgotten, its oldest first.
            EXPECT_FALSE(router.remembersRoute(QStringLiteral("F0"))) << c.what;
            EXPECT_TRUE(router.remembersRoute(QStringLiteral("F%1").arg(kFlood - 1))) << c.what;
        }
        EXPECT_TRUE(router.remembersRoute(QStringLiteral("N1"))) << c.what;

        router.receive(*MeshFrame::encode(MeshFrame::noteFrame(
                           QJsonObject{{"id", "answer-N1-200"}, {"answerTo", "N1"}, {"status", 200}})),
                       host);
        if (c.relayed) {
            EXPECT_EQ(answeredTo, QList<PeerId>{phone}) << c.what;
        } else {
            EXPECT_EQ(heard.size(), 1) << c.what;
            EXPECT_EQ(heard.value(0).value("status").toInt(), 200) << c.what;
        }
    }
}

// A station the note was passed to says the host kept it. No station knows
// which peer is the recording computer (the mesh's certificates are the
// stations' own, proved only by the PIN every station knows), so its word
// cannot be told from the host's: the answer only shows how the note
// stands. The note stays in its author's queue, as a relaunch reads it
// back, until the host answers the author's own send.
TEST(MeshNoteRelay, ALinkedStationSayingKeptLeavesTheNoteQueuedUntilTheHostKeepsIt)
{
    const QString path = QDir(corvallet::test::makeTempDir(QStringLiteral("relaylie"))).filePath(QStringLiteral("pending-notes.json"));
    auto queue = std::make_unique<NoteQueue>(path);
    ASSERT_TRUE(waitUntil([&] { return queue->isLoaded(); }));
    const NoteSubmission own = NoteSubmission::make(QStringLiteral("Q31 missed"), QStringLiteral("lighting"));
    queue->enqueue(own);

    TlsPeerChatMesh author(loopbackOptions());
    TlsPeerChatMesh liar(loopbackOptions());
    QList<QVariantMap> liarNotes;
    liar.onNote = [&](const QVariantMap& note, const QString&) { liarNotes.append(note); };
    // The author's queue hears an answer as the application's relay hands it on.
    author.onNote = [&](const QVariantMap& note, const QString&) {
        if (note.value("answerTo").typeId() == QMetaType::QString && note.contains("status"))
            queue->relayAnswered(note.value("answerTo").toString(), note.value("status").toInt() == 200);
    };
    author.start(QStringLiteral("Author"));
    liar.start(QStringLiteral("Liar"));
    ASSERT_TRUE(waitUntil([&] { return author.port() != 0 && liar.port() != 0; }));
    author.connectToPeer(liar.peerName(), QStringLiteral("127.0.0.1"), liar.port());
    liar.connectToPeer(author.peerName(), QStringLiteral("127.0.0.1"), author.port());
    ASSERT_TRUE(waitUntil([&] { return author.peerCount() == 1 && liar.peerCount() == 1; }));

    author.sendNote({{"id", own.clientId}, {"clientId", own.clientId}, {"text", own.text}, {"clientEpoch", 1700000000.0}});
    ASSERT_TRUE(waitUntil([&] { return !liarNotes.isEmpty(); }));
    liar.sendNote({{"id", QStringLiteral("answer-%1-200").arg(own.clientId)}, {"answerTo", own.clientId}, {"status", 200}});
    ASSERT_TRUE(waitUntil([&] { return queue->isKeptByRelay(own.clientId); }));
    EXPECT_EQ(queue->count(), 1);

    // A relaunch finds it waiting still.
    queue->waitForDisk();
    queue.reset();
    queue = std::make_unique<NoteQueue>(path);
    ASSERT_TRUE(waitUntil([&] { return queue->isLoaded(); }));
    ASSERT_EQ(queue->count(), 1);
    EXPECT_EQ(queue->pending().first().clientId, own.clientId);

    // The host keeps the author's own send: only then is it gone.
    corvallet::test::TestHttpServer host;
    host.enqueue(200, {}, QByteArrayLiteral("{\"ok\":true}"));
    const auto api = std::make_shared<LANNotesClient>(*LANNotesClient::from(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), host.port())));
    EXPECT_EQ(corvallet::test::awaitTask(queue->flush(api)), 1);
    EXPECT_EQ(host.requestCount(), 1);
    EXPECT_EQ(queue->count(), 0);
}

}  // namespace MeshNoteRelayTest_cpp
