// The crew's own stations against this project's live notes server and its
// stage display server while strangers guess the PIN from 1,000 addresses,
// IPv4 and IPv6 of one /64, over real sockets in a network namespace of the
// test's own (loopback aliases). The servers' clock stands still, so the
// guess budget stays spent for the whole attack.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "notesserver/NotesServer.h"
#include "shared-client/CrewHTTP.h"
#include "shared-client/LANChatClient.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/net/SSEClient.h"
#include "shared-client/notes/LANNotesClient.h"
#include "shared-client/misc/StageMessagingClient.h"
#include "shared-client/notes/NoteActions.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/LogCapture.h"
#include "support/LoopbackAliases.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace CrewClientsThroughAGuessingAttackTest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::waitUntil;

namespace {

const QString kPin = QStringLiteral("4821");

class CrewClientsThroughAGuessingAttack : public ::testing::Test {
protected:
    void start()
    {
        CrewHTTP::forgetPinSessions();
        m_dir = QDir(corvallet::test::makeTempDir(QStringLiteral("crewattack")));
        m_defaults = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("host.json")));
        m_state = std::make_unique<corvallet::AppState>(*m_defaults, m_scheduler);
        m_cues = std::make_unique<corvallet::CueManager>(m_scheduler);
        corvallet::NotesServer::Options options;
        options.defaults = m_defaults.get();
        options.advertise = false;
        options.mainScheduler = &m_scheduler;
        options.log = &corvallet::AppLogManager::shared();
        m_server = std::make_unique<corvallet::NotesServer>(options);
        m_server->configure(m_state.get(), m_cues.get());
        ASSERT_TRUE(m_server->setPin(kPin));
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(waitUntil([this] { return m_server->isListening(); }));
        m_port = m_server->boundPort();
    }

    // The stage display server instead, with the same PIN.
    void startStageDisplay()
    {
        CrewHTTP::forgetPinSessions();
        m_dir = QDir(corvallet::test::makeTempDir(QStringLiteral("crewstageattack")));
        m_defaults = std::make_unique<corvallet::UserDefaults>(m_dir.filePath(QStringLiteral("host.json")));
        m_defaults->set(QLatin1String(corvallet::StageDisplaySettingsKeys::port), 0);
        corvallet::CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        options.log = &corvallet::AppLogManager::shared();
        m_stage = std::make_unique<corvallet::CorvalletLiveServer>(options);
        ASSERT_TRUE(waitUntil([this] { return m_stage->isPinLoaded(); }));
        m_stage->setPin(kPin);
        ASSERT_TRUE(waitUntil([this] { return m_stage->pin() == kPin; }));
        m_stage->setPort(0);
        m_stage->setEnabled(true);
        ASSERT_TRUE(waitUntil([this] { return m_stage->isListening(); }));
        m_port = *m_stage->boundPort();
    }

    void TearDown() override
    {
        CrewHTTP::forgetPinSessions();
        if (m_server)
            waitUntil([this] { return m_server->streamCount() == 0; }, std::chrono::seconds(1));
        m_server.reset();
        m_stage.reset();
    }

    struct Reply {
        int status = 0;
        QByteArray head;
        QByteArray cookie;  // the Set-Cookie value's name=value
    };
    // `request` from `from`; a stream's answer is its head and first event.
    Reply send(const QString& from, const QByteArray& request)
    {
        corvallet::test::LoopbackHttpClient client(from, m_port);
        EXPECT_TRUE(client.connected()) << from.toStdString();
        client.send(request);
        waitUntil([&] { return client.closed() || client.holdsWholeReply() || corvallet::test::holdsFirstEvent(client); },
                  std::chrono::seconds(60));
        const QByteArray answer = client.received();
        Reply reply{client.status(), answer.left(answer.indexOf("\r\n\r\n") + 2), {}};
        const qsizetype at = reply.head.indexOf("\r\nSet-Cookie: ");
        if (at >= 0)
            reply.cookie = reply.head.mid(at + 14, reply.head.indexOf(';', at) - at - 14);
        return reply;
    }
    static QByteArray request(const QByteArray& line, const QByteArray& fields, const QByteArray& body = {})
    {
        return line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "Content-Length: " + QByteArray::number(body.size())
               + "\r\nConnection: close\r\n\r\n" + body;
    }
    static QByteArray pinField(const QString& pin) { return "X-PIN: " + pin.toLatin1() + "\r\n"; }

    // Stranger `i`: even ones IPv4, odd ones IPv6 of the crew's own /64.
    static QString stranger(int i)
    {
        return i % 2 == 0 ? corvallet::test::aliasAddress(1 + i / 2 / 250, i / 2 % 250)
                          : corvallet::test::aliasAddress6(0, 0x100 + i / 2);
    }

    // A wrong PIN from each of strangers `first` .. `first + count - 1`, all
    // at once, each to `line`; the statuses counted in `statuses`.
    void guess(int first, int count, std::map<int, int>& statuses, const QByteArray& line = "GET /api/state")
    {
        corvallet::test::LoopbackHttpClients clients;
        for (int i = first; i < first + count; ++i) {
            QString pin = QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
            if (pin == kPin)
                pin = QStringLiteral("0000");
            corvallet::test::openLoopbackClients(clients, stranger(i), m_port, 1, request(line, pinField(pin)));
        }
        for (const auto& client : clients) {
            client->answer();
            ++statuses[client->status()];
        }
    }

    ServerEndpoint endpoint() const { return ServerEndpoint::lan(QStringLiteral("127.0.0.1"), m_port, kPin); }

    corvallet::ManualScheduler m_scheduler;
    QDir m_dir;
    std::unique_ptr<corvallet::UserDefaults> m_defaults;
    std::unique_ptr<corvallet::AppState> m_state;
    std::unique_ptr<corvallet::CueManager> m_cues;
    std::unique_ptr<corvallet::NotesServer> m_server;
    std::unique_ptr<corvallet::CorvalletLiveServer> m_stage;
    quint16 m_port = 0;
};

// What the application's crew monitor station asks of the host, each through
// its own client; the host answers each (a draft is refused only because the
// show is not recording).
struct StationRequest {
    const char* name;
    std::function<corvallet::Expected<void>(const ServerEndpoint& endpoint, const QString& noteId)> run;
};

template <typename T>
corvallet::Expected<void> outcome(const corvallet::Expected<T>& result)
{
    if (!result)
        return result.error();
    return {};
}

const StationRequest kStationRequests[] = {
    {"notes: the state", [](const ServerEndpoint& e, const QString&) { return outcome(awaitTask(LANNotesClient::from(e)->fetchState())); }},
    {"notes: presence",
     [](const ServerEndpoint& e, const QString&) { return awaitTask(LANNotesClient::from(e)->presence(QStringLiteral("Monitor"))); }},
    {"notes: a draft",
     [](const ServerEndpoint& e, const QString&) -> corvallet::Expected<void> {
         const auto draft = awaitTask(LANNotesClient::from(e)->draft());
         if (!draft && NotesAPIError::from(draft.error()) == NotesAPIError::notRecording())
             return {};
         return outcome(draft);
     }},
    {"notes: a note",
     [](const ServerEndpoint& e, const QString&) {
         return awaitTask(LANNotesClient::from(e)->submit(
             NoteSubmission::make(QStringLiteral("Cue 12 late"), QStringLiteral("lighting"), {}, QStringLiteral("Monitor"))));
     }},
    {"chat: the messages",
     [](const ServerEndpoint& e, const QString&) { return outcome(awaitTask(LANChatClient::from(e)->fetch(std::nullopt))); }},
    {"chat: a message",
     [](const ServerEndpoint& e, const QString&) {
         ChatAPI::SendRequest message;
         message.authorName = QStringLiteral("Monitor");
         message.body = QStringLiteral("Standby");
         return awaitTask(LANChatClient::from(e)->send(message));
     }},
    {"note actions: a comment",
     [](const ServerEndpoint& e, const QString& noteId) {
         return awaitTask(NoteActions(e).addComment(noteId, QStringLiteral("Agreed"), QStringLiteral("Monitor")));
     }},
};

// Devices that send the PIN in X-PIN with every request, as any HTTP client
// may, and keep the cookie of their first answer, each with the request that
// first answer is to.
struct PinDevice {
    const char* name;
    const char* address;
    const char* first;  // "state", "stream" or "note"
    bool mistypedFirst;  // one wrong PIN before the right one
};
const PinDevice kPinDevices[] = {
    {"phone whose first answer is the state", "10.77.0.10", "state", false},
    {"phone in the strangers' /64 whose first answer is its stream", "fd77::c0de", "stream", false},
    {"tablet whose first answer is to its note", "10.77.0.11", "note", false},
    {"phone that mistyped the PIN once", "10.77.0.12", "state", true},
};

// Devices that give the stage display's PIN, each its own way, in their
// first request and keep the cookie of its answer; each sends its later
// messages with that cookie and, as it did at first, its PIN.
struct StagePinDevice {
    const char* name;
    const char* address;
    const char* first;  // the first request's line
    const char* pinWay;  // "header", "address" or "form"
    bool mistypedFirst;  // one wrong PIN before the right one
};
const StagePinDevice kStagePinDevices[] = {
    {"remote whose first answer is to its message", "10.77.0.10", "POST /api/message?action=mask-off", "header", false},
    {"tablet whose first answer is to a show state", "10.77.0.11", "POST /api/showstate?action=preshow", "header", false},
    {"phone in the strangers' /64 whose first answer is the messaging page", "fd77::c0de", "GET /messaging", "header",
     false},
    {"controller that gives the PIN in its address", "10.77.0.13", "POST /api/message?action=mask-off", "address", false},
    {"browser that gave the messaging page's form", "10.77.0.14", "POST /messaging", "form", false},
    {"remote that mistyped the PIN once", "10.77.0.12", "POST /api/message?action=mask-off", "header", true},
};

QByteArray stageRequest(const StagePinDevice& device, QByteArray line, const QString& pin, const QByteArray& cookie)
{
    const std::string way = device.pinWay;
    QByteArray fields = cookie.isEmpty() ? QByteArray() : "Cookie: " + cookie + "\r\n";
    QByteArray body;
    if (way == "header") {
        fields += "X-PIN: " + pin.toLatin1() + "\r\n";
    } else if (way == "address") {
        line += (line.contains('?') ? "&pin=" : "?pin=") + pin.toLatin1();
    } else if (line.startsWith("POST /messaging")) {
        fields += "Content-Type: application/x-www-form-urlencoded\r\n";
        body = "pin=" + pin.toLatin1();
    }
    return line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "Content-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// Every station that gave the PIN before the attack holds a session and has
// every request answered through it: the native clients, and devices that
// send the PIN in X-PIN every time. A new device that gives the right PIN
// during the attack waits like anyone (the budget bounds guesses, and the
// right PIN is not told apart), and the operator's notices name only the
// strangers, never a crew device, and never carry a session's cookie.
TEST_F(CrewClientsThroughAGuessingAttack, EveryStationThatGaveThePinIsAnsweredAndNoneIsNamedAGuesser)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start();
    corvallet::test::LogCapture log(QStringLiteral("notes"));
    corvallet::NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Late GO");
    note.wallClock = QDateTime::currentDateTimeUtc();
    m_cues->setNotes({note});
    const QString noteId = note.id.toString(QUuid::WithoutBraces);

    // Nobody guessing yet: each station gives the PIN, its own way.
    ASSERT_TRUE(kStationRequests[0].run(endpoint(), noteId));
    std::map<std::string, QByteArray> cookies;
    for (const PinDevice& device : kPinDevices) {
        const QString from = QString::fromLatin1(device.address);
        if (device.mistypedFirst) {
            ASSERT_EQ(send(from, request("GET /api/state", pinField(QStringLiteral("0000")))).status, 401) << device.name;
        }
        const std::string first = device.first;
        const QByteArray line = first == "stream" ? "GET /events" : first == "note" ? "POST /api/note" : "GET /api/state";
        const QByteArray body = first == "note" ? R"({"text":"Spot 3 late","category":"lighting"})" : "";
        const Reply reply = send(from, request(line, pinField(kPin), body));
        ASSERT_EQ(reply.status, 200) << device.name;
        ASSERT_FALSE(reply.cookie.isEmpty()) << device.name << ": no session in " << reply.head.toStdString();
        cookies[device.name] = reply.cookie;
    }

    // The attack, 50 strangers at a time; after each batch every station asks
    // again, and a new device tries the right PIN.
    constexpr int kStrangers = 1000;
    constexpr int kBatch = 50;
    const QString newDevice = QStringLiteral("10.77.0.20");
    std::map<int, int> strangerStatuses;
    int stationAsked = 0;
    for (int first = 0; first < kStrangers; first += kBatch) {
        guess(first, kBatch, strangerStatuses);
        for (const StationRequest& asked : kStationRequests) {
            ++stationAsked;
            const corvallet::Expected<void> answered = asked.run(endpoint(), noteId);
            EXPECT_TRUE(answered) << asked.name << " after " << first + kBatch << " strangers: "
                                  << (answered ? std::string() : answered.error().message.toStdString());
        }
        for (const PinDevice& device : kPinDevices) {
            ++stationAsked;
            const Reply reply = send(QString::fromLatin1(device.address),
                                     request("GET /api/state", pinField(kPin) + "Cookie: " + cookies[device.name] + "\r\n"));
            EXPECT_EQ(reply.status, 200) << device.name << " after " << first + kBatch << " strangers";
        }
        EXPECT_EQ(send(newDevice, request("POST /api/session", pinField(kPin))).status, 429) << first + kBatch;
    }
    std::printf("%d strangers guessed (%d checked, %d refused); the stations asked %d times\n", kStrangers,
                strangerStatuses[401], strangerStatuses[429], stationAsked);
    EXPECT_EQ(strangerStatuses[401] + strangerStatuses[429], kStrangers);
    EXPECT_LE(strangerStatuses[401], corvallet::NotesPinGuard::failureBudget);
    ASSERT_TRUE(m_server->pinGuessingUnderWay());

    // A stream the native station opens now is let in by its session.
    const std::unique_ptr<SSEClient> stream(LANNotesClient::from(endpoint())->events(nullptr));
    int states = 0;
    QObject::connect(stream.get(), &SSEClient::stateReceived, [&states] { ++states; });
    stream->start();
    EXPECT_TRUE(waitUntil([&] { return states > 0; }, std::chrono::seconds(60))) << "the station's stream was not let in";
    stream->stop();

    // The next look tells where the guessing comes from now: strangers only.
    m_scheduler.advance(corvallet::NotesPinGuard::guessingLookEvery);
    log.settle();
    const QStringList told = log.lines().filter(QStringLiteral("Live Notes PIN"));
    ASSERT_FALSE(told.filter(QStringLiteral("Someone is guessing")).isEmpty());
    ASSERT_FALSE(told.filter(QStringLiteral("goes on")).isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    QStringList crew{newDevice, QStringLiteral("127.0.0.1")};
    for (const PinDevice& device : kPinDevices)
        crew.append(QString::fromLatin1(device.address));
    for (const QString& line : told)
        for (const QString& address : crew)
            EXPECT_FALSE(line.contains(address)) << address.toStdString() << " named in: " << line.toStdString();
    for (const QString& line : log.lines())
        for (const auto& [name, cookie] : cookies)
            EXPECT_FALSE(line.contains(QString::fromLatin1(cookie.mid(cookie.indexOf('=') + 1)))) << line.toStdString();
}

// The same for the stage display: the native stage-messaging sender and
// devices that gave the PIN in its header, in their controller's address or
// in the messaging page's form each hold a session from the answer to the
// request that gave it, whatever its route, and have every message answered
// through the attack. A new device with the right PIN waits like anyone, and
// the notices name only the strangers.
TEST_F(CrewClientsThroughAGuessingAttack, EveryStageMessagingDeviceThatGaveThePinIsAnsweredAndNoneIsNamedAGuesser)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    startStageDisplay();
    corvallet::test::LogCapture log(QStringLiteral("stagedisplay"));
    const StageMessagingClient sender(ServerEndpoint::lan(QStringLiteral("127.0.0.1"), m_port), kPin, m_port);
    const StageMessageAction showStop{StageMessageAction::Preset{QStringLiteral("show-stop")}};

    // Nobody guessing yet: each station gives the PIN, its own way.
    ASSERT_TRUE(awaitTask(sender.send(showStop)));
    std::map<std::string, QByteArray> cookies;
    for (const StagePinDevice& device : kStagePinDevices) {
        const QString from = QString::fromLatin1(device.address);
        if (device.mistypedFirst) {
            ASSERT_EQ(send(from, stageRequest(device, device.first, QStringLiteral("0000"), {})).status, 401) << device.name;
        }
        const Reply reply = send(from, stageRequest(device, device.first, kPin, {}));
        ASSERT_EQ(reply.status, 200) << device.name;
        ASSERT_TRUE(reply.cookie.startsWith("corvallet_live_session=")) << device.name << ": no session in "
                                                                         << reply.head.toStdString();
        cookies[device.name] = reply.cookie;
    }

    // The attack, 50 strangers at a time; after each batch every station
    // sends a message again, and a new device tries the right PIN.
    constexpr int kStrangers = 1000;
    constexpr int kBatch = 50;
    const QString newDevice = QStringLiteral("10.77.0.20");
    std::map<int, int> strangerStatuses;
    int stationAsked = 0;
    for (int first = 0; first < kStrangers; first += kBatch) {
        guess(first, kBatch, strangerStatuses, "POST /api/message?action=clear");
        ++stationAsked;
        const corvallet::Expected<void> sent = awaitTask(sender.send(showStop));
        EXPECT_TRUE(sent) << "the native sender after " << first + kBatch
                          << " strangers: " << (sent ? std::string() : sent.error().message.toStdString());
        for (const StagePinDevice& device : kStagePinDevices) {
            ++stationAsked;
            const Reply reply = send(QString::fromLatin1(device.address),
                                     stageRequest(device, "POST /api/message?action=mask-off", kPin, cookies[device.name]));
            EXPECT_EQ(reply.status, 200) << device.name << " after " << first + kBatch << " strangers";
        }
        EXPECT_EQ(send(newDevice, request("POST /api/session", pinField(kPin))).status, 429) << first + kBatch;
    }
    std::printf("%d strangers guessed (%d checked, %d refused); the stations asked %d times\n", kStrangers,
                strangerStatuses[401], strangerStatuses[429], stationAsked);
    EXPECT_EQ(strangerStatuses[401] + strangerStatuses[429], kStrangers);
    EXPECT_LE(strangerStatuses[401], corvallet::NotesPinGuard::failureBudget);
    ASSERT_TRUE(m_stage->pinGuessingUnderWay());

    // The next look tells where the guessing comes from now: strangers only.
    m_scheduler.advance(corvallet::NotesPinGuard::guessingLookEvery);
    log.settle();
    const QStringList told = log.lines().filter(QStringLiteral("stage display PIN"));
    ASSERT_FALSE(told.filter(QStringLiteral("Someone is guessing")).isEmpty());
    ASSERT_FALSE(told.filter(QStringLiteral("goes on")).isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    QStringList crew{newDevice, QStringLiteral("127.0.0.1")};
    for (const StagePinDevice& device : kStagePinDevices)
        crew.append(QString::fromLatin1(device.address));
    for (const QString& line : told)
        for (const QString& address : crew)
            EXPECT_FALSE(line.contains(address)) << address.toStdString() << " named in: " << line.toStdString();
    for (const QString& line : log.lines())
        for (const auto& [name, cookie] : cookies)
            EXPECT_FALSE(line.contains(QString::fromLatin1(cookie.mid(cookie.indexOf('=') + 1)))) << line.toStdString();
}

}  // namespace CrewClientsThroughAGuessingAttackTest_cpp
