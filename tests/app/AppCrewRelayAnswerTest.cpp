// A crew note relayed over the mesh to a station that hosts no show but has
// joined one: the station's queue takes it to the host, and the station that
// relayed it is answered over the mesh as the host answers this station.
#include "WiredApp.h"
#include "app/wiring/AppWiringCrew.h"
#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SidecarData.h"
#include "notesserver/NotesServer.h"
#include "shared-client/KitAwait.h"
#include "shared-client/PeerChatMesh.h"
#include "shared-client/ServerEndpoint.h"
#include "shared-client/notes/NoteQueue.h"
#include "shared-client/notes/NoteSubmission.h"
#include "shared-client/session/SessionStore.h"
#include "support/TestSupport.h"
#include "support/UnreadPipe.h"

#include <QDir>

#include <gtest/gtest.h>

namespace AppCrewRelayAnswerTest_cpp {

using namespace corvallet;

namespace {

// A host of its own on 127.0.0.1: a notes server recording a take whose
// journal is a pipe nobody reads yet (its writes wait, as on a folder that
// hangs) until release().
struct HungJournalHost {
    HungJournalHost()
        : dir(test::makeTempDir(QStringLiteral("relay-host"))),
          defaults(dir.filePath(QStringLiteral("defaults.json"))),
          state(defaults, mainThreadScheduler()),
          cues(mainThreadScheduler()),
          journal(CueJournal::pathFor(dir.filePath(QStringLiteral("A_recovery.json"))))
    {
        NotesServer::Options options;
        options.defaults = &defaults;
        options.advertise = false;
        server = std::make_unique<NotesServer>(options);
        server->configure(&state, &cues);
        server->setPort(0);
        server->setEnabled(true);
        cues.beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
        cues.startRecoveryAutosave(dir.filePath(QStringLiteral("A_recovery.json")), 3600);
    }
    ~HungJournalHost()
    {
        test::waitUntil(
            [&] {
                journal.release();
                return !cues.cueJournalHealth().waiting;
            },
            std::chrono::seconds(10));
        cues.stopRecoveryAutosave();
        server.reset();
    }
    // What the journal was given so far (nothing read before release()).
    QByteArray journalHolds()
    {
        if (journal.released())
            journal.release();
        return journal.reached();
    }
    QDir dir;
    UserDefaults defaults;
    AppState state;
    CueManager cues;
    test::UnreadPipe journal;
    std::unique_ptr<NotesServer> server;
};

// The station (`app`) joined to `host`'s show over the LAN: true once it is
// connected.
bool joinedTo(test::WiredApp& app, HungJournalHost& host)
{
    CorvalletKit::SessionStore& session = app.managers->crewSession();
    EXPECT_TRUE(test::waitUntil([&] { return session.queue().isLoaded(); }));
    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), host.server->boundPort()));
    return test::waitUntil([&] { return session.status() == CorvalletKit::ConnectionStatus::connected; },
                           std::chrono::seconds(60));
}

// A station joined to a host of its own, whose journal hangs until
// host.journal.release() or (`hung` false) takes writes from the start.
struct StationOfHost {
    explicit StationOfHost(bool hung)
    {
        EXPECT_TRUE(host.journal.made());
        if (!hung)
            host.journal.release();
        joined = test::waitUntil([&] { return host.server->isListening(); }) && joinedTo(app, host);
    }
    CorvalletKit::SessionStore& session() { return app.managers->crewSession(); }
    HungJournalHost host;
    test::WiredApp app;
    bool joined = false;
};

// What the station hands to the mesh while this lives (the mesh's send is
// this, put back after); `heard` sees each as it is sent.
struct MeshSends {
    explicit MeshSends(std::function<void(const QVariantMap&)> heard = {})
        : before(CorvalletKit::PeerNoteRelay::send())
    {
        CorvalletKit::PeerNoteRelay::send() = [this, heard = std::move(heard)](const QVariantMap& one) {
            sent.append(one);
            if (heard)
                heard(one);
        };
    }
    ~MeshSends() { CorvalletKit::PeerNoteRelay::send() = before; }
    MeshSends(const MeshSends&) = delete;
    MeshSends& operator=(const MeshSends&) = delete;
    // The answers the station gave over the mesh, by the note they answer.
    QHash<QString, QList<int>> told() const
    {
        QHash<QString, QList<int>> answers;
        for (const QVariantMap& one : sent)
            if (one.contains(QStringLiteral("answerTo")))
                answers[one.value(QStringLiteral("answerTo")).toString()].append(one.value(QStringLiteral("status")).toInt());
        return answers;
    }
    // The notes the station handed over to pass on, by id.
    int handedOver(const QString& clientId) const
    {
        return int(std::count_if(sent.cbegin(), sent.cend(), [&](const QVariantMap& one) {
            return !one.contains(QStringLiteral("answerTo")) && one.value(QStringLiteral("clientId")).toString() == clientId;
        }));
    }
    std::function<void(const QVariantMap&)> before;
    QList<QVariantMap> sent;
};

// A note a peer at `peer` relays to the station over the mesh.
void relayFrom(const CorvalletKit::NoteSubmission& note, const QString& peer)
{
    QVariantMap relayed = note.toJson().toVariantMap();
    relayed.insert(QStringLiteral("id"), note.clientId.isEmpty() ? QStringLiteral("no id") : note.clientId);
    ASSERT_TRUE(CorvalletKit::PeerNoteRelay::onNote());
    CorvalletKit::PeerNoteRelay::onNote()(relayed, peer);
}

}  // namespace

// The host's take journal hangs: the station's send is held there, and the
// peer that relayed the note is told held; once the journal holds it the
// station's send again is kept, and only then is the peer told kept. The
// note is read back from the journal and is in the host's take once.
TEST(AppCrewRelayAnswer, ANoteRelayedThroughAJoinedStationIsAnsweredHeldThenKeptAsItsHostAnswers)
{
    StationOfHost station(true);
    ASSERT_TRUE(station.joined);
    ASSERT_FALSE(station.app.managers->notesServer().isListening());
    HungJournalHost& host = station.host;
    CorvalletKit::SessionStore& session = station.session();

    // What this station says over the mesh, and what the journal held then.
    struct Said {
        int status = 0;
        QString answerTo;
        bool inJournal = false;
    };
    QList<Said> said;
    const MeshSends sends([&](const QVariantMap& sent) {
        said.append({sent.value(QStringLiteral("status")).toInt(), sent.value(QStringLiteral("answerTo")).toString(),
                     host.journalHolds().contains("Fly 7 early")});
    });
    const CorvalletKit::NoteSubmission note =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Fly 7 early"), QStringLiteral("sound"));
    relayFrom(note, QStringLiteral("10.0.0.31"));

    ASSERT_TRUE(test::waitUntil([&] { return !said.isEmpty(); }, std::chrono::seconds(60)))
        << "the station that relayed the note is not told it is held";
    EXPECT_EQ(said.first().status, 202);
    EXPECT_EQ(said.first().answerTo, note.clientId);
    EXPECT_TRUE(session.queue().isHeld(note.clientId));
    EXPECT_FALSE(said.first().inJournal);

    host.journal.release();
    ASSERT_TRUE(test::waitUntil([&] { return said.size() >= 2; }, std::chrono::seconds(60)))
        << "the station that relayed the note is not told it is kept";
    EXPECT_EQ(said.size(), 2);
    EXPECT_EQ(said.last().status, 200);
    EXPECT_EQ(said.last().answerTo, note.clientId);
    EXPECT_TRUE(said.last().inJournal) << "told kept before the host's journal held it";
    EXPECT_EQ(session.queue().count(), 0);
    ASSERT_EQ(host.cues.liveNotes().size(), 1);
    EXPECT_EQ(host.cues.liveNotes().first().text, QStringLiteral("Fly 7 early"));
    session.disconnect(true);
}

// One peer floods the station with relayed notes, in the turn another
// peer's one note waits in its queue: the flooding peer's notes beyond its
// share stay with its own station (the queue holds at most its share of
// them), and the other peer is still told kept, once, when the host keeps
// its note.
TEST(AppCrewRelayAnswer, APeerFloodingRelayedNotesLeavesAnotherPeersWaitingNoteAnswered)
{
    StationOfHost station(false);
    ASSERT_TRUE(station.joined);
    CorvalletKit::SessionStore& session = station.session();

    const MeshSends sends;
    const CorvalletKit::NoteSubmission victim =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Fly 7 early"), QStringLiteral("sound"));
    relayFrom(victim, QStringLiteral("10.0.0.31"));
    // More notes than the station remembers ways back for, from one peer.
    constexpr int kFlood = 4097;
    for (int i = 0; i < kFlood; ++i)
        relayFrom(CorvalletKit::NoteSubmission::make(QStringLiteral("flood %1").arg(i), QStringLiteral("sound")),
                  QStringLiteral("10.0.0.77"));
    EXPECT_LE(session.queue().count(), 1 + kMostRelayedNotesWaitingPerPeer);
    ASSERT_FALSE(session.queue().pending().isEmpty());
    EXPECT_EQ(session.queue().pending().first().clientId, victim.clientId);

    ASSERT_TRUE(test::waitUntil([&] { return sends.told().value(victim.clientId).contains(200); },
                                std::chrono::seconds(60)))
        << "the flood made the station forget the other peer's note";
    EXPECT_EQ(sends.told().value(victim.clientId).count(200), 1);
    EXPECT_EQ(sends.told().value(victim.clientId).last(), 200);
    EXPECT_EQ(std::count_if(station.host.cues.liveNotes().cbegin(), station.host.cues.liveNotes().cend(),
                            [](const auto& note) { return note.text == QStringLiteral("Fly 7 early"); }),
              1);
    session.disconnect(true);
}

// A note relayed with the id of one the station's queue holds already (its
// own note echoed back over the mesh once the mesh forgot its way, or one a
// peer wrote with that id): not taken again. The station's own note waits
// once, as it was written, and is never counted as a peer's, so no flood
// makes the station give it back.
TEST(AppCrewRelayAnswer, ANoteRelayedWithTheIdOfAWaitingOneIsNotTakenAgain)
{
    StationOfHost station(true);
    ASSERT_TRUE(station.joined);
    CorvalletKit::SessionStore& session = station.session();

    const MeshSends sends;
    const CorvalletKit::NoteSubmission own =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Own: LX 40 late"), QStringLiteral("lighting"));
    session.queue().enqueue(own);
    CorvalletKit::NoteSubmission echoed = own;
    echoed.text = QStringLiteral("Written by another with the same id");
    relayFrom(echoed, QStringLiteral("10.0.0.77"));
    const CorvalletKit::NoteSubmission other =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Fly 7 early"), QStringLiteral("sound"));
    relayFrom(other, QStringLiteral("10.0.0.31"));
    relayFrom(other, QStringLiteral("10.0.0.77"));

    QStringList waiting;
    for (const CorvalletKit::NoteSubmission& note : session.queue().pending())
        waiting << note.text;
    EXPECT_EQ(waiting.join(QStringLiteral(" | ")).toStdString(), "Own: LX 40 late | Fly 7 early");
    EXPECT_FALSE(session.queue().relayedFor().contains(own.clientId))
        << "the station's own note is counted as a peer's, so a flood can give it back";
    EXPECT_EQ(session.queue().relayedFor().value(other.clientId), QStringLiteral("10.0.0.31"));
    session.disconnect(true);
}

// Four peers flood the station with relayed notes, and again after the
// station is relaunched, while its own note and another peer's one note
// wait: the queue holds at most its own notes and the relayed notes' bound
// (those the run before left counted too), the peer that holds fewer takes
// the place of a flooding peer's newest note (that peer told it is not
// taken), a note with no id counts in its peer's share, and the station's
// own note and the other peer's stay queued, neither told refused.
TEST(AppCrewRelayAnswer, PeersFloodingRelayedNotesAreBoundedTogetherAcrossARelaunchAndGiveBackTheirOwn)
{
    HungJournalHost host;
    ASSERT_TRUE(host.journal.made());
    ASSERT_TRUE(test::waitUntil([&] { return host.server->isListening(); }));

    const MeshSends sends;
    const QStringList flooders{QStringLiteral("10.0.0.71"), QStringLiteral("10.0.0.72"), QStringLiteral("10.0.0.73"),
                               QStringLiteral("10.0.0.74")};
    const auto flood = [&](int round) {
        for (int i = 0; i < kMostRelayedNotesWaitingPerPeer + 50; ++i)
            for (const QString& peer : flooders)
                relayFrom(CorvalletKit::NoteSubmission::make(
                              QStringLiteral("flood %1 %2 %3").arg(round).arg(peer).arg(i), QStringLiteral("sound")),
                          peer);
    };
    {
        test::WiredApp first;
        ASSERT_TRUE(joinedTo(first, host));
        flood(0);
        first.managers->crewSession().queue().waitForDisk();
        first.managers->crewSession().disconnect(true);
    }

    test::WiredApp app;
    ASSERT_TRUE(joinedTo(app, host));
    CorvalletKit::SessionStore& session = app.managers->crewSession();
    const CorvalletKit::NoteSubmission own =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Own: LX 40 late"), QStringLiteral("lighting"));
    session.queue().enqueue(own);
    const CorvalletKit::NoteSubmission victim =
        CorvalletKit::NoteSubmission::make(QStringLiteral("Fly 7 early"), QStringLiteral("sound"));
    relayFrom(victim, QStringLiteral("10.0.0.31"));
    flood(1);
    // Notes with no id from a flooding peer, its share full.
    for (int i = 0; i < 20; ++i) {
        CorvalletKit::NoteSubmission noId =
            CorvalletKit::NoteSubmission::make(QStringLiteral("no id %1").arg(i), QStringLiteral("sound"));
        noId.clientId.clear();
        relayFrom(noId, flooders.first());
    }

    const QList<CorvalletKit::NoteSubmission>& pending = session.queue().pending();
    const qsizetype ownNotes = std::count_if(pending.cbegin(), pending.cend(), [&](const auto& note) {
        return !session.queue().relayedFor().contains(note.clientId);
    });
    EXPECT_EQ(ownNotes, 1);
    EXPECT_LE(pending.size(), ownNotes + 4096) << "the relayed notes together have no bound";
    const auto waits = [&](const QString& clientId) {
        return std::any_of(pending.cbegin(), pending.cend(),
                           [&](const CorvalletKit::NoteSubmission& note) { return note.clientId == clientId; });
    };
    EXPECT_TRUE(waits(own.clientId)) << "the station's own note was dropped for a peer's";
    EXPECT_TRUE(waits(victim.clientId)) << "the other peer's note was not taken";
    const QHash<QString, QList<int>> told = sends.told();
    EXPECT_FALSE(told.value(victim.clientId).contains(429));
    EXPECT_EQ(std::count_if(pending.cbegin(), pending.cend(),
                            [](const auto& note) { return note.text.startsWith(QStringLiteral("no id")); }),
              0)
        << "a note with no id is outside its peer's share";
    const qsizetype refused =
        std::count_if(told.cbegin(), told.cend(), [](const QList<int>& said) { return said.contains(429); });
    EXPECT_GE(refused, 4 * (kMostRelayedNotesWaitingPerPeer + 50)) << "the flooding peers are not told what was not taken";
    for (const QString& peer : flooders) {
        const qsizetype held = std::count_if(pending.cbegin(), pending.cend(), [&](const auto& note) {
            return note.text.contains(QStringLiteral(" %1 ").arg(peer));
        });
        EXPECT_LE(held, kMostRelayedNotesWaitingPerPeer) << peer.toStdString();
    }
    session.disconnect(true);
}

// The station cannot reach its host (the host is gone) and hands
// its own note to the mesh; the station there has no room for it and says
// so. The note still waits here, and is handed to the mesh again (not only
// sent with this station's next send); once a station takes it, it is
// shown held and then kept as the host answers there.
TEST(AppCrewRelayAnswer, AStationsOwnNoteRefusedByTheStationItWasHandedToIsHandedOverAgainUntilOneTakesIt)
{
    StationOfHost station(false);
    ASSERT_TRUE(station.joined);
    CorvalletKit::SessionStore& session = station.session();
    // The host gone: its connections closed, its port no longer answering.
    station.host.server.reset();

    const MeshSends sends;
    test::awaitTask(session.submitNote(QStringLiteral("Fly 7 early"), QStringLiteral("sound"), {}, std::nullopt,
                                       std::nullopt));
    ASSERT_EQ(session.queue().pending().size(), 1);
    const QString id = session.queue().pending().first().clientId;
    ASSERT_EQ(sends.handedOver(id), 1) << "the note the host did not take is not handed to the mesh";
    const auto answer = [&](int status) {
        ASSERT_TRUE(CorvalletKit::PeerNoteRelay::onNote());
        CorvalletKit::PeerNoteRelay::onNote()(
            {{QStringLiteral("answerTo"), id}, {QStringLiteral("status"), status}}, QStringLiteral("10.0.0.31"));
    };
    // Refused twice: handed over again each time, later each time.
    for (int refusals = 1; refusals <= 2; ++refusals) {
        answer(429);
        ASSERT_TRUE(test::waitUntil([&] { return sends.handedOver(id) == refusals + 1; }, std::chrono::seconds(60)))
            << "a note a station refused to pass on is not handed over again (refusal " << refusals << ")";
        EXPECT_EQ(session.queue().pending().size(), 1);
    }
    // Taken there: held, then kept.
    answer(202);
    EXPECT_TRUE(session.queue().pending().size() == 1 && !session.queue().isKeptByRelay(id));
    answer(200);
    EXPECT_TRUE(session.queue().isKeptByRelay(id));
    session.disconnect(true);
}

}  // namespace AppCrewRelayAnswerTest_cpp
