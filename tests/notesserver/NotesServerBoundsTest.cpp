// The notes server's own bounds over real sockets on 127.0.0.1: stills only
// for notes that exist and within the take's room, note times a take and a
// clock can give, the crew chat's length, notes relayed by mesh peers, and
// the state document built once per change.
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/AnnotationShape.h"
#include "model/NoteEvent.h"
#include "support/CrewNotes.h"
#include "support/FatDrive.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

namespace NotesServerBoundsTest_cpp {

using namespace corvallet;

namespace {

struct BoundsAnswer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

const QByteArray kBoundsJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'j') + QByteArray("\xFF\xD9", 2);

class NotesServerBoundsTest : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("notesbounds"));
    }

    void start(const NotesServer::Limits& limits = NotesServer::Limits())
    {
        startServer([&limits](NotesServer::Options& options) { options.limits = limits; },
                    [this](NotesServer& server) {
                        server.setActiveSnapshotFolder([this]() -> std::optional<QString> { return stillFolder(); });
                    });
    }

    QString stillFolder() const
    {
        return QDir(m_stillRoot.isEmpty() ? m_dir.path() : m_stillRoot).filePath(QStringLiteral("Run 1_note_snapshots"));
    }

    BoundsAnswer curl(const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"),
                                                          QStringLiteral("--max-time"), QStringLiteral("20")}
                                                  + args);
        EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        const QByteArray out = process.readAllStandardOutput();
        BoundsAnswer answer;
        const qsizetype end = out.indexOf("\r\n\r\n");
        const QByteArray head = end < 0 ? out : out.left(end);
        answer.body = end < 0 ? QByteArray() : out.mid(end + 4);
        const QList<QByteArray> words = head.split(' ');
        answer.status = words.size() > 1 ? words[1].toInt() : 0;
        return answer;
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    BoundsAnswer get(const QString& path) { return curl({url(path)}); }
    BoundsAnswer post(const QString& path, const QByteArray& body)
    {
        return curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"),
                     QString::fromUtf8(body), url(path)});
    }
    BoundsAnswer uploadStill(const QUuid& noteId)
    {
        return post(QStringLiteral("/api/note-snapshot/") + NoteEventStillName(noteId),
                    "{\"imageBase64\":\"" + kBoundsJpeg.toBase64() + "\"}");
    }
    static QString NoteEventStillName(const QUuid& id)
    {
        return QStringLiteral("note_") + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    }

    NoteEvent addBoundsNote(const QString& text)
    {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = text;
        note.wallClock = QDateTime::currentDateTimeUtc();
        QList<NoteEvent> notes = m_cues->notes();
        notes.append(note);
        m_cues->setNotes(notes);
        return note;
    }

    int stillsOnDisk() const { return int(QDir(stillFolder()).entryList({QStringLiteral("note_*.jpg")}, QDir::Files).size()); }

    QString m_stillRoot;  // where the take is; empty: the test's folder
};

TEST_F(NotesServerBoundsTest, AStillLargerThanAnUploadMayBeIsNotServed)
{
    NotesServer::Limits limits;
    limits.uploadBodyLimit = 4096;
    start(limits);
    ASSERT_TRUE(QDir().mkpath(stillFolder()));
    const QUuid small = QUuid::createUuid(), large = QUuid::createUuid();
    const auto place = [this](const QUuid& id, const QByteArray& bytes) {
        QFile file(QDir(stillFolder()).filePath(NoteEventStillName(id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    place(small, kBoundsJpeg);
    place(large, kBoundsJpeg + QByteArray(8192, 'x'));
    EXPECT_EQ(get(QStringLiteral("/api/note-snapshot/") + NoteEventStillName(small)).body, kBoundsJpeg);
    EXPECT_EQ(get(QStringLiteral("/api/note-snapshot/") + NoteEventStillName(large)).status, 404);
}

TEST_F(NotesServerBoundsTest, AStillIsTakenOnlyForANoteThatExistsAndOncePerNote)
{
    start();
    // An id no note has: nothing reaches the take's folder.
    const BoundsAnswer stray = uploadStill(QUuid::createUuid());
    EXPECT_EQ(stray.status, 404);
    EXPECT_EQ(stray.json().value(QStringLiteral("reason")).toString(), QStringLiteral("note not found"));
    EXPECT_EQ(stillsOnDisk(), 0);
    const NoteEvent note = addBoundsNote(QStringLiteral("Spot 2 late"));
    EXPECT_EQ(uploadStill(note.id).status, 200);
    EXPECT_EQ(uploadStill(note.id).status, 409);
    EXPECT_EQ(stillsOnDisk(), 1);
}

// A take on a FAT drive (no hard links, no rename that refuses a name): a
// crew still is placed and served; a second upload for the note, and one for
// a note whose still this computer already saved, are refused with the
// still there kept as it was; no temporary is left behind.
TEST_F(NotesServerBoundsTest, ACrewStillIsPlacedOnADriveWithoutHardLinks)
{
    const char* marker = "CORVALLET_NOTES_STILL_FAT";
    if (qEnvironmentVariableIsEmpty(marker)) {
        const test::NamespaceRun run = test::rerunCurrentTestOnFatDrive(marker, QStringLiteral("notes-still-fat"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    m_stillRoot = qEnvironmentVariable(marker);
    NotesServer::Limits limits;
    limits.minFreeAfterStill = 0;  // the drive is small
    start(limits);
    const NoteEvent crew = addBoundsNote(QStringLiteral("Spot 2 late"));
    const NoteEvent local = addBoundsNote(QStringLiteral("LX 40 early"));
    const BoundsAnswer placed = uploadStill(crew.id);
    EXPECT_EQ(placed.status, 200) << placed.body.constData();
    const QByteArray other = QByteArray("\xFF\xD8\xFF\xE1", 4) + QByteArray(300, 'k') + QByteArray("\xFF\xD9", 2);
    const auto uploadOther = [&](const QUuid& id) {
        return post(QStringLiteral("/api/note-snapshot/") + NoteEventStillName(id),
                    "{\"imageBase64\":\"" + other.toBase64() + "\"}");
    };
    EXPECT_EQ(uploadOther(crew.id).status, 409);
    const QByteArray saved = QByteArray("\xFF\xD8\xFF\xE2", 4) + QByteArray(100, 's');
    {
        QFile file(QDir(stillFolder()).filePath(NoteEventStillName(local.id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(saved), saved.size());
    }
    EXPECT_EQ(uploadOther(local.id).status, 409);

    const BoundsAnswer served = get(QStringLiteral("/api/note-snapshot/") + NoteEventStillName(crew.id));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, kBoundsJpeg);
    QFile kept(QDir(stillFolder()).filePath(NoteEventStillName(local.id)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), saved);
    QStringList names{NoteEventStillName(crew.id), NoteEventStillName(local.id)};
    names.sort(Qt::CaseInsensitive);
    QStringList onDisk = QDir(stillFolder()).entryList(QDir::Files | QDir::Hidden);
    onDisk.sort(Qt::CaseInsensitive);
    EXPECT_EQ(onDisk, names);
}

struct StillRoomCase {
    const char* name;
    int maxStills;
    qint64 maxStillBytes;
    qint64 minFreeAfterStill;
    const char* reason;
};

void PrintTo(const StillRoomCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotesServerStillRoomTest : public NotesServerBoundsTest, public ::testing::WithParamInterface<StillRoomCase> {};

// The first still fits; the second would pass the bound and is refused with
// its reason, leaving the folder as it was.
TEST_P(NotesServerStillRoomTest, StillsStopAtTheirBoundWithAClearStatus)
{
    const StillRoomCase& c = GetParam();
    NotesServer::Limits limits;
    limits.maxStills = c.maxStills;
    limits.maxStillBytes = c.maxStillBytes;
    limits.minFreeAfterStill = c.minFreeAfterStill;
    start(limits);
    const NoteEvent first = addBoundsNote(QStringLiteral("one"));
    const NoteEvent second = addBoundsNote(QStringLiteral("two"));
    const bool diskCase = c.minFreeAfterStill > 0;
    if (!diskCase) {
        EXPECT_EQ(uploadStill(first.id).status, 200);
    }
    const BoundsAnswer refused = uploadStill(second.id);
    EXPECT_EQ(refused.status, 507) << refused.body.constData();
    EXPECT_EQ(refused.json().value(QStringLiteral("reason")).toString(), QString::fromLatin1(c.reason));
    EXPECT_EQ(stillsOnDisk(), diskCase ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, NotesServerStillRoomTest,
    ::testing::Values(StillRoomCase{"count", 1, qint64(1) << 20, 0, "too many stills for this take"},
                      StillRoomCase{"bytes", 100, 300, 0, "too many stills for this take"},
                      // No disk has this much free: the recording keeps its room.
                      StillRoomCase{"disk", 100, qint64(1) << 20, std::numeric_limits<qint64>::max() / 2,
                                    "recording disk nearly full"}),
    [](const ::testing::TestParamInfo<StillRoomCase>& info) { return std::string(info.param.name); });

struct NoteNumberCase {
    const char* name;
    const char* members;  // added to {"text":"Cue 4 late", ...}; %1: the wall clock now, plus
    double epochOffset;   // this many seconds
    int status;
};

void PrintTo(const NoteNumberCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotesServerNoteNumberTest : public NotesServerBoundsTest, public ::testing::WithParamInterface<NoteNumberCase> {};

// Recording, 100 s into the take.
TEST_P(NotesServerNoteNumberTest, NoteTimesOutsideTheTakeOrAnyClockAreRefused)
{
    const NoteNumberCase& c = GetParam();
    start();
    m_state->setRecording(true);
    m_state->recordingTimestamp = 100;
    const double nowEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QString members = QString::fromLatin1(c.members);
    if (members.contains(QLatin1String("%1")))
        members = members.arg(nowEpoch + c.epochOffset, 0, 'f', 3);
    const BoundsAnswer answer = post(QStringLiteral("/api/note"), "{\"text\":\"Cue 4 late\"" + members.toUtf8() + "}");
    EXPECT_EQ(answer.status, c.status) << answer.body.constData();
    if (c.status == 400) {
        EXPECT_TRUE(answer.body.contains("out of range")) << answer.body.constData();
    }
    EXPECT_EQ(m_cues->notes().size(), c.status == 200 ? 1 : 0);
    for (const NoteEvent& note : m_cues->notes()) {
        EXPECT_LE(std::abs(double(note.wallClock.toMSecsSinceEpoch()) / 1000.0 - nowEpoch), 1.0);
        EXPECT_LE(note.videoTimestamp, 100.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NotesServerNoteNumberTest,
    ::testing::Values(NoteNumberCase{"epoch_huge", ",\"clientEpoch\":1e300", 0, 400},
                      NoteNumberCase{"epoch_negative_huge", ",\"clientEpoch\":-1e300", 0, 400},
                      NoteNumberCase{"epoch_1970", ",\"clientEpoch\":5", 0, 400},
                      NoteNumberCase{"epoch_next_year", ",\"clientEpoch\":%1", 365 * 86400.0, 400},
                      NoteNumberCase{"epoch_last_year", ",\"clientEpoch\":%1", -365 * 86400.0, 400},
                      NoteNumberCase{"position_huge", ",\"clientEpoch\":%1,\"videoTimestamp\":1e300", 0, 400},
                      NoteNumberCase{"position_negative", ",\"clientEpoch\":%1,\"videoTimestamp\":-5", 0, 400},
                      NoteNumberCase{"position_past_the_take", ",\"clientEpoch\":%1,\"videoTimestamp\":5000", 0, 400},
                      NoteNumberCase{"now_in_the_take", ",\"clientEpoch\":%1,\"videoTimestamp\":99.5", 0, 200},
                      NoteNumberCase{"no_numbers", "", 0, 200}),
    [](const ::testing::TestParamInfo<NoteNumberCase>& info) { return std::string(info.param.name); });

TEST_F(NotesServerBoundsTest, ARelayedNoteThatIsNotFiniteIsRefused)
{
    start();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(m_server->takeRelayedNote(QJsonObject{{QStringLiteral("text"), QStringLiteral("x")},
                                                    {QStringLiteral("videoTimestamp"), inf}},
                                        QStringLiteral("10.0.0.5")),
              400);
    EXPECT_EQ(m_server->takeRelayedNote(QJsonObject{{QStringLiteral("text"), QStringLiteral("x")},
                                                    {QStringLiteral("clientEpoch"), std::nan("")}},
                                        QStringLiteral("10.0.0.5")),
              400);
    EXPECT_TRUE(m_cues->notes().isEmpty());
}

// A peer's relayed note passes the PIN like a post does: none or a wrong one
// is refused and counted against that peer, which is locked out after five;
// another peer with the right PIN is taken.
TEST_F(NotesServerBoundsTest, ARelayedNoteNeedsTheShowsPinAndItsGuessesAreCounted)
{
    start();
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    const QJsonObject note{{QStringLiteral("text"), QStringLiteral("Fly 7 early")}};
    auto withPin = [&](const QString& pin) {
        QJsonObject o = note;
        o.insert(QStringLiteral("pin"), pin);
        return o;
    };
    EXPECT_EQ(m_server->takeRelayedNote(note, QStringLiteral("10.0.0.9")), 401);
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i)
        EXPECT_EQ(m_server->takeRelayedNote(withPin(QStringLiteral("%1").arg(1000 + i)), QStringLiteral("10.0.0.9")), 401);
    // Locked: not even the right PIN passes now.
    EXPECT_EQ(m_server->takeRelayedNote(withPin(QStringLiteral("4821")), QStringLiteral("10.0.0.9")), 429);
    // The same host is locked for the page too.
    const BoundsAnswer page = curl({QStringLiteral("-H"), QStringLiteral("X-Pin: 4821"), url(QStringLiteral("/api/state"))});
    EXPECT_EQ(page.status, 200);  // 127.0.0.1 is another host
    EXPECT_TRUE(m_cues->notes().isEmpty());
    QJsonObject huge = withPin(QStringLiteral("4821"));
    huge.insert(QStringLiteral("text"), QString(40000, QLatin1Char('x')));
    EXPECT_EQ(m_server->takeRelayedNote(huge, QStringLiteral("10.0.0.7")), 413);
    EXPECT_EQ(m_server->takeRelayedNote(withPin(QStringLiteral("4821")), QStringLiteral("10.0.0.7")), 200);
    ASSERT_EQ(m_cues->notes().size(), 1);
    EXPECT_EQ(m_cues->notes().first().text, QStringLiteral("Fly 7 early"));
}

TEST_F(NotesServerBoundsTest, TheStateIsBuiltOncePerChangeAndTheNextRequestSeesAChange)
{
    // The age after which unnotified values are rebuilt is widened: on a busy
    // machine two requests can lie more than its second apart, and only the
    // notified changes are under test here. So is the wait for the main
    // thread to build a change, which a busy machine could let run out.
    NotesServer::Limits limits;
    limits.stateMaxAge = std::chrono::hours(1);
    limits.stateMainWait = std::chrono::hours(1);
    start(limits);
    // No still folder: a scan finding stills would be a change of its own.
    m_server->setActiveSnapshotFolder([] { return std::optional<QString>(); });
    m_state->setShowName(QStringLiteral("Hamlet"));
    addBoundsNote(QStringLiteral("Spot 1 late"));
    // The wall clock's tick each second is a change of its own: a pair of
    // requests with a tick between them is asked again.
    int ticks = 0;
    QObject::connect(m_state.get(), &AppState::currentWallClockChanged, [&ticks] { ++ticks; });
    BoundsAnswer first;
    BoundsAnswer second;
    int builds = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int ticksBefore = ticks;
        first = get(QStringLiteral("/api/state"));
        ASSERT_EQ(first.status, 200);
        builds = m_server->stateBuildCount();
        second = get(QStringLiteral("/api/state"));
        if (ticks == ticksBefore)
            break;
    }
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(m_server->stateBuildCount(), builds);

    // Each kind of change is seen by the very next request.
    m_state->setShowName(QStringLiteral("Macbeth"));
    EXPECT_EQ(get(QStringLiteral("/api/state")).json().value(QStringLiteral("showName")).toString(), QStringLiteral("Macbeth"));
    ASSERT_EQ(post(QStringLiteral("/api/note"), "{\"text\":\"Sound 3 loud\"}").status, 200);
    EXPECT_EQ(get(QStringLiteral("/api/state")).json().value(QStringLiteral("notes")).toArray().size(), 2);
    m_server->setAllowRecord(true);
    EXPECT_TRUE(get(QStringLiteral("/api/state")).json().value(QStringLiteral("allowRecord")).toBool());
    ASSERT_EQ(post(QStringLiteral("/api/presence"), "{\"name\":\"Ana\"}").status, 200);
    EXPECT_EQ(get(QStringLiteral("/api/state")).json().value(QStringLiteral("presence")).toArray(),
              QJsonArray{QStringLiteral("Ana")});
    EXPECT_EQ(m_server->stateBuildCount(), builds + 4);
}

// Each case edits one thing the page shows of a note already served, the
// newest of a take longer than the document keeps: the very next answer
// carries the edit.
struct NoteEditCase {
    const char* name;
    std::function<void(NoteEvent&)> edit;
    // The edited note as the page gets it shows the edit.
    std::function<bool(const QJsonObject&)> shown;
};

void PrintTo(const NoteEditCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotesServerNoteEditTest : public NotesServerBoundsTest, public ::testing::WithParamInterface<NoteEditCase> {};

TEST_P(NotesServerNoteEditTest, TheNextAnswerCarriesTheEdit)
{
    // Only the notified change is under test: the age after which the
    // document is rebuilt anyway, and the wait for the main thread, are
    // widened past any run.
    NotesServer::Limits limits;
    limits.stateMaxAge = std::chrono::hours(1);
    limits.stateMainWait = std::chrono::hours(1);
    start(limits);
    m_server->setActiveSnapshotFolder([] { return std::optional<QString>(); });
    NoteEvent note = addBoundsNote(QStringLiteral("Spot 1 late"));
    note.videoTimestamp = 12.5;
    note.lastLXCueLabel = QStringLiteral("LX 4");
    note.timeSinceLastLXCue = 2.0;
    note.authorRole = QStringLiteral("LX");
    note.annotation = QList<AnnotationShape>{AnnotationShape::line({0.1, 0.1}, {0.2, 0.2})};
    const QList<NoteEvent> before = test::followSpotNotes(450);
    m_cues->setNotes(before + QList<NoteEvent>{note});
    const auto served = [&] {
        const QJsonArray notes = get(QStringLiteral("/api/state")).json().value(QStringLiteral("notes")).toArray();
        return notes.size() == 400 ? notes.last().toObject() : QJsonObject();
    };
    ASSERT_FALSE(GetParam().shown(served()));
    GetParam().edit(note);
    m_cues->setNotes(before + QList<NoteEvent>{note});
    const QJsonObject edited = served();
    EXPECT_TRUE(GetParam().shown(edited)) << QJsonDocument(edited).toJson().constData();
}

INSTANTIATE_TEST_SUITE_P(
    Edits, NotesServerNoteEditTest,
    ::testing::Values(
        NoteEditCase{"taken out and another put in its place",
                     [](NoteEvent& n) {
                         n.id = QUuid::createUuid();
                         n.text = QStringLiteral("Fly 3 early");
                     },
                     [](const QJsonObject& o) { return o.value(QStringLiteral("text")).toString() == QLatin1String("Fly 3 early"); }},
        NoteEditCase{"moved", [](NoteEvent& n) { n.videoTimestamp = 40.0; },
                     [](const QJsonObject& o) { return o.value(QStringLiteral("recordTimeSeconds")).toDouble() == 40.0; }},
        NoteEditCase{"a second department",
                     [](NoteEvent& n) { n.extraCategories = {NoteCategory::sound}; },
                     [](const QJsonObject& o) { return o.value(QStringLiteral("departments")).toArray().size() == 2; }},
        NoteEditCase{"another lighting cue", [](NoteEvent& n) { n.lastLXCueLabel = QStringLiteral("LX 9"); },
                     [](const QJsonObject& o) { return o.value(QStringLiteral("lightingCue")).toString() == QLatin1String("LX 9"); }},
        NoteEditCase{"another time since the cue", [](NoteEvent& n) { n.timeSinceLastLXCue = 7.0; },
                     [](const QJsonObject& o) { return o.value(QStringLiteral("timeSinceLightingCue")).toDouble() == 7.0; }},
        NoteEditCase{"another role", [](NoteEvent& n) { n.authorRole = QStringLiteral("Sound"); },
                     [](const QJsonObject& o) { return o.value(QStringLiteral("authorRole")).toString() == QLatin1String("Sound"); }},
        NoteEditCase{"a drawing of as many shapes",
                     [](NoteEvent& n) { n.annotation = QList<AnnotationShape>{AnnotationShape::arrow({0.5, 0.5}, {0.9, 0.9})}; },
                     [](const QJsonObject& o) {
                         return o.value(QStringLiteral("annotation")).toArray().first().toObject().value(QStringLiteral("type"))
                                == QLatin1String("arrow");
                     }}),
    [](const ::testing::TestParamInfo<NoteEditCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The crew chat as the application wires it: a full chat drops its oldest
// message for each new one, and a repeated id is still recognised.
TEST_F(NotesServerBoundsTest, TheCrewChatKeepsItsNewestMessages)
{
    start();
    ChatManager chat;
    chat.setChatEnabled(true);
    QObject::connect(m_server.get(), &NotesServer::chatPosted, &chat, &ChatManager::postCrewMessage);
    m_server->setChatProvider([&chat] {
        NotesChat result;
        result.enabled = chat.chatEnabled();
        result.seq = chat.chatSeq();
        for (const ChatManager::Message& m : chat.messages()) {
            NotesChatMessage out;
            out.id = m.id;
            out.body = m.body;
            result.messages.append(out);
        }
        return result;
    });
    for (int i = 0; i < ChatManager::kMaxMessages; ++i)
        chat.postCrewMessage(QStringLiteral("m%1").arg(i), QStringLiteral("Sam"), {}, {}, QStringLiteral("line %1").arg(i), false);
    ASSERT_EQ(post(QStringLiteral("/api/chat"), "{\"id\":\"new-1\",\"body\":\"Standby LX 40\"}").status, 200);
    ASSERT_EQ(post(QStringLiteral("/api/chat"), "{\"id\":\"m300\",\"body\":\"again\"}").status, 200);
    EXPECT_EQ(chat.messages().size(), ChatManager::kMaxMessages);
    EXPECT_EQ(chat.messages().first().id, QStringLiteral("m1"));
    EXPECT_EQ(chat.messages().last().id, QStringLiteral("new-1"));
    const QJsonArray sent = get(QStringLiteral("/api/chat")).json().value(QStringLiteral("messages")).toArray();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().toObject().value(QStringLiteral("body")).toString(), QStringLiteral("Standby LX 40"));
    // Acknowledging finds a message by its id wherever it sits.
    chat.acknowledge(QStringLiteral("m250"), QStringLiteral("Ana"));
    EXPECT_EQ(chat.messages().at(249).acks, QStringList{QStringLiteral("Ana")});
}

}  // namespace

}  // namespace NotesServerBoundsTest_cpp
