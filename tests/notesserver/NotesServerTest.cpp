#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "notesserver/CrewNoteTakeFiler.h"
#include "osc/PortRegistry.h"
#include "notesserver/ThreadTimeSlice.h"
#include "platform/net/ShareHost.h"
#include "support/NotesServerFixture.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "support/UnreadPipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <set>

namespace NotesServerTest_cpp {

using namespace corvallet;

namespace {

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A real JPEG: the three marker bytes and some payload.
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'j') + QByteArray("\xFF\xD9", 2);

class NotesServerTest : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("notesserver"));
        startServer(
            [this](NotesServer::Options& options) {
                options.ports = &m_ports;
                options.limits.requestDeadline = std::chrono::milliseconds(300);
                options.limits.uploadBodyLimit = 64 * 1024;
                options.limits.maxConnections = 8;
                options.limits.streamQueueLimit = 2 * 1024 * 1024;
            },
            [this](NotesServer& server) {
                server.setActiveSnapshotFolder([this]() -> std::optional<QString> { return m_stillFolder; });
            });
    }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    // curl in a child process while the event loop serves it.
    Answer curl(const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"),
                                                          QStringLiteral("--max-time"), QStringLiteral("10")}
                                                  + args);
        EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
        return answerOf(process.readAllStandardOutput());
    }
    // What `curl -i` printed.
    static Answer answerOf(const QByteArray& out)
    {
        Answer answer;
        const qsizetype end = out.indexOf("\r\n\r\n");
        answer.head = end < 0 ? out : out.left(end);
        answer.body = end < 0 ? QByteArray() : out.mid(end + 4);
        const QList<QByteArray> words = answer.head.split(' ');
        answer.status = words.size() > 1 ? words[1].toInt() : 0;
        return answer;
    }
    Answer get(const QString& path, const QStringList& extra = {}) { return curl(extra + QStringList{url(path)}); }
    Answer post(const QString& path, const QByteArray& body, const QStringList& extra = {})
    {
        return curl(extra + QStringList{QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"),
                                        QString::fromUtf8(body), url(path)});
    }

    // Raw bytes over a socket; everything the server sends until it closes.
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
        return all + socket.readAll();
    }

    NoteEvent addNote(const QString& text)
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

    // The options of a server of the test's own beside the fixture's.
    NotesServer::Options ownServerOptions()
    {
        NotesServer::Options options;
        options.defaults = m_defaults.get();
        options.advertise = false;
        options.mainScheduler = &m_scheduler;
        options.ports = &m_ports;
        return options;
    }

    PortRegistry m_ports;
    std::optional<QString> m_stillFolder;
};

// A take begun with its journal a pipe nobody reads yet (its writes wait,
// as on a folder that hangs) until release(); however the test ends, the
// journal is let go and its writes end before the cue manager goes.
class HungJournalTake {
public:
    HungJournalTake(std::unique_ptr<CueManager>& cues, const QString& recovery, SidecarData record = {})
        : m_cues(cues), m_pipe(CueJournal::pathFor(recovery))
    {
        if (!m_pipe.made())
            return;
        m_cues->beginTake(record, QString(), QStringLiteral("00:00:00:00"));
        m_cues->startRecoveryAutosave(recovery, 3600);
    }
    ~HungJournalTake()
    {
        test::waitUntil(
            [&] {
                m_pipe.release();
                return !m_cues->cueJournalHealth().stalled && !m_cues->cueJournalHealth().waiting;
            },
            std::chrono::seconds(10));
        m_cues.reset();
    }
    HungJournalTake(const HungJournalTake&) = delete;
    HungJournalTake& operator=(const HungJournalTake&) = delete;
    bool made() const { return m_pipe.made(); }
    // Reads the journal from now on; what it was given so far.
    const QByteArray& reached()
    {
        m_pipe.release();
        return m_pipe.reached();
    }

private:
    std::unique_ptr<CueManager>& m_cues;
    test::UnreadPipe m_pipe;
};

struct RouteCase {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* bodyStart;
};

class NotesServerRouteTest : public NotesServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(NotesServerRouteTest, AnswersEveryRouteWithItsStatus)
{
    const RouteCase& c = GetParam();
    const Answer answer = QByteArray(c.method) == "GET"
        ? get(QString::fromLatin1(c.path))
        : curl({QStringLiteral("-X"), QString::fromLatin1(c.method), QStringLiteral("--data-binary"),
                QString::fromLatin1(c.body), url(QString::fromLatin1(c.path))});
    EXPECT_EQ(answer.status, c.status) << c.method << ' ' << c.path << ": " << answer.body.left(200).constData();
    EXPECT_TRUE(answer.body.startsWith(c.bodyStart)) << answer.body.left(200).constData();
    // curl keeps its connection: every reply lets it.
    EXPECT_TRUE(answer.head.contains("Connection: keep-alive"));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, NotesServerRouteTest,
    ::testing::Values(
        RouteCase{"GET", "/", "", 200, "<!DOCTYPE html>"},
        RouteCase{"GET", "/api/state", "", 200, "{"},
        RouteCase{"GET", "/logo", "", 404, "No logo"},
        RouteCase{"GET", "/appicon", "", 404, "No icon"},
        RouteCase{"GET", "/api/chat", "", 200, "{"},
        RouteCase{"POST", "/api/chat", "{\"body\":\"  \"}", 400, "Bad request"},
        RouteCase{"POST", "/api/chat", "{\"body\":\"Standby\"}", 200, "{\"ok\":true}"},
        RouteCase{"POST", "/api/chat/ack", "not json", 400, "Bad request"},
        RouteCase{"POST", "/api/chat/ack", "{\"id\":\"abc\"}", 200, "{\"ok\":true}"},
        RouteCase{"POST", "/api/chat/pin", "{\"id\":\"abc\"}", 200, "{\"ok\":true}"},
        RouteCase{"POST", "/api/chat/read", "{\"name\":\"Sam\"}", 200, "{\"ok\":true}"},
        RouteCase{"POST", "/api/chat/react", "{}", 404, "Not Found"},
        RouteCase{"POST", "/api/note/draft", "{}", 409, "{\"ok\":false,\"reason\":\"not recording\"}"},
        RouteCase{"POST", "/api/note/cancel", "{}", 400, "{\"ok\":false,\"reason\":\"missing draftId\"}"},
        RouteCase{"POST", "/api/note/cancel", "draftId=3F2504E0-4F89-41D3-9A0C-0305E82C3301", 200, "{\"ok\":true}"},
        RouteCase{"POST", "/api/note", "{}", 400, "Missing text"},
        RouteCase{"POST", "/api/note", "{\"text\":\" \\n \"}", 400, "Missing text"},
        RouteCase{"POST", "/api/note/comment", "{\"text\":\"x\"}", 400, "{\"ok\":false,\"reason\":\"missing noteId or text\"}"},
        RouteCase{"POST", "/api/note/comment", "{\"noteId\":\"3F2504E0-4F89-41D3-9A0C-0305E82C3301\",\"text\":\"x\"}", 404,
                  "{\"ok\":false,\"reason\":\"note not found\"}"},
        RouteCase{"POST", "/api/note/annotation", "{}", 400, "{\"ok\":false,\"reason\":\"missing noteId\"}"},
        RouteCase{"POST", "/api/note/annotation", "{\"noteId\":\"3F2504E0-4F89-41D3-9A0C-0305E82C3301\"}", 404,
                  "{\"ok\":false,\"reason\":\"note not found\"}"},
        RouteCase{"GET", "/api/note-snapshot/note_a%2Fb.jpg", "", 404, "Not Found"},
        RouteCase{"GET", "/api/note-snapshot/Note_a.jpg", "", 404, "Not Found"},
        RouteCase{"POST", "/api/note-snapshot/note_x.jpg", "{}", 400, "Bad Request"},
        RouteCase{"PUT", "/api/note-snapshot/note_x.jpg", "", 404, "Not Found"},
        RouteCase{"GET", "/fonts/Inter-Light.ttf", "", 404, "Not found"},
        RouteCase{"GET", "/fonts/..%2Fetc%2Fpasswd", "", 404, "Not found"},
        RouteCase{"POST", "/api/presence", "{\"name\":\"Ana\"}", 200, "{\"ok\":true}"},
        RouteCase{"POST", "/api/record/start", "{}", 403, "{\"ok\":false,\"reason\":\"remote recording disabled\"}"},
        RouteCase{"POST", "/api/record/stop", "{}", 403, "{\"ok\":false,\"reason\":\"remote recording disabled\"}"},
        RouteCase{"POST", "/events", "", 404, "Not Found"},
        RouteCase{"GET", "/api/note", "", 404, "Not Found"},
        RouteCase{"OPTIONS", "/api/state", "", 404, "Not Found"}));

TEST_F(NotesServerTest, TheStateDocumentFallsBackAndCarriesTheDepartmentTable)
{
    m_state->setShowName(QStringLiteral("Hamlet"));
    m_state->setLightingCue(LXCue{1, 12.5, QStringLiteral(" Blackout ")});
    const Answer answer = get(QStringLiteral("/api/state"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(answer.header("Cache-Control"), QByteArray("no-store"));
    const QJsonObject d = answer.json();
    EXPECT_EQ(d.value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));
    EXPECT_EQ(d.value(QStringLiteral("lightingCue")).toString(), QStringLiteral("LX 12.5 - Blackout"));
    EXPECT_EQ(d.value(QStringLiteral("ltcStatus")).toString(), QStringLiteral("NO LTC"));
    EXPECT_EQ(d.value(QStringLiteral("fps")).toDouble(), 25.0);
    EXPECT_EQ(d.value(QStringLiteral("stagePort")).toInt(), 8080);
    EXPECT_EQ(d.value(QStringLiteral("deptColors")).toObject().value(QStringLiteral("cast")).toString(), QStringLiteral("#ff6482"));
    EXPECT_EQ(d.value(QStringLiteral("deptIcons")).toObject().value(QStringLiteral("sound")).toString(), QStringLiteral("volume-2"));
    EXPECT_EQ(d.value(QStringLiteral("quickNotes")).toObject().value(QStringLiteral("pyro")).toArray().size(), 3);
    EXPECT_EQ(d.value(QStringLiteral("clientBuild")).toString(), m_server->clientBuildStamp());
}

TEST_F(NotesServerTest, ANoteIsStampedFromItsDraftAndARepeatIsDeduped)
{
    m_state->setRecording(true);
    m_state->recordingTimestamp = 75.5;
    const Answer draft = post(QStringLiteral("/api/note/draft"), "{}");
    ASSERT_EQ(draft.status, 200);
    // The recording time, then the wall clock (which the state keeps current).
    const QString lockedTime = draft.json().value(QStringLiteral("lockedTime")).toString();
    EXPECT_TRUE(lockedTime.startsWith(QStringLiteral("1:15.50 \u00b7 "))) << lockedTime.toStdString();
    const QString draftId = draft.json().value(QStringLiteral("draftId")).toString();
    EXPECT_EQ(draftId, draftId.toUpper());
    m_state->recordingTimestamp = 85.5;
    const QByteArray body = QStringLiteral("{\"draftId\":\"%1\",\"text\":\" Focus \",\"category\":\"lighting\","
                                           "\"extraCategories\":[\"sound\",\"nope\",\"lighting\"],\"clientId\":\"c-1\","
                                           "\"author\":\"  Sam  \"}")
                                .arg(draftId)
                                .toUtf8();
    EXPECT_EQ(post(QStringLiteral("/api/note"), body).body, QByteArray("{\"ok\":true}"));
    EXPECT_EQ(post(QStringLiteral("/api/note"), body).body, QByteArray("{\"ok\":true,\"deduped\":true}"));
    ASSERT_EQ(m_cues->notes().size(), 1);
    const NoteEvent& note = m_cues->notes().first();
    EXPECT_EQ(note.text, QStringLiteral("Focus"));
    EXPECT_EQ(note.videoTimestamp, 75.5);
    EXPECT_EQ(note.lockedTime, lockedTime);
    EXPECT_EQ(note.category, NoteCategory::lighting);
    EXPECT_EQ(note.extraCategories, QList<NoteCategory>{NoteCategory::sound});
    EXPECT_EQ(note.author, QStringLiteral("Sam"));
    EXPECT_TRUE(m_server->noteDrafts().isEmpty());
}

// A note a page had to keep comes with the take time it was begun at: it is
// stored at that moment (and its still taken from then) when the take has
// recorded that far; a time the take has not reached, or none, stamps the
// note on arrival.
TEST_F(NotesServerTest, AKeptNoteIsStampedAtTheTakeTimeItWasBegunWhenTheTakeReachedIt)
{
    m_state->setRecording(true);
    m_state->recordingTimestamp = 206.12;
    QList<std::pair<QUuid, double>> moments;
    QObject::connect(m_server.get(), &NotesServer::noteTakenAtMoment,
                     [&](const QUuid& id, double at) { moments.append({id, at}); });
    const QDateTime begun = QDateTime::currentDateTime().addSecs(-94);
    const double epoch = double(begun.toMSecsSinceEpoch()) / 1000.0;
    struct Case {
        QString member;
        double videoTimestamp;
        QString lockedTime;
    };
    const QString wall = QLocale().toString(begun, QStringLiteral("dd/MM/yyyy - HH:mm:ss"));
    const QList<Case> cases{
        {QStringLiteral("\"takeTime\":111.95,\"clientEpoch\":%1,").arg(epoch, 0, 'f', 3), 111.95,
         QStringLiteral("1:51.95 \u00b7 ") + wall},
        {QStringLiteral("\"takeTime\":0,"), 0.0, QStringLiteral("0:00.00 \u00b7 ")},
        {QStringLiteral("\"takeTime\":207.5,"), 206.12, QStringLiteral("3:26.12 \u00b7 ")},
        {QStringLiteral("\"takeTime\":-3,"), 206.12, QStringLiteral("3:26.12 \u00b7 ")},
        {QStringLiteral("\"takeTime\":\"111.95\","), 206.12, QStringLiteral("3:26.12 \u00b7 ")},
        {QString(), 206.12, QStringLiteral("3:26.12 \u00b7 ")},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QByteArray body =
            QStringLiteral("{%1\"text\":\"Kept %2\",\"clientId\":\"k-%2\"}").arg(c.member).arg(i).toUtf8();
        ASSERT_EQ(post(QStringLiteral("/api/note"), body).status, 200) << body.constData();
        test::processEvents();
        const auto note = std::find_if(m_cues->notes().cbegin(), m_cues->notes().cend(), [i](const NoteEvent& n) {
            return n.text == QStringLiteral("Kept %1").arg(i);
        });
        ASSERT_NE(note, m_cues->notes().cend()) << body.constData();
        EXPECT_EQ(note->videoTimestamp, c.videoTimestamp) << body.constData();
        EXPECT_TRUE(note->lockedTime.startsWith(c.lockedTime)) << note->lockedTime.toStdString() << " / " << body.constData();
        const bool atMoment = c.videoTimestamp != 206.12;
        EXPECT_EQ(std::count_if(moments.cbegin(), moments.cend(), [&](const auto& m) { return m.first == note->id; }),
                  atMoment ? 1 : 0)
            << body.constData();
    }
    ASSERT_EQ(moments.size(), 2);
    EXPECT_EQ(moments[0].second, 111.95);
}

// A note is answered as saved only once the take's journal holds it. The
// journal of the second take is a pipe nobody reads yet, so its open and
// every write wait, as on a folder that hangs: the note is answered within
// the bound as held, not yet saved (so is the page that sends it again),
// and once the journal takes it a repeat is answered as saved. The server
// serves other requests meanwhile.
TEST_F(NotesServerTest, ANoteIsAnsweredAsSavedOnlyOnceTheTakesJournalHoldsIt)
{
    const auto noteAnswer = [&](const QByteArray& body) {
        QProcess process;
        process.start(QStringLiteral("curl"),
                      {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("60"),
                       QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"),
                       QString::fromUtf8(body), url(QStringLiteral("/api/note"))});
        // The bound runs on the server's scheduler: moved along meanwhile.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                m_scheduler.advance(std::chrono::milliseconds(50));
                return process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(90)));
        return answerOf(process.readAllStandardOutput());
    };
    const auto journalOf = [&](const QString& take) {
        return CueJournal::pathFor(m_dir.filePath(take + QStringLiteral("_recovery.json")));
    };

    // A take whose journal takes its writes: the answer comes once it holds the note.
    m_cues->beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
    m_cues->startRecoveryAutosave(m_dir.filePath(QStringLiteral("A_recovery.json")), 3600);
    const Answer saved = noteAnswer("{\"text\":\"Saved note\",\"clientId\":\"c-saved\"}");
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, QByteArray("{\"ok\":true}"));
    QFile journalA(journalOf(QStringLiteral("A")));
    ASSERT_TRUE(journalA.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journalA.readAll().contains("Saved note"));
    m_cues->stopRecoveryAutosave();

    // A take whose journal takes nothing.
    test::UnreadPipe journal(journalOf(QStringLiteral("B")));
    ASSERT_TRUE(journal.made());
    // However the test ends, the journal is let go before the cue manager.
    const auto released = qScopeGuard([&] {
        test::waitUntil(
            [&] {
                journal.release();
                return !m_cues->cueJournalHealth().waiting;
            },
            std::chrono::seconds(10));
        m_cues.reset();
    });
    m_cues->beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
    m_cues->startRecoveryAutosave(m_dir.filePath(QStringLiteral("B_recovery.json")), 3600);
    const QByteArray heldBody = "{\"text\":\"Held note\",\"clientId\":\"c-held\"}";
    const Answer held = noteAnswer(heldBody);
    EXPECT_EQ(held.status, 202) << held.body.toStdString();
    EXPECT_EQ(held.json().value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(held.json().value(QStringLiteral("held")), QJsonValue(true));
    EXPECT_EQ(held.json().value(QStringLiteral("reason")).toString(), QStringLiteral("held, not yet saved"));
    const QString message = held.json().value(QStringLiteral("message")).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Note held on the recording computer, not yet saved")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(journalOf(QStringLiteral("B")))) << message.toStdString();
    EXPECT_EQ(get(QStringLiteral("/api/state")).status, 200);
    EXPECT_EQ(noteAnswer(heldBody).status, 202);
    ASSERT_EQ(m_cues->liveNotes().size(), 1);

    // The journal takes its writes: the note is in it, and a repeat is saved.
    ASSERT_TRUE(test::waitUntil([&] {
        journal.release();
        return journal.reached().contains("Held note") && !m_cues->cueJournalHealth().waiting;
    }));
    const Answer repeat = noteAnswer(heldBody);
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.body, QByteArray("{\"ok\":true,\"deduped\":true}"));
    EXPECT_EQ(m_cues->liveNotes().size(), 1);
}

// A note whose write to the take's journal fails (its disk is full) is held;
// once the disk has room again a note after it is kept at once, and the held
// one, sent again, is written again and kept: the journal holds it, and the
// take holds each note once.
TEST_F(NotesServerTest, ANoteWhoseJournalWriteFailedIsWrittenAgainWhenSentAgain)
{
    CORVALLET_RUN_ON_SMALL_DISK(256);
    const QString recovery = test::smallDiskFolder() + QStringLiteral("/C_recovery.json");
    const QString journalPath = CueJournal::pathFor(recovery);
    m_cues->beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
    m_cues->startRecoveryAutosave(recovery, 3600);
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(journalPath).size() > 0; }));
    const QString filler = test::fillDisk(test::smallDiskFolder());
    ASSERT_FALSE(filler.isEmpty());

    // The journal's last page takes the first notes; the note that finds no
    // room is held.
    QByteArray first;
    int posted = 0;
    for (; posted < 64 && first.isEmpty(); ++posted) {
        const QByteArray body = QStringLiteral(R"({"text":"Written to a full disk %1","clientId":"c-full-%1"})")
                                    .arg(posted)
                                    .toUtf8();
        const Answer answer = post(QStringLiteral("/api/note"), body);
        ASSERT_TRUE(answer.status == 200 || answer.status == 202) << answer.status << answer.body.toStdString();
        if (answer.status == 202)
            first = body;
    }
    ASSERT_FALSE(first.isEmpty()) << "the full disk took every note";
    EXPECT_GT(m_cues->cueJournalHealth().failed, 0);
    ASSERT_TRUE(QFile::remove(filler));
    const Answer later = post(QStringLiteral("/api/note"), R"({"text":"Written after","clientId":"c-after"})");
    EXPECT_EQ(later.status, 200) << later.body.toStdString();

    // Sent again as its device does, until kept.
    ASSERT_TRUE(test::waitUntil([&] { return post(QStringLiteral("/api/note"), first).status == 200; },
                                std::chrono::seconds(60)))
        << "a note whose journal write failed is answered held for ever";
    QFile journal(journalPath);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().contains(QJsonDocument::fromJson(first).object().value("text").toString().toUtf8()));
    EXPECT_EQ(m_cues->liveNotes().size(), posted + 1);
    m_cues->stopRecoveryAutosave();
}

// A note whose journal write failed (the disk was full during the take) and
// whose take then stopped, the disk having room again: sent again, it is
// answered from what the finished take holds. Kept once the Stop's record
// holds it; filed into that record as any late note of the take when the
// record lacks it, also while the next take records; while that record
// cannot take it either, its answer says why (not the journal's old error),
// and it is kept once there is room. Never held for ever, and never put in
// the next take.
TEST_F(NotesServerTest, AHeldNoteSentAgainAfterItsTakeStoppedIsAnsweredFromTheFinishedTake)
{
    CORVALLET_RUN_ON_SMALL_DISK(256);
    struct Case {
        const char* name;
        bool recordHoldsIt;
        bool nextTakeRecords;
        bool fullAgain;
    };
    const Case cases[] = {
        {"the Stop's record holds it", true, false, false},
        {"the Stop's record lacks it, the next take recording", false, true, false},
        {"the Stop's record lacks it and cannot take it yet", false, false, true},
    };
    QString movie;
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [&movie](const QDateTime&) { return QStringList{movie}; };
    hooks.showFolder = [this] { return m_dir.filePath(QStringLiteral("Notes without a take")); };
    const auto filer = std::make_shared<CrewNoteTakeFiler>(m_cues.get(), hooks);
    m_server->setTakeNoteFiler([filer](const QString& take, const NoteEvent& note, const QString& device,
                                       NotesServer::TakeNoteTold told) { filer->file(take, note, device, std::move(told)); });
    const auto notesOf = [](const QString& of) {
        QFile file(sidecarCandidateURLs(of).first());
        if (!file.open(QIODevice::ReadOnly))
            return QList<NoteEvent>{};
        return SidecarData::decode(file.readAll()).valueOr(SidecarData{}).notes.value_or(QList<NoteEvent>{});
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        movie = test::smallDiskFolder() + QStringLiteral("/Take %1.mp4").arg(run);
        const QString recovery = test::smallDiskFolder() + QStringLiteral("/Take %1_recovery.json").arg(run);
        SidecarData fresh;
        fresh.showName = QStringLiteral("Hamlet");
        fresh.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 1200 + run * 120, Qt::UTC);
        m_cues->beginTake(fresh, QString(), QStringLiteral("00:00:00:00"));
        m_cues->startRecoveryAutosave(recovery, 3600);
        m_state->recordingTimestamp = 5.0;
        m_state->setRecording(true);
        ASSERT_TRUE(m_cues->liveTake());
        const QString takeId = *NotesServer::takeIdOf(*m_cues->liveTake());
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(CueJournal::pathFor(recovery)).size() > 0; }));
        const QString filler = test::fillDisk(test::smallDiskFolder());
        ASSERT_FALSE(filler.isEmpty());

        // Posted as a page sends them: the first note the journal finds no
        // room for is held.
        QByteArray held;
        QString heldText;
        for (int posted = 0; posted < 64 && held.isEmpty(); ++posted) {
            const QString text = QStringLiteral("Take %1 note %2").arg(run).arg(posted);
            const QByteArray body =
                QJsonDocument(QJsonObject{{QStringLiteral("text"), text},
                                          {QStringLiteral("clientId"), QStringLiteral("c-stop-%1-%2").arg(run).arg(posted)},
                                          {QStringLiteral("takeId"), takeId}})
                    .toJson(QJsonDocument::Compact);
            const Answer answer = post(QStringLiteral("/api/note"), body);
            ASSERT_TRUE(answer.status == 200 || answer.status == 202) << answer.status << answer.body.toStdString();
            if (answer.status == 202) {
                held = body;
                heldText = text;
            }
        }
        ASSERT_FALSE(held.isEmpty()) << "the full disk took every note";
        const QUuid heldId =
            NotesServer::crewNoteId(QJsonDocument::fromJson(held).object().value(QStringLiteral("clientId")).toString());

        // The Stop, with room again: its record is written beside the movie.
        ASSERT_TRUE(QFile::remove(filler));
        m_cues->stopRecoveryAutosave();
        SidecarData record = *m_cues->sidecarMeta;
        QList<NoteEvent> stopped = m_cues->liveNotes();
        if (!c.recordHoldsIt)
            stopped.removeIf([&](const NoteEvent& n) { return n.id == heldId; });
        record.notes = stopped;
        ASSERT_TRUE(writeSidecarFile(record, sidecarCandidateURLs(movie).first()));
        m_state->setRecording(false);
        if (c.nextTakeRecords) {
            SidecarData next;
            next.recordingDate = fresh.recordingDate.addSecs(60);
            m_cues->beginTake(next, QString(), QStringLiteral("00:00:00:00"));
            m_state->setRecording(true);
        }

        if (c.fullAgain) {
            const QString again = test::fillDisk(test::smallDiskFolder());
            ASSERT_FALSE(again.isEmpty());
            const Answer refused = post(QStringLiteral("/api/note"), held);
            EXPECT_EQ(refused.status, 202) << refused.body.toStdString();
            EXPECT_EQ(refused.json().value(QStringLiteral("ok")), QJsonValue(false));
            const QString message = refused.json().value(QStringLiteral("message")).toString();
            EXPECT_TRUE(message.contains(QStringLiteral("record could not be written"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("journal"))) << message.toStdString();
            EXPECT_EQ(notesOf(movie).size(), stopped.size());
            ASSERT_TRUE(QFile::remove(again));
        }

        // Sent again as its device does, until kept.
        Answer last;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                last = post(QStringLiteral("/api/note"), held);
                return last.status == 200;
            },
            std::chrono::seconds(60)))
            << "a held note of a stopped take is answered " << last.status << " " << last.body.toStdString();
        EXPECT_EQ(last.json().value(QStringLiteral("ok")), QJsonValue(true)) << last.body.toStdString();
        const QList<NoteEvent> inRecord = notesOf(movie);
        EXPECT_EQ(std::count_if(inRecord.cbegin(), inRecord.cend(), [&](const NoteEvent& n) { return n.id == heldId; }), 1);
        for (const NoteEvent& note : inRecord)
            if (note.id == heldId)
                EXPECT_EQ(note.text, heldText);
        if (c.nextTakeRecords)
            EXPECT_FALSE(std::any_of(m_cues->liveNotes().cbegin(), m_cues->liveNotes().cend(),
                                     [&](const NoteEvent& n) { return n.id == heldId; }))
                << "the held note went into the next take";
        m_state->setRecording(false);
    }
}

// A note a crew station relays over the mesh is answered as a post is: as
// held (202) until the take's journal holds it, never 200 before; once the
// journal holds it a repeat is answered 200 and the note is not taken twice.
// The second take's journal is a pipe nobody reads yet, as on a folder that
// hangs: its note is still held past the bound, until the pipe is read.
TEST_F(NotesServerTest, ARelayedNoteIsAnsweredAsKeptOnlyOnceTheTakesJournalHoldsIt)
{
    struct Case {
        const char* take;
        bool hangs;
    };
    const Case cases[] = {{"A", false}, {"B", true}};
    QByteArray pipe;
    int reader = -1;
    const auto release = [&] {
        if (!pipe.isEmpty() && reader < 0)
            reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    };
    // However the test ends, the journal is let go before the cue manager.
    const auto released = qScopeGuard([&] {
        release();
        test::waitUntil([&] { return !m_cues->cueJournalHealth().stalled && !m_cues->cueJournalHealth().waiting; },
                        std::chrono::seconds(10));
        m_cues.reset();
        if (reader >= 0)
            ::close(reader);
    });
    const QString peer = QStringLiteral("mesh peer crew");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.take);
        const QString take = QString::fromLatin1(c.take);
        const QString journal = CueJournal::pathFor(m_dir.filePath(take + QStringLiteral("_recovery.json")));
        if (c.hangs) {
            pipe = QFile::encodeName(journal);
            ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
        }
        m_cues->beginTake(SidecarData{}, QString(), QStringLiteral("00:00:00:00"));
        m_cues->startRecoveryAutosave(m_dir.filePath(take + QStringLiteral("_recovery.json")), 3600);
        const QString text = QStringLiteral("Relayed note ") + take;
        const QJsonObject relayed{{QStringLiteral("text"), text}, {QStringLiteral("clientId"), QStringLiteral("relay-") + take}};
        // The relaying station is told again once the note is kept.
        QList<int> later;
        EXPECT_EQ(m_server->takeRelayedNote(relayed, peer, [&later](int status) { later.append(status); }), 202);
        ASSERT_EQ(m_cues->liveNotes().size(), 1);
        EXPECT_EQ(m_cues->liveNotes().first().text, text);
        if (c.hangs) {
            // Past the bound the note is still only in memory.
            m_scheduler.advance(NotesServer::Options{}.limits.noteSaveWait + std::chrono::milliseconds(1));
            test::processEvents(5);
            EXPECT_EQ(m_server->takeRelayedNote(relayed, peer), 202);
            release();
            ASSERT_GE(reader, 0);
        }
        // Kept: the journal holds the note, and a repeat is answered 200.
        QByteArray reached;
        ASSERT_TRUE(test::waitUntil([&] {
            if (reader >= 0) {
                char bytes[4096];
                for (ssize_t n = 0; (n = ::read(reader, bytes, sizeof bytes)) > 0;)
                    reached.append(bytes, n);
            } else {
                QFile file(journal);
                if (file.open(QIODevice::ReadOnly))
                    reached = file.readAll();
            }
            return reached.contains(text.toUtf8()) && m_server->takeRelayedNote(relayed, peer) == 200;
        }));
        EXPECT_TRUE(test::waitUntil([&] { return !later.isEmpty() && later.last() == 200; })) << later.size();
        EXPECT_EQ(m_cues->liveNotes().size(), 1);
        m_cues->stopRecoveryAutosave();
    }
}

// A note of a take other than the one recording: held while that take is
// being finished or the last run's takes are being recovered (the device
// keeps it and sends it again), then filed once in that take's record (here
// a record beside a movie that never got a byte), never in the one
// recording; a moment no take can have is refused.
TEST_F(NotesServerTest, ANoteOfAnotherTakeIsHeldWhileItsTakeIsBusyThenFiledOnceInIt)
{
    const QString movie = m_dir.filePath(QStringLiteral("Hamlet Dress 2.mp4"));
    SidecarData record;
    record.showName = QStringLiteral("Hamlet");
    record.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 1200, Qt::UTC);
    const QString beside = sidecarCandidateURLs(movie).first();
    ASSERT_TRUE(writeSidecarFile(record, beside));
    bool finishing = true;
    bool recovering = false;
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [movie](const QDateTime&) { return QStringList{movie}; };
    hooks.finishing = [&finishing](const QDateTime&) { return finishing; };
    hooks.recovering = [&recovering] { return recovering; };
    hooks.showFolder = [this] { return m_dir.filePath(QStringLiteral("Notes without a take")); };
    const auto filer = std::make_shared<CrewNoteTakeFiler>(m_cues.get(), hooks);
    m_server->setTakeNoteFiler([filer](const QString& take, const NoteEvent& note, const QString& device,
                                 NotesServer::TakeNoteTold told) {
        filer->file(take, note, device, std::move(told));
    });
    // The take recording now is another.
    SidecarData live;
    live.recordingDate = record.recordingDate.addSecs(900);
    m_cues->beginTake(live, QString(), QStringLiteral("00:00:00:00"));
    m_state->recordingTimestamp = 5.0;
    m_state->setRecording(true);
    const QByteArray note = QJsonDocument(QJsonObject{{QStringLiteral("clientId"), QStringLiteral("c-1")},
                                                      {QStringLiteral("text"), QStringLiteral("Fly 7 early")},
                                                      {QStringLiteral("takeId"), *NotesServer::takeIdOf(record.recordingDate)},
                                                      {QStringLiteral("takeTime"), 612.5},
                                                      {QStringLiteral("clientEpoch"), double(QDateTime::currentSecsSinceEpoch() - 600)}})
                                .toJson(QJsonDocument::Compact);
    const auto readBack = [&] {
        QFile file(beside);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return SidecarData::decode(file.readAll()).valueOr(SidecarData{}).notes.value_or(QList<NoteEvent>{});
    };
    struct Step {
        const char* name;
        bool finishing;
        bool recovering;
        int status;
        const char* says;
        qsizetype inTake;
    };
    const Step steps[] = {
        {"its take is being finished", true, false, 202, "still being finished", 0},
        {"the last run's takes are being recovered", false, true, 202, "still being recovered", 0},
        {"filed", false, false, 200, "Filed in its take", 1},
        {"sent again", false, false, 200, "", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        finishing = step.finishing;
        recovering = step.recovering;
        const Answer answer = post(QStringLiteral("/api/note"), note);
        EXPECT_EQ(answer.status, step.status) << answer.body.constData();
        EXPECT_TRUE(answer.body.contains(step.says)) << answer.body.constData();
        EXPECT_EQ(readBack().size(), step.inTake);
    }
    const QList<NoteEvent> filed = readBack();
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed.first().text, QStringLiteral("Fly 7 early"));
    EXPECT_DOUBLE_EQ(filed.first().videoTimestamp, 612.5);
    EXPECT_EQ(filed.first().id, NotesServer::crewNoteId(QStringLiteral("c-1")));
    EXPECT_TRUE(m_cues->liveNotes().isEmpty());
    // No take lasts that long, nor runs backwards.
    for (const double at : {-1.0, 3.0 * 86400.0}) {
        QJsonObject odd = QJsonDocument::fromJson(note).object();
        odd.insert(QStringLiteral("clientId"), QStringLiteral("odd-%1").arg(at));
        odd.insert(QStringLiteral("takeTime"), at);
        const Answer answer = post(QStringLiteral("/api/note"), QJsonDocument(odd).toJson(QJsonDocument::Compact));
        EXPECT_EQ(answer.status, 400) << at;
    }
    EXPECT_EQ(readBack().size(), 1);
    m_state->setRecording(false);
}

// Two takes that started within a second of each other (a Stop and a Record
// on the same beat) are two takes: each draft names its own, and a note
// begun in the first is filed in the first's record, whether the second
// still records or is finished and looked at first, never in the second.
TEST_F(NotesServerTest, ATakeBegunWithinTheSecondOfTheLastIsAnotherTakeAndTakesNoneOfItsNotes)
{
    struct Case {
        const char* name;
        qint64 apartMs;
        bool secondStillRecords;
    };
    const Case cases[] = {
        {"in the same second, the second recording", 500, true},
        {"in the same second, the second finished", 500, false},
        {"a second apart, the second finished", 1000, false},
    };
    const QDateTime base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 1200, Qt::UTC).addMSecs(200);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        const QString first = m_dir.filePath(QStringLiteral("Run %1 A.mp4").arg(run));
        const QString second = m_dir.filePath(QStringLiteral("Run %1 B.mp4").arg(run));
        CrewNoteTakeFiler::Hooks hooks;
        // The newest first, as this run's recordings are listed.
        hooks.places = [first, second](const QDateTime&) { return QStringList{second, first}; };
        hooks.showFolder = [this] { return m_dir.filePath(QStringLiteral("Notes without a take")); };
        const auto filer = std::make_shared<CrewNoteTakeFiler>(m_cues.get(), hooks);
        m_server->setTakeNoteFiler([filer](const QString& take, const NoteEvent& note, const QString& device,
                                 NotesServer::TakeNoteTold told) {
            filer->file(take, note, device, std::move(told));
        });
        // Each take as the take controller begins and files it: the page's
        // draft names the take recording, its record is written beside its
        // movie at the Stop.
        const auto record = [&](const QDateTime& start, const QString& movie) {
            SidecarData fresh;
            fresh.showName = QStringLiteral("Hamlet");
            fresh.recordingDate = start;
            m_cues->beginTake(fresh, QString(), QStringLiteral("00:00:00:00"));
            m_state->recordingTimestamp = 4.0;
            m_state->setRecording(true);
            const Answer draft = post(QStringLiteral("/api/note/draft"), QByteArray());
            EXPECT_EQ(draft.status, 200) << draft.body.constData();
            return std::pair{draft.json().value(QStringLiteral("takeId")).toString(), movie};
        };
        const auto stop = [&](const QString& movie) {
            ASSERT_TRUE(m_cues->sidecarMeta);
            ASSERT_TRUE(writeSidecarFile(*m_cues->sidecarMeta, sidecarCandidateURLs(movie).first()));
            m_state->setRecording(false);
        };
        const auto [firstTake, firstMovie] = record(base.addSecs(run * 60), first);
        stop(first);
        const auto [secondTake, secondMovie] = record(base.addSecs(run * 60).addMSecs(c.apartMs), second);
        if (!c.secondStillRecords)
            stop(second);
        EXPECT_FALSE(firstTake.isEmpty());
        EXPECT_NE(firstTake.toStdString(), secondTake.toStdString());
        const QString text = QStringLiteral("Begun in take A of run %1").arg(run);
        const Answer answer = post(QStringLiteral("/api/note"),
                                   QJsonDocument(QJsonObject{{QStringLiteral("clientId"), QStringLiteral("same-second-%1").arg(run)},
                                                             {QStringLiteral("text"), text},
                                                             {QStringLiteral("takeId"), firstTake},
                                                             {QStringLiteral("takeTime"), 2.5},
                                                             {QStringLiteral("clientEpoch"), double(QDateTime::currentSecsSinceEpoch() - 600)}})
                                       .toJson(QJsonDocument::Compact));
        EXPECT_EQ(answer.status, 200) << answer.body.constData();
        const auto notesOf = [](const QString& movie) {
            QFile file(sidecarCandidateURLs(movie).first());
            if (!file.open(QIODevice::ReadOnly))
                return QList<NoteEvent>{};
            return SidecarData::decode(file.readAll()).valueOr(SidecarData{}).notes.value_or(QList<NoteEvent>{});
        };
        const QList<NoteEvent> inFirst = notesOf(first);
        EXPECT_EQ(inFirst.size(), 1);
        for (const NoteEvent& note : inFirst) {
            EXPECT_EQ(note.text, text);
            EXPECT_DOUBLE_EQ(note.videoTimestamp, 2.5);
        }
        EXPECT_TRUE(notesOf(second).isEmpty());
        EXPECT_TRUE(m_cues->liveNotes().isEmpty());
        m_state->setRecording(false);
    }
}

// A station that sends note after note for a take being finished takes only
// its share of the room this computer holds them in on its disk: a note
// another station relays then, and one a phone posts, are held on the disk
// too, not turned back to their devices; one the phone posts once its own
// share is full is answered not saved here, its page's to keep.
TEST_F(NotesServerTest, OneStationsFloodOfNotesForATakeBeingFinishedLeavesOthersRoomOnTheDisk)
{
    const QString heldFolder = m_dir.filePath(QStringLiteral("Crew notes held"));
    CrewNoteTakeFiler::Hooks hooks;
    hooks.places = [](const QDateTime&) { return QStringList{}; };
    hooks.finishing = [](const QDateTime&) { return true; };
    hooks.heldFolder = [heldFolder] { return heldFolder; };
    hooks.showFolder = [this] { return m_dir.filePath(QStringLiteral("Notes without a take")); };
    const auto filer = std::make_shared<CrewNoteTakeFiler>(m_cues.get(), hooks);
    m_server->setTakeNoteFiler([filer](const QString& take, const NoteEvent& note, const QString& device,
                                       NotesServer::TakeNoteTold told) { filer->file(take, note, device, std::move(told)); });
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    const QString takeId = *NotesServer::takeIdOf(start);
    const auto noteOf = [&](const QString& clientId) {
        return QJsonObject{{QStringLiteral("clientId"), clientId},
                           {QStringLiteral("text"), QStringLiteral("Note ") + clientId},
                           {QStringLiteral("takeId"), takeId},
                           {QStringLiteral("takeTime"), 42.0},
                           {QStringLiteral("clientEpoch"), double(QDateTime::currentSecsSinceEpoch() - 300)}};
    };
    // What the held notes' folder holds, as the next launch reads it.
    const auto onDisk = [&] {
        QByteArray all;
        for (const QFileInfo& file : QDir(heldFolder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files)) {
            QFile in(file.absoluteFilePath());
            if (in.open(QIODevice::ReadOnly))
                all += in.readAll();
        }
        return all;
    };
    for (int i = 0; i < CrewNoteTakeFiler::kMostHeldNotes + 8; ++i)
        EXPECT_EQ(m_server->takeRelayedNote(noteOf(QStringLiteral("flood-%1").arg(i)), QStringLiteral("flooding station")),
                  202);
    EXPECT_EQ(m_server->takeRelayedNote(noteOf(QStringLiteral("crew-station")), QStringLiteral("crew station")), 202);
    const Answer posted = post(QStringLiteral("/api/note"),
                               QJsonDocument(noteOf(QStringLiteral("crew-phone"))).toJson(QJsonDocument::Compact));
    EXPECT_EQ(posted.status, 202) << posted.body.constData();
    EXPECT_TRUE(posted.json().value(QStringLiteral("heldOnDisk")).toBool()) << posted.body.constData();
    EXPECT_TRUE(test::waitUntil([&] {
        const QByteArray held = onDisk();
        return held.contains("Note crew-station") && held.contains("Note crew-phone");
    })) << onDisk().count('\n');
    // The flood holds no more than its share.
    EXPECT_LE(onDisk().count("Note flood-"), CrewNoteTakeFiler::kMostHeldNotesPerDevice);
    // The phone's notes once its share (or its take's) is full: not held
    // here, and not said to be; its page keeps it (a 202) and sends it again.
    std::optional<Answer> over;
    for (int i = 0; i < CrewNoteTakeFiler::kMostHeldNotesPerDevice && !over; ++i) {
        const Answer next = post(QStringLiteral("/api/note"),
                                 QJsonDocument(noteOf(QStringLiteral("phone-%1").arg(i))).toJson(QJsonDocument::Compact));
        EXPECT_EQ(next.status, 202) << next.body.constData();
        if (!next.json().value(QStringLiteral("heldOnDisk")).toBool())
            over = next;
    }
    ASSERT_TRUE(over) << "every note of the phone was held on the disk";
    const QString said = over->json().value(QStringLiteral("message")).toString();
    EXPECT_FALSE(over->json().value(QStringLiteral("held")).toBool()) << over->body.constData();
    EXPECT_FALSE(said.contains(QStringLiteral("held on the recording computer"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("This device keeps it"))) << said.toStdString();
}

// A note sent again once other devices' notes pushed its id out of the
// server's window of repeats is a repeat still: while the take's journal (a
// pipe nobody reads yet, as on a folder that hangs) has not taken the first
// copy, the repeat is answered held, never kept; once the journal holds it,
// kept.
TEST_F(NotesServerTest, ANoteSentAgainAfterOthersPushedOutItsIdIsHeldUntilTheJournalHoldsIt)
{
    NotesServer::Options options = ownServerOptions();
    options.limits.maxSeenClientIds = 4;
    NotesServer server(options);
    server.configure(m_state.get(), m_cues.get());
    HungJournalTake take(m_cues, m_dir.filePath(QStringLiteral("H_recovery.json")));
    ASSERT_TRUE(take.made());
    const QJsonObject victim{{QStringLiteral("text"), QStringLiteral("Sent into a hung journal")},
                             {QStringLiteral("clientId"), QStringLiteral("victim")}};
    QList<int> later;
    EXPECT_EQ(server.takeRelayedNote(victim, QStringLiteral("crew station"), [&later](int s) { later.append(s); }), 202);
    for (int i = 0; i < options.limits.maxSeenClientIds; ++i)
        EXPECT_EQ(server.takeRelayedNote(QJsonObject{{QStringLiteral("text"), QStringLiteral("Other %1").arg(i)},
                                                     {QStringLiteral("clientId"), QStringLiteral("other-%1").arg(i)}},
                                         QStringLiteral("another station")),
                  202);
    // Its first copy is still only in memory.
    QList<int> again;
    EXPECT_EQ(server.takeRelayedNote(victim, QStringLiteral("crew station"), [&again](int s) { again.append(s); }), 202);
    EXPECT_EQ(m_cues->liveNotes().size(), options.limits.maxSeenClientIds + 1);
    // The journal is read: the note is kept, and both asks are told so.
    ASSERT_TRUE(test::waitUntil([&] {
        return take.reached().contains("Sent into a hung journal") && !later.isEmpty() && !again.isEmpty();
    })) << later.size() << " " << again.size();
    EXPECT_EQ(later.last(), 200);
    EXPECT_EQ(again.last(), 200);
    EXPECT_EQ(server.takeRelayedNote(victim, QStringLiteral("crew station")), 200);
}

TEST_F(NotesServerTest, NotesHeldForAHungJournalAreBoundByTheirBytesAndTheRefusedAreTakenWhenSentAgain)
{
    NotesServer::Options options = ownServerOptions();
    const QString body(16 * 1024, QLatin1Char('x'));
    // Three such notes a station, seven in all.
    const qint64 cost = qint64(body.size() + 16) * 2 + 64 * 2 + 512;
    options.limits.heldNoteBytesPerDevice = 3 * cost + cost / 2;
    options.limits.heldNoteBytes = 7 * cost + cost / 2;
    NotesServer server(options);
    server.configure(m_state.get(), m_cues.get());
    HungJournalTake take(m_cues, m_dir.filePath(QStringLiteral("Bytes_recovery.json")));
    ASSERT_TRUE(take.made());
    struct Station {
        QString name;
        int taken;
    };
    const Station stations[] = {{QStringLiteral("flooding station"), 3},
                                {QStringLiteral("second station"), 3},
                                {QStringLiteral("third station"), 1}};
    const auto noteOf = [&](const QString& station, int n) {
        return QJsonObject{{QStringLiteral("text"), QStringLiteral("%1 %2 ").arg(station).arg(n, 2, 10, QLatin1Char('0')) + body},
                           {QStringLiteral("clientId"), QStringLiteral("%1-%2").arg(station).arg(n)}};
    };
    const auto inTake = [&](const QJsonObject& note) {
        const QString text = note.value(QStringLiteral("text")).toString();
        return int(std::count_if(m_cues->liveNotes().cbegin(), m_cues->liveNotes().cend(),
                                 [&](const NoteEvent& n) { return n.text == text; }));
    };
    std::vector<QJsonObject> refused;
    std::vector<QJsonObject> all;
    for (const Station& station : stations) {
        int taken = 0;
        for (int n = 0; n < 10; ++n) {
            const QJsonObject note = noteOf(station.name, n);
            all.push_back(note);
            // Held (its device keeps it) whether taken in or not.
            EXPECT_EQ(server.takeRelayedNote(note, station.name), 202);
            if (inTake(note) == 1)
                ++taken;
            else
                refused.push_back(note);
        }
        EXPECT_EQ(taken, station.taken) << station.name.toStdString();
    }
    // Past the bound, the notes taken are held with their bodies; a
    // refused one sent again still finds no room.
    m_scheduler.advance(options.limits.noteSaveWait + std::chrono::milliseconds(1));
    test::processEvents(5);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(server.takeRelayedNote(refused.front(), stations[0].name), 202);
    EXPECT_EQ(inTake(refused.front()), 0);

    // The journal is read: each note taken is kept, and each refused one is
    // taken and kept as its station sends it again.
    std::set<QString> kept;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            take.reached();
            for (const QJsonObject& note : all) {
                const QString id = note.value(QStringLiteral("clientId")).toString();
                if (!kept.count(id) && server.takeRelayedNote(note, id.section(QLatin1Char('-'), 0, 0)) == 200)
                    kept.insert(id);
            }
            return kept.size() == all.size();
        },
        std::chrono::seconds(60)))
        << kept.size() << " of " << all.size() << " kept";
    for (const QJsonObject& note : all) {
        EXPECT_EQ(inTake(note), 1) << note.value(QStringLiteral("clientId")).toString().toStdString();
        EXPECT_TRUE(test::waitUntil(
            [&] { return take.reached().contains(note.value(QStringLiteral("text")).toString().left(40).toUtf8()); }))
            << "not in the journal: " << note.value(QStringLiteral("clientId")).toString().toStdString();
    }
    m_cues->stopRecoveryAutosave();
}

// Notes held for a take whose journal hangs, their devices quiet since its
// Stop, leave the next take its own room: a note of the next take from
// another device is taken into that take, not told there is no room.
TEST_F(NotesServerTest, NotesHeldForAStoppedTakesHungJournalLeaveTheNextTakeItsRoom)
{
    NotesServer::Options options = ownServerOptions();
    const QString body(16 * 1024, QLatin1Char('x'));
    const qint64 cost = qint64(body.size() + 16) * 2 + 64 * 2 + 512;
    // Three such notes a station, six in all.
    options.limits.heldNoteBytesPerDevice = 3 * cost + cost / 2;
    options.limits.heldNoteBytes = 6 * cost + cost / 2;
    NotesServer server(options);
    server.configure(m_state.get(), m_cues.get());
    SidecarData first;
    first.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    HungJournalTake take(m_cues, m_dir.filePath(QStringLiteral("Stopped_recovery.json")), first);
    ASSERT_TRUE(take.made());
    m_state->setRecording(true);
    ASSERT_TRUE(server.liveTakeId());
    const QString firstTake = *server.liveTakeId();
    const auto inTake = [&](const QString& text) {
        return int(std::count_if(m_cues->liveNotes().cbegin(), m_cues->liveNotes().cend(),
                                 [&](const NoteEvent& n) { return n.text == text; }));
    };
    for (const QString& station : {QStringLiteral("first station"), QStringLiteral("second station")})
        for (int n = 0; n < 3; ++n) {
            const QString text = QStringLiteral("%1 %2 ").arg(station).arg(n) + body;
            EXPECT_EQ(server.takeRelayedNote({{QStringLiteral("text"), text},
                                              {QStringLiteral("clientId"), QStringLiteral("%1-%2").arg(station).arg(n)}},
                                             station),
                      202);
            EXPECT_EQ(inTake(text), 1);
        }
    m_scheduler.advance(options.limits.noteSaveWait + std::chrono::milliseconds(1));
    test::processEvents(5);

    // The Stop; the next take records (the two stations say no more).
    m_state->setRecording(false);
    SidecarData next;
    next.recordingDate = first.recordingDate.addSecs(300);
    m_cues->beginTake(next, QString(), QStringLiteral("00:00:00:00"));
    m_state->setRecording(true);
    ASSERT_TRUE(server.liveTakeId());
    ASSERT_NE(*server.liveTakeId(), firstTake);
    const QString secondTake = *server.liveTakeId();
    const QString victim = QStringLiteral("A note of the next take ") + body;
    const int status = server.takeRelayedNote(
        {{QStringLiteral("text"), victim}, {QStringLiteral("clientId"), QStringLiteral("next-take")}}, QStringLiteral("third station"));
    EXPECT_TRUE(status == 200 || status == 202) << status;
    EXPECT_EQ(inTake(victim), 1) << "the next take's note was not taken in";

    // That take's journal hangs too and its room fills; a third take
    // begins. The stopped takes' room holds as much as the take recording's:
    // the oldest notes are let go (a resend is taken as a new note), and
    // the third take finds its room whole.
    for (int n = 0; n < 5; ++n) {
        const QString text = QStringLiteral("second take %1 ").arg(n) + body;
        server.takeRelayedNote({{QStringLiteral("text"), text}, {QStringLiteral("clientId"), QStringLiteral("second-take-%1").arg(n)}},
                               n < 3 ? QStringLiteral("fourth station") : QStringLiteral("fifth station"));
        EXPECT_EQ(inTake(text), 1);
    }
    m_scheduler.advance(options.limits.noteSaveWait + std::chrono::milliseconds(1));
    test::processEvents(5);
    m_state->setRecording(false);
    SidecarData third;
    third.recordingDate = first.recordingDate.addSecs(600);
    m_cues->beginTake(third, QString(), QStringLiteral("00:00:00:00"));
    m_state->setRecording(true);
    const QString last = QStringLiteral("A note of the third take ") + body;
    server.takeRelayedNote({{QStringLiteral("text"), last}, {QStringLiteral("clientId"), QStringLiteral("third-take")}},
                           QStringLiteral("third station"));
    EXPECT_EQ(inTake(last), 1) << "the third take's note was not taken in";
    // The oldest notes (the first take's) are no longer held here: sent
    // again, one is taken as its body says; the second take's newest is
    // still held, and filed from what this computer holds.
    std::vector<QString> filed;
    server.setTakeNoteFiler([&filed](const QString&, const NoteEvent& note, const QString&, NotesServer::TakeNoteTold told) {
        filed.push_back(note.text);
        told({TakeNoteFiling::Kind::filed, QStringLiteral("Filed in its take.")});
    });
    struct Resend {
        const char* clientId;
        const char* held;
        QString take;
        bool stillHeld;
    };
    for (const Resend& r : {Resend{"first station-0", "first station 0 ", firstTake, false},
                            Resend{"second-take-4", "second take 4 ", secondTake, true}}) {
        SCOPED_TRACE(r.clientId);
        filed.clear();
        EXPECT_EQ(server.takeRelayedNote({{QStringLiteral("text"), QStringLiteral("Sent again")},
                                          {QStringLiteral("clientId"), QString::fromLatin1(r.clientId)},
                                          {QStringLiteral("takeId"), r.take},
                                          {QStringLiteral("takeTime"), 1.0}},
                                         QStringLiteral("resending station")),
                  200);
        ASSERT_EQ(filed.size(), 1u);
        EXPECT_EQ(filed.front(), r.stillHeld ? QString::fromLatin1(r.held) + body : QStringLiteral("Sent again"));
        EXPECT_EQ(inTake(QStringLiteral("Sent again")), 0) << "a note of the first take went into the third";
    }
    m_cues->stopRecoveryAutosave();
}

// A note held in a take whose journal hangs, the take stopped since, sent
// again: filed in its stopped take as its writer's (whoever sends it again),
// and a note deleted on this computer meanwhile is not brought back: its
// resend is answered kept, so its device lets it go.
TEST_F(NotesServerTest, AHeldNoteSentAgainKeepsItsWriterAndADeletedOneStaysDeleted)
{
    NotesServer::Options options = ownServerOptions();
    NotesServer server(options);
    server.configure(m_state.get(), m_cues.get());
    struct Filed {
        QString take;
        QUuid note;
        QString device;
    };
    std::vector<Filed> filed;
    server.setTakeNoteFiler([&filed](const QString& take, const NoteEvent& note, const QString& device,
                                     NotesServer::TakeNoteTold told) {
        filed.push_back({take, note.id, device});
        told({TakeNoteFiling::Kind::filed, QStringLiteral("Filed in its take.")});
    });
    SidecarData fresh;
    fresh.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    HungJournalTake take(m_cues, m_dir.filePath(QStringLiteral("Writer_recovery.json")), fresh);
    ASSERT_TRUE(take.made());
    m_state->setRecording(true);
    ASSERT_TRUE(server.liveTakeId());
    const QString takeId = *server.liveTakeId();
    const QString writer = QStringLiteral("writing station");
    const QJsonObject kept{{QStringLiteral("text"), QStringLiteral("Filed as its writer's")},
                           {QStringLiteral("clientId"), QStringLiteral("writer-kept")},
                           {QStringLiteral("takeId"), takeId}};
    const QJsonObject deleted{{QStringLiteral("text"), QStringLiteral("Deleted by the operator")},
                              {QStringLiteral("clientId"), QStringLiteral("writer-deleted")},
                              {QStringLiteral("takeId"), takeId}};
    for (const QJsonObject& note : {kept, deleted})
        EXPECT_EQ(server.takeRelayedNote(note, writer), 202);
    m_scheduler.advance(options.limits.noteSaveWait + std::chrono::milliseconds(1));
    test::processEvents(5);
    ASSERT_EQ(m_cues->liveNotes().size(), 2);
    // The Stop; the operator deletes one of its notes in review.
    m_state->setRecording(false);
    const QUuid deletedId = NotesServer::crewNoteId(QStringLiteral("writer-deleted"));
    m_cues->removeNote(deletedId);

    struct Case {
        const char* name;
        QJsonObject note;
        bool filed;
    };
    for (const Case& c : {Case{"sent again by another station", kept, true},
                          Case{"deleted, then sent again", deleted, false}}) {
        SCOPED_TRACE(c.name);
        filed.clear();
        EXPECT_EQ(server.takeRelayedNote(c.note, QStringLiteral("resending station")), 200);
        if (!c.filed) {
            EXPECT_TRUE(filed.empty()) << "a deleted note was filed again";
            continue;
        }
        ASSERT_EQ(filed.size(), 1u);
        EXPECT_EQ(filed.front().take, takeId);
        EXPECT_EQ(filed.front().device, QStringLiteral("station ") + writer);
    }
}

TEST_F(NotesServerTest, CommentsAndDrawingsReachTheNoteAndStrangeNumbersNeverDo)
{
    const NoteEvent note = addNote(QStringLiteral("Spot late"));
    const QString id = note.id.toString(QUuid::WithoutBraces);
    EXPECT_EQ(post(QStringLiteral("/api/note/comment"),
                   QStringLiteral("{\"noteId\":\"%1\",\"text\":\"<b>agreed</b>\",\"author\":\"  Sam  \"}").arg(id).toUtf8())
                  .status,
              200);
    ASSERT_EQ(m_server->noteComments().value(note.id).size(), 1);
    EXPECT_EQ(m_server->noteComments().value(note.id).first().author, QStringLiteral("  Sam  "));
    // A number out of range makes no drawing (the whole body is refused).
    EXPECT_EQ(post(QStringLiteral("/api/note/annotation"),
                   QStringLiteral("{\"noteId\":\"%1\",\"annotation\":[{\"type\":\"line\",\"a\":{\"x\":1e999,\"y\":0},"
                                  "\"b\":{\"x\":0,\"y\":0}}]}")
                       .arg(id)
                       .toUtf8())
                  .status,
              400);
    EXPECT_FALSE(m_cues->notes().first().annotation);
    EXPECT_EQ(post(QStringLiteral("/api/note/annotation"),
                   QStringLiteral("{\"noteId\":\"%1\",\"annotation\":[{\"type\":\"line\",\"a\":{\"x\":0.1,\"y\":0.2},"
                                  "\"b\":{\"x\":0.5,\"y\":0.5}},{\"type\":\"blob\"},7]}")
                       .arg(id)
                       .toUtf8())
                  .status,
              200);
    ASSERT_TRUE(m_cues->notes().first().annotation);
    EXPECT_EQ(m_cues->notes().first().annotation->size(), 1);
    // The comment's markup reaches the page as text inside JSON.
    const QJsonObject d = get(QStringLiteral("/api/state")).json();
    const QJsonObject sent = d.value(QStringLiteral("notes")).toArray().first().toObject();
    EXPECT_EQ(sent.value(QStringLiteral("comments")).toArray().first().toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("<b>agreed</b>"));
    EXPECT_EQ(sent.value(QStringLiteral("annotation")).toArray().size(), 1);
    EXPECT_EQ(post(QStringLiteral("/api/note/annotation"), QStringLiteral("{\"noteId\":\"%1\",\"annotation\":[]}").arg(id).toUtf8())
                  .status,
              200);
    EXPECT_FALSE(m_cues->notes().first().annotation);
}

TEST_F(NotesServerTest, StillUploadsNeverOverwriteAndDownloadsComeFromTheTakesFolder)
{
    const NoteEvent note = addNote(QStringLiteral("Spot 2 late"));
    const QString name = QStringLiteral("note_") + note.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    const QByteArray upload = "{\"imageBase64\":\"data:image/jpeg;base64," + kJpeg.toBase64() + "\"}";
    // No take yet: nowhere to put it.
    EXPECT_EQ(post(QStringLiteral("/api/note-snapshot/") + name, upload).status, 400);
    m_stillFolder = m_dir.filePath(QStringLiteral("Run 3_note_snapshots"));
    EXPECT_EQ(post(QStringLiteral("/api/note-snapshot/") + name, upload).status, 200);
    EXPECT_EQ(post(QStringLiteral("/api/note-snapshot/") + name, upload).status, 409);
    EXPECT_EQ(post(QStringLiteral("/api/note-snapshot/note_x.jpg"), upload).status, 400);
    const Answer notJpeg = post(QStringLiteral("/api/note-snapshot/") + name,
                                "{\"imageBase64\":\"" + QByteArray("GIF89a").toBase64() + "\"}");
    EXPECT_EQ(notJpeg.status, 400);
    EXPECT_EQ(notJpeg.body, QByteArray("Bad image"));
    const Answer tooBig = post(QStringLiteral("/api/note-snapshot/note_2F2504E0-4F89-41D3-9A0C-0305E82C3301.jpg"),
                               "{\"imageBase64\":\"" + QByteArray(70 * 1024, 'A') + "\"}");
    EXPECT_EQ(tooBig.status, 413);
    const Answer still = get(QStringLiteral("/api/note-snapshot/") + name);
    EXPECT_EQ(still.status, 200);
    EXPECT_EQ(still.header("Content-Type"), QByteArray("image/jpeg"));
    EXPECT_EQ(still.body, kJpeg);
    EXPECT_EQ(QDir(*m_stillFolder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A still name in a take's folder that is a link is never followed, wherever
// it leads: to a secrets file beside the show, to a still of another folder,
// or to a link in turn.
TEST_F(NotesServerTest, AStillThatIsALinkIsNotServed)
{
    m_stillFolder = m_dir.filePath(QStringLiteral("Run 4_note_snapshots"));
    ASSERT_TRUE(QDir().mkpath(*m_stillFolder));
    const QString secrets = m_dir.filePath(QStringLiteral("secrets.json"));
    {
        QFile file(secrets);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"notesPin\":\"4821\",\"stagePin\":\"4711\"}");
    }
    const QString elsewhere = m_dir.filePath(QStringLiteral("other.jpg"));
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kJpeg);
    }
    const QDir folder(*m_stillFolder);
    const QString real = QStringLiteral("note_00000000-0000-0000-0000-000000000001.jpg");
    {
        QFile file(folder.filePath(real));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kJpeg);
    }
    struct Link {
        const char* name;
        QString target;
    };
    const Link links[] = {
        {"note_00000000-0000-0000-0000-00000000000A.jpg", secrets},
        {"note_00000000-0000-0000-0000-00000000000B.jpg", elsewhere},
        {"note_00000000-0000-0000-0000-00000000000C.jpg", QStringLiteral("/etc/passwd")},
        {"note_00000000-0000-0000-0000-00000000000D.jpg", folder.filePath(real)},
    };
    for (const Link& link : links)
        ASSERT_TRUE(QFile::link(link.target, folder.filePath(QString::fromLatin1(link.name)))) << link.name;
    for (const Link& link : links) {
        const Answer answer = get(QStringLiteral("/api/note-snapshot/") + QString::fromLatin1(link.name));
        EXPECT_EQ(answer.status, 404) << link.name;
        EXPECT_FALSE(answer.body.contains("4821")) << link.name;
        EXPECT_FALSE(answer.body.contains("root:")) << link.name;
    }
    const Answer still = get(QStringLiteral("/api/note-snapshot/") + real);
    EXPECT_EQ(still.status, 200);
    EXPECT_EQ(still.body, kJpeg);
}

// A take's still folder that is itself a link is not followed either,
// wherever it leads: to another show's stills or to a system folder.
TEST_F(NotesServerTest, AStillFolderThatIsALinkIsNotFollowed)
{
    const QString elsewhere = m_dir.filePath(QStringLiteral("Other show/Run 1_note_snapshots"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString name = QStringLiteral("note_00000000-0000-0000-0000-000000000007.jpg");
    {
        QFile file(QDir(elsewhere).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kJpeg);
    }
    m_stillFolder = m_dir.filePath(QStringLiteral("Run 5_note_snapshots"));
    ASSERT_TRUE(QFile::link(elsewhere, *m_stillFolder));
    const Answer linked = get(QStringLiteral("/api/note-snapshot/") + name);
    EXPECT_EQ(linked.status, 404);
    EXPECT_NE(linked.body, kJpeg);

    // The same still in a real folder is served.
    ASSERT_TRUE(QFile::remove(*m_stillFolder));
    ASSERT_TRUE(QDir().rename(elsewhere, *m_stillFolder));
    const Answer real = get(QStringLiteral("/api/note-snapshot/") + name);
    EXPECT_EQ(real.status, 200);
    EXPECT_EQ(real.body, kJpeg);
}

// The PIN goes in the X-PIN header, never the address; the PIN page trades
// it once for a session cookie (HttpOnly, SameSite=Strict) that carries the
// device from then on, through a lock of its own address too, until the PIN
// changes.
TEST_F(NotesServerTest, APinGuardsEveryRouteButThePinPageAndTheFontsAndLocksAGuessingHost)
{
    EXPECT_FALSE(m_server->setPin(QStringLiteral("12345")));
    EXPECT_FALSE(m_server->setPin(QStringLiteral("12a4")));
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    const Answer pinPage = get(QStringLiteral("/"));
    EXPECT_EQ(pinPage.status, 200);
    EXPECT_TRUE(pinPage.body.contains("Enter PIN"));
    EXPECT_FALSE(pinPage.body.contains("4821"));
    EXPECT_EQ(get(QStringLiteral("/api/state")).status, 401);
    EXPECT_EQ(get(QStringLiteral("/api/state?pin=4821")).status, 401);
    EXPECT_TRUE(get(QStringLiteral("/?pin=4821")).body.contains("Enter PIN"));
    const QStringList rightPin{QStringLiteral("-H"), QStringLiteral("x-PIN:  4821 ")};
    EXPECT_EQ(get(QStringLiteral("/api/state"), rightPin).status, 200);

    const Answer session = post(QStringLiteral("/api/session"), QByteArray(), rightPin);
    EXPECT_EQ(session.status, 204);
    const QByteArray cookie = session.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("corvallet_notes_session=")) << cookie.constData();
    EXPECT_TRUE(cookie.contains("HttpOnly"));
    EXPECT_TRUE(cookie.contains("SameSite=Strict"));
    EXPECT_FALSE(cookie.contains("4821"));
    const QStringList withSession{QStringLiteral("-H"), QStringLiteral("Cookie: ") + QString::fromLatin1(cookie.split(';').first())};
    EXPECT_EQ(post(QStringLiteral("/api/session"), QByteArray(), {QStringLiteral("-H"), QStringLiteral("X-PIN: 0001")}).status, 401);
    const Answer page = get(QStringLiteral("/"), withSession);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("id=\"addNote\""));
    EXPECT_FALSE(page.body.contains("4821"));
    EXPECT_FALSE(page.body.contains("pin="));
    EXPECT_FALSE(page.body.contains("__"));

    // A PIN in the query is not even counted as an attempt.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(get(QStringLiteral("/api/state?pin=0000")).status, 401);
    EXPECT_EQ(get(QStringLiteral("/api/state"), rightPin).status, 200);
    const QStringList wrongPin{QStringLiteral("-H"), QStringLiteral("X-PIN: 0000")};
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i)
        EXPECT_EQ(get(QStringLiteral("/api/state"), wrongPin).status, 401);
    const Answer locked = get(QStringLiteral("/api/state"), rightPin);
    EXPECT_EQ(locked.status, 429);
    // A first lock is short: a mistyping phone is back in seconds.
    EXPECT_EQ(locked.header("Retry-After"), QByteArray("5"));
    // The device with a session is never locked, on the same address.
    EXPECT_EQ(get(QStringLiteral("/api/state"), withSession).status, 200);
    m_scheduler.advance(std::chrono::seconds(6));
    EXPECT_EQ(get(QStringLiteral("/api/state"), rightPin).status, 200);

    // A new PIN ends the session.
    ASSERT_TRUE(m_server->setPin(QStringLiteral("5930")));
    EXPECT_EQ(get(QStringLiteral("/api/state"), withSession).status, 401);
    EXPECT_TRUE(get(QStringLiteral("/"), withSession).body.contains("Enter PIN"));
}

struct RefusalCase {
    const char* header;
    int status;
};

class NotesServerRefusalTest : public NotesServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NotesServerRefusalTest, OtherOriginsAndForeignHostNamesAreRefused)
{
    EXPECT_EQ(get(QStringLiteral("/api/state"), {QStringLiteral("-H"), QString::fromLatin1(GetParam().header)}).status,
              GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Refusals, NotesServerRefusalTest,
                         ::testing::Values(RefusalCase{"Origin: null", 403}, RefusalCase{"Origin: http://evil.example", 403},
                                           RefusalCase{"Host: rebound.evil.example", 403},
                                           RefusalCase{"Host: localhost:8888", 200}, RefusalCase{"Host:", 200}));

TEST_F(NotesServerTest, TheNamesCrewLinksAndTheAdvertisementUseAreServed)
{
    // The share host every crew link and QR code puts in front of the port,
    // and the ".local" name the advertisement's host answers to. (Interface
    // addresses are read on the server's queue, so the first may land later.)
    const QStringList hosts{preferredShareHost(QString()),
                            QSysInfo::machineHostName().toLower() + QStringLiteral(".local")};
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.toStdString());
        const QStringList header{QStringLiteral("-H"), QStringLiteral("Host: ") + host + QStringLiteral(":8888")};
        EXPECT_TRUE(test::waitUntil([&] { return get(QStringLiteral("/api/state"), header).status == 200; }));
    }
}

TEST_F(NotesServerTest, MalformedRequestsAreClosedWithoutAReply)
{
    EXPECT_EQ(raw("GARBAGE\r\n\r\n"), QByteArray());
    EXPECT_EQ(raw("GET /\xff HTTP/1.1\r\n\r\n"), QByteArray());
    EXPECT_EQ(raw(QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(40000, 'a')), QByteArray());
    // A peer that goes quiet after part of its head is cut off at the deadline.
    EXPECT_EQ(raw("GET / HTTP/1.1\r\nHost: 127.0.0.1"), QByteArray());
    // A body shorter than its declared length waits for the rest, and is
    // answered once complete.
    EXPECT_TRUE(raw("POST /api/presence HTTP/1.1\r\nConnection: close\r\nContent-Length: 13\r\n\r\n{\"name\":\"Bo\"}")
                    .startsWith("HTTP/1.1 200 OK"));
}

TEST_F(NotesServerTest, StreamsGetTheirJoinEventThenOneCoalescedPushAndAStalledReaderIsDropped)
{
    QTcpSocket a, b;
    // b's socket takes little from the system, so b can stop reading.
    b.setReadBufferSize(4096);
    for (QTcpSocket* s : {&a, &b}) {
        s->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        s->write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    QByteArray inA, inB;
    ASSERT_TRUE(test::waitUntil([&] {
        inA += a.readAll();
        inB += b.readAll();
        return inA.endsWith("}\n\n") && inB.endsWith("}\n\n");
    }));
    EXPECT_TRUE(inA.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"));
    EXPECT_EQ(inA.indexOf("data: {"), 101);
    EXPECT_EQ(m_server->connectedClients(), 1);
    EXPECT_EQ(m_server->streamCount(), 2);
    inA.clear();
    m_state->setShowName(QStringLiteral("Tosca"));
    m_state->setShowName(QStringLiteral("Tosca 2"));
    m_scheduler.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(test::waitUntil([&] {
        inA += a.readAll();
        return inA.contains("\n\n");
    }));
    EXPECT_EQ(inA.count("data: "), 1);
    EXPECT_TRUE(inA.contains("\"showName\":\"Tosca 2\""));

    // b stops reading: once what the system buffers for it is full, its
    // event stays on its way and it is dropped at a keep-alive, 30 s after
    // one found it so, while a, which reads, keeps its stream.
    for (int i = 0; i < 400; ++i)
        addNote(QString(400, QLatin1Char('n')) + QString::number(i));
    for (int i = 0; i < 150; ++i) {
        inA.clear();
        m_server->scheduleSSEBroadcast();
        m_scheduler.advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(test::waitUntil([&] {
            inA += a.readAll();
            return inA.endsWith("}\n\n");
        })) << i << " " << inA.size() << " " << m_server->streamCount() << " " << inA.right(30).constData();
    }
    EXPECT_EQ(m_server->streamCount(), 2);
    // The keep-alives come one after the other here, with nothing delivered
    // to the main thread between them, as on a loaded machine where the
    // server learns late that its writes went out: a still keeps its stream.
    for (int i = 0; i < 4; ++i)
        m_scheduler.advance(std::chrono::seconds(10));
    EXPECT_EQ(m_server->streamCount(), 1);
    inA.clear();
    m_state->setShowName(QStringLiteral("Tosca 3"));
    m_scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(test::waitUntil([&] {
        inA += a.readAll();
        return inA.contains("\"showName\":\"Tosca 3\"") && inA.endsWith("}\n\n");
    }));
    EXPECT_EQ(m_server->streamCount(), 1);
}

TEST_F(NotesServerTest, DisablingClosesStreamsAndReleasesThePort)
{
    QTcpSocket a;
    a.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    a.write("GET /events HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return m_server->streamCount() == 1; }));
    EXPECT_EQ(m_ports.claims().count(PortRegistry::Owner::notesServer), 1u);
    m_server->setEnabled(false);
    EXPECT_EQ(m_server->connectedClients(), 0);
    EXPECT_EQ(m_ports.claims().count(PortRegistry::Owner::notesServer), 0u);
    EXPECT_TRUE(test::waitUntil([&] { return a.state() != QAbstractSocket::ConnectedState; }));
}

TEST_F(NotesServerTest, ATakenPortIsReportedAndRetriedByTheWatchdog)
{
    UserDefaults defaults(m_dir.filePath(QStringLiteral("other.json")));
    NotesServer::Options options;
    options.defaults = &defaults;
    options.advertise = false;
    options.mainScheduler = &m_scheduler;
    NotesServer other(options);
    other.configure(nullptr, nullptr);
    other.setPort(m_port);
    other.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return !other.statusMessage().isEmpty(); }));
    EXPECT_EQ(other.statusMessage(), QStringLiteral("Port %1 already in use").arg(m_port));
    EXPECT_FALSE(other.isListening());
    m_server->setEnabled(false);
    // The watchdog tries every 10 seconds until the port is free.
    for (int i = 0; i < 5 && !other.isListening(); ++i) {
        m_scheduler.advance(std::chrono::seconds(10));
        test::waitUntil([&] { return other.isListening(); }, std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(other.isListening());
    EXPECT_TRUE(other.statusMessage().isEmpty());
}

// The sockets' queue asks for a short time slice, so a request that wakes it
// on a processor others keep busy is answered without waiting out their
// slices.
TEST_F(NotesServerTest, TheSocketsQueueAsksTheSchedulerForAShortSlice)
{
    const auto sliceOf = [](pid_t thread) { return threadTimeSlice(thread); };
    // Each queue's thread names itself once it runs.
    std::set<pid_t> sockets;
    ASSERT_TRUE(test::waitUntil([&] {
        sockets = test::threadIdsNamed(QStringLiteral("corvallet.notes"));
        return sockets.size() == 1;
    })) << sockets.size() << " sockets' queues";
    // This thread's is the system's.
    const auto systems = sliceOf(pid_t(::syscall(SYS_gettid)));
    ASSERT_TRUE(systems && *systems > 0) << "the kernel reports no time slice for a normal thread (Linux 6.12 or later "
                                            "is needed)";
    const std::uint64_t asked = std::chrono::nanoseconds(NotesServer::Limits{}.socketsSlice).count();
    ASSERT_GT(asked, 0u);
    ASSERT_LT(asked, *systems);
    // Asked on the queue itself, once it runs.
    EXPECT_TRUE(test::waitUntil([&] { return sliceOf(*sockets.begin()) == asked; }))
        << "slice " << sliceOf(*sockets.begin()).value_or(0) << " ns, the system's " << *systems << " ns";
}

TEST(NotesServerSettingsTest, StoredValuesAndTheirDefaults)
{
    UserDefaults defaults(QDir(test::makeTempDir(QStringLiteral("notesdefaults"))).filePath(QStringLiteral("d.json")));
    defaults.set(QStringLiteral("corvallet.notes.port"), qint64(-3));
    defaults.set(QStringLiteral("corvallet.notes.pin"), QStringLiteral("12 4"));
    NotesServer::Options options;
    options.defaults = &defaults;
    options.advertise = false;
    NotesServer server(options);
    EXPECT_EQ(server.port(), 8888);
    EXPECT_FALSE(server.enabled());
    EXPECT_EQ(server.pin(), QString());
    EXPECT_EQ(NotesServer::lockedTimeText(4500, QStringLiteral("x")), QStringLiteral("75:00.00 \u00b7 x"));
    EXPECT_TRUE(NotesServer::isValidSnapshotName(QStringLiteral("note_ABC-123.jpg")));
    EXPECT_FALSE(NotesServer::isValidSnapshotName(QStringLiteral("note_..jpg")));
    EXPECT_FALSE(NotesServer::isValidSnapshotName(QStringLiteral("note_a b.jpg")));
}

}  // namespace

}  // namespace NotesServerTest_cpp
