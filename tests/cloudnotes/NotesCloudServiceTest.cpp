// The cloud client against a fake of the cloud notes service on 127.0.0.1:
// session creation, pushes with token recovery, sync-back, faults, and the
// tokens kept out of the defaults.
#include "cloudnotes/NotesCloudClient.h"
#include "cloudnotes/NotesCloudPushLoop.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudTick.h"
#include "cloudnotes/NotesCloudTokenStore.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudGate.h"
#include "shared-client/KitLog.h"
#include "shared-client/RealtimeHub.h"
#include "support/FakeCloudNotesService.h"
#include "NotesCloudTestRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QNetworkReply>
#include <QThread>

namespace corvallet {
namespace NotesCloudServiceTest_cpp {

namespace {

using test::FakeCloudNotesService;
using test::TestHttpServer;

// The epoch is the value the sync compares with the show's mark, so it decides whether a note is
// taken in.
QJsonObject cloudNoteJson(const QUuid& id, const QString& text, double epoch)
{
    return {{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("text"), text},
            {QStringLiteral("wallClockEpoch"), epoch},
            {QStringLiteral("department"), QStringLiteral("sound")},
            {QStringLiteral("author"), QStringLiteral("Kim")}};
}

TEST(NotesCloudService, APushWithoutATokenCreatesTheSessionKeepsTheTokenSecretAndCarriesTheNotes)
{
    // The capture is made before the rig, so it also covers what the client logs while it is set
    // up and is still there when the rig goes.
    KitLogCapture log;
    CloudRig rig;
    rig.countPushes();
    rig.cues.addNote(rig.note(QStringLiteral("Spot late")));
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(QStringLiteral("BCDFGH"));
    // A true result says that the push came to an end, not that it was accepted. The verdict and
    // its reason are in lastAccepted and lastReason.
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_TRUE(rig.lastAccepted) << rig.lastReason.toStdString();

    ASSERT_TRUE(rig.cloud.hasShow(QStringLiteral("BCDFGH")));
    // This is a reference to the service's own record, so the second push further down shows up in
    // it without asking again.
    const FakeCloudNotesService::Show& show = rig.cloud.show(QStringLiteral("BCDFGH"));
    ASSERT_EQ(show.creates.size(), 1);
    EXPECT_EQ(show.creates[0].value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet"));
    // A missing key would fail this check: the request has to carry the password key with a JSON
    // null.
    EXPECT_TRUE(show.creates[0].value(QStringLiteral("password")).isNull());
    ASSERT_EQ(show.pushes.size(), 1);
    const QJsonArray notes = show.pushes[0].value(QStringLiteral("notes")).toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("Spot late"));
    EXPECT_EQ(notes[0].toObject().value(QStringLiteral("department")).toString(), QStringLiteral("lighting"));
    EXPECT_TRUE(rig.client->isOnline());
    EXPECT_EQ(rig.client->syncedNoteIDs().size(), 1);

    // The token lives in the secret store under the show's account, never in the defaults.
    EXPECT_EQ(rig.secrets.read(QStringLiteral("corvallet.cloud.pushToken.BCDFGH")), show.token);
    // The defaults are written out first, so that the file read next holds what is in memory. If
    // there is no file, nothing was written and there is nothing to search.
    rig.defaults.synchronize();
    QFile file(rig.defaults.filePath());
    if (file.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(file.readAll().contains(show.token.toUtf8()));
    }

    EXPECT_TRUE(log.mentions(QStringLiteral("session created for BCDFGH")));
    // The line about the new session is expected just before this, which shows that the capture
    // works and gives the absence of the token some weight.
    EXPECT_FALSE(log.mentions(show.token));

    // Unchanged notes are left out of the next push; the ids stay synced.
    ASSERT_TRUE(rig.pushOnce());
    ASSERT_EQ(show.pushes.size(), 2);
    EXPECT_FALSE(show.pushes[1].contains(QStringLiteral("notes")));
    EXPECT_EQ(rig.client->syncedNoteIDs().size(), 1);
}

TEST(NotesCloudService, ACreatedSessionUploadsTheReportLogoAsPNG)
{
    CloudRig rig;
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(logo.save(&buffer, "JPG"));
    // The logo is stored as JPEG bytes, while the service has to get a PNG: the client must decode
    // and encode again, not pass the bytes on. The size of 8 by 4 has to survive that.
    rig.state.setSessionReportLogoData(jpeg);
    // The outer optional says that the call has finished, the inner one holds an error text. An
    // empty inner value is therefore success, and one optional alone couldn't tell it from "still
    // running".
    std::optional<std::optional<QString>> outcome;
    spawnOnMain([&]() -> QCoro::Task<void> {
        outcome = co_await rig.client->createSession(QStringLiteral("FGHJKL"), QStringLiteral("Hamlet"));
    });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
    ASSERT_EQ(rig.cloud.show(QStringLiteral("FGHJKL")).logos.size(), 1);
    const QByteArray sent = QByteArray::fromBase64(
        rig.cloud.show(QStringLiteral("FGHJKL")).logos[0].value(QStringLiteral("imageBase64")).toString().toLatin1());
    // The hex escape ends before the P, which is no hex digit, so this is the byte 0x89 followed
    // by PNG, the start of the PNG signature.
    EXPECT_TRUE(sent.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(sent).size(), QSize(8, 4));
}

TEST(NotesCloudService, ARefusedTokenIsReplacedOnceAndASecondRefusalEndsTheLoop)
{
    CloudRig rig;
    rig.countPushes();
    rig.client->setEnabled(true);
    // The service issues its first token here, but the client is given another one, so the first
    // push is bound to be refused.
    rig.cloud.issueToken(QStringLiteral("KLMNPQ"));
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.KLMNPQ"), QStringLiteral("stale-token"));
    rig.client->activateSessionCode(QStringLiteral("KLMNPQ"));
    EXPECT_EQ(rig.client->pushToken(), QStringLiteral("stale-token"));

    // One push covers the whole recovery: the refusal, a new session with the second token, and
    // the repeat with that token.
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_TRUE(rig.lastAccepted) << rig.lastReason.toStdString();
    EXPECT_EQ(rig.cloud.show(QStringLiteral("KLMNPQ")).tokensIssued, 2);
    EXPECT_EQ(rig.client->pushToken(), rig.cloud.show(QStringLiteral("KLMNPQ")).token);

    // 401 on the push and again on the retry after the new session.
    const QString push = QStringLiteral("/api/livenotes/KLMNPQ/push");
    // Two refusals are queued: the first meets the push, the second its repeat. The session made
    // between them is the third token issued. After that the client gives up with the second
    // refusal's reason instead of registering again without end.
    rig.cloud.fail(QStringLiteral("POST"), push, {401, {}, QByteArrayLiteral("{}")});
    rig.cloud.fail(QStringLiteral("POST"), push, {401, {}, QByteArray(R"({"reason":"token revoked"})")});
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_FALSE(rig.lastAccepted);
    EXPECT_EQ(rig.lastReason, QStringLiteral("token revoked"));
    EXPECT_EQ(rig.client->statusMessage(), QStringLiteral("token revoked"));
    EXPECT_EQ(rig.cloud.show(QStringLiteral("KLMNPQ")).tokensIssued, 3);
}

TEST(NotesCloudService, ARefusalOfATokenAlreadyReplacedKeepsTheNewToken)
{
    // The push goes with the first token; while it is under way the client
    // gets the show's next token (another registration answered). The
    // refusal of the first must not throw the second away: the push goes
    // again with it and the show is not registered a third time.
    CloudRig rig;
    rig.countPushes();
    rig.client->setEnabled(true);
    const QString code = QStringLiteral("BCDFGH");
    const QString first = rig.cloud.issueToken(code);
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, first);
    rig.client->activateSessionCode(code);
    ASSERT_EQ(rig.client->pushToken(), first);

    // A copy is needed: the responder is about to be replaced, and the replacement hands requests
    // on to the old one.
    const auto routes = rig.cloud.server().responder;
    QString second;
    rig.cloud.server().responder = [&](const TestHttpServer::Request& request) {
        // The empty second token limits the exchange to the first push. The repeat then goes
        // straight to the normal routes.
        if (second.isEmpty() && request.method == "POST" && request.path().endsWith(QStringLiteral("/push"))) {
            second = rig.cloud.issueToken(code);
            rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, second);
            // Activating the same code again makes the client read the secret store afresh, which
            // is how it comes to hold the second token while its push with the first is still
            // open.
            rig.client->activateSessionCode(code);
        }
        // The service has moved on to the second token by now, so the request with the first one
        // is refused here.
        return routes(request);
    };
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_TRUE(rig.lastAccepted) << rig.lastReason.toStdString();
    EXPECT_EQ(rig.client->pushToken(), second);
    // One token from the start and one from the exchange. A third would mean that the client had
    // registered the show again.
    EXPECT_EQ(rig.cloud.show(code).tokensIssued, 2);
    EXPECT_FALSE(rig.cloud.show(code).pushes.isEmpty());
}

// The reason is given as a beginning, because the text after "network: " comes from the network
// layer and can differ between systems. The last field tells whether the client still counts as
// online: an answer with an error status proves that the service is reachable, no answer doesn't.
struct PushFault {
    const char* name;
    TestHttpServer::Reply reply;
    const char* reasonStart;
    bool online;
};

class NotesCloudPushFaults : public ::testing::TestWithParam<PushFault> {};

TEST_P(NotesCloudPushFaults, AFailedPushIsAClearStatusAndTheNotesGoAgainNextTime)
{
    const PushFault& fault = GetParam();
    CloudRig rig(400);
    rig.countPushes();
    rig.cues.addNote(rig.note(QStringLiteral("Fly bar wobbles")));
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(QStringLiteral("RSTVWX"));
    // The note is accepted here, so an unchanged repeat would normally leave it out. That makes
    // its presence in the last push meaningful: the failure must have made the client forget what
    // it had sent.
    ASSERT_TRUE(rig.pushOnce());
    ASSERT_TRUE(rig.lastAccepted);

    // Qt sends a request again once when its connection was dropped before
    // any answer, so a reset is scripted twice.
    for (int i = 0; i < (fault.reply.reset ? 2 : 1); ++i)
        rig.cloud.fail(QStringLiteral("POST"), QStringLiteral("/api/livenotes/RSTVWX/push"), fault.reply);
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_FALSE(rig.lastAccepted);
    EXPECT_TRUE(rig.lastReason.startsWith(QString::fromLatin1(fault.reasonStart))) << rig.lastReason.toStdString();
    EXPECT_EQ(rig.client->statusMessage(), rig.lastReason);
    EXPECT_EQ(rig.client->isOnline(), fault.online);

    // Nothing is lost: the next push carries the unchanged note again.
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_TRUE(rig.lastAccepted) << rig.lastReason.toStdString();
    const QList<QJsonObject>& pushes = rig.cloud.show(QStringLiteral("RSTVWX")).pushes;
    // The scripted failures don't reach the service's list of pushes, so it holds the first push
    // and the one after the fault.
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes.last().value(QStringLiteral("notes")).toArray().size(), 1);
}

// Where the body has a reason that is text, it becomes the status. A body that isn't JSON or a
// reason that is a number falls back to the HTTP status. The last argument names the cases, and
// GoogleTest takes just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Faults, NotesCloudPushFaults,
    ::testing::Values(
        PushFault{"serverError", {500, {}, QByteArray(R"({"reason":"database down"})")}, "database down", true},
        PushFault{"notJson", {500, {}, QByteArrayLiteral("<html>oops</html>")}, "HTTP 500", true},
        PushFault{"forbidden", {403, {}, QByteArray(R"({"reason":"plan limit","noteCount":12})")}, "plan limit", true},
        PushFault{"wrongTypes", {400, {}, QByteArray(R"({"reason":42})")}, "HTTP 400", true},
        PushFault{"reset", {200, {}, {}, false, true}, "network: ", false},
        PushFault{"stall", {200, {}, {}, true, false}, "network: ", false}),
    [](const ::testing::TestParamInfo<PushFault>& info) { return std::string(info.param.name); });

TEST(NotesCloudService, TooManyRequestsPausesTheCloudAndLogsTheHeldBackPushOnce)
{
    CloudRig rig;
    rig.countPushes();
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(QStringLiteral("VWXYZB"));
    ASSERT_TRUE(rig.pushOnce());
    ASSERT_TRUE(rig.lastAccepted);
    rig.cloud.fail(QStringLiteral("POST"), QStringLiteral("/api/livenotes/VWXYZB/push"),
                   {429, {{QByteArrayLiteral("Retry-After"), QByteArrayLiteral("90")}}, QByteArrayLiteral("slow down")});
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_FALSE(rig.lastAccepted);
    EXPECT_TRUE(rig.client->edgeBlocked());
    EXPECT_EQ(rig.client->statusMessage(), QStringLiteral("HTTP 429"));
    // The count is taken after the 429, so an unchanged count later proves that the held-back push
    // didn't go out at all.
    const int served = rig.cloud.server().requestCount();
    // A push that is held back still comes to an end and reports a reason, so whoever waits for it
    // isn't left hanging.
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_TRUE(rig.lastReason.startsWith(QStringLiteral("held back"))) << rig.lastReason.toStdString();
    EXPECT_EQ(rig.cloud.server().requestCount(), served);
    EXPECT_FALSE(rig.client->isOnline());
    // The held-back push leaves the edge text in place: 90 s left is two minutes.
    EXPECT_EQ(rig.client->statusMessage(),
              QStringLiteral("127.0.0.1 is refusing this network's connections, cloud sync paused for 2 min (firewall / rate ban?)"));
}

TEST(NotesCloudService, ABurstOfChangesIsOneDebouncedPushAndAnUnchangedStateNone)
{
    CloudRig rig;
    const QString code = QStringLiteral("DFGHJK");
    // With the token in place beforehand, the burst needs no session to be created, and one push
    // is all that should finish.
    rig.cloud.issueToken(code);
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.DFGHJK"), rig.cloud.show(code).token);
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(code);
    rig.countPushes();
    // The ten changes happen at the same moment of the manual clock. Each asks for a push, yet
    // they share one wait of 1.5 s.
    for (int i = 0; i < 10; ++i) {
        rig.state.setShowName(QStringLiteral("Hamlet %1").arg(i));
        rig.client->pushLoop().schedulePush();
    }
    rig.scheduler.advance(std::chrono::milliseconds(1400));
    // The events are given a chance to run before the check, so that a push started too early
    // would be counted.
    test::processEvents(5);
    EXPECT_EQ(rig.pushesFinished, 0);
    // This completes the 1500 ms. The push carries Hamlet 9, the state at the end of the burst and
    // not the one that started the wait.
    rig.scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::waitUntil([&] { return rig.pushesFinished == 1; }));
    EXPECT_EQ(rig.cloud.show(code).pushes.last().value(QStringLiteral("showName")).toString(), QStringLiteral("Hamlet 9"));

    // Only the timecode moved: nothing material, nothing sent.
    rig.state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:00:05"));
    rig.client->pushLoop().schedulePush();
    rig.scheduler.advance(std::chrono::milliseconds(1500));
    test::processEvents(10);
    EXPECT_EQ(rig.pushesFinished, 1);
    // The wait has run out and isn't started again: finding nothing new to send also ends it.
    EXPECT_FALSE(rig.client->pushLoop().pendingDebounce());
}

TEST(NotesCloudService, AnotherHostRefusingThePushPutsThisComputerOnStandby)
{
    CloudRig rig;
    rig.countPushes();
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(QStringLiteral("ZBCDFG"));
    ASSERT_TRUE(rig.pushOnce());
    // From here on the service treats another writer as the show's host and answers this client's
    // push with a conflict.
    rig.cloud.show(QStringLiteral("ZBCDFG")).hostConflictWriter = QStringLiteral("ANOTHER-MAC");
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_EQ(rig.lastReason, QStringLiteral("host-conflict"));
    EXPECT_EQ(rig.client->hostMode(), NotesCloudClient::HostMode::standby);
    EXPECT_EQ(rig.client->statusMessage(), QStringLiteral("Another computer is hosting this show"));
    // A standing-by computer sends no debounced pushes.
    const int served = rig.cloud.server().requestCount();
    rig.client->pushLoop().schedulePush();
    // The request is dropped when it is made: no wait begins, so nothing can go out later either.
    EXPECT_FALSE(rig.client->pushLoop().pendingDebounce());
    EXPECT_EQ(rig.cloud.server().requestCount(), served);
}

TEST(NotesCloudService, TheRequestRateIsLoggedOnceAMinuteAndTheBearerFollowsTheActiveCode)
{
    CloudRig rig;
    NotesCloudRequestFrame& frame = rig.client->requestFrame();
    // At 59 s the minute isn't full and there is nothing to report. At 60.5 s there is one line,
    // and asking again at once gives none, because the count has started over.
    rig.scheduler.advance(std::chrono::seconds(59));
    EXPECT_FALSE(frame.logRequestRate().has_value());
    rig.scheduler.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(frame.logRequestRate(), QStringLiteral("Request rate: 0 in the last 60s (0 held back by the gate)"));
    EXPECT_FALSE(frame.logRequestRate().has_value());

    rig.client->setAccountToken([] { return std::optional<QString>(QStringLiteral("acct")); });
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.BCDFGH"), QStringLiteral("push"));
    rig.client->activateSessionCode(QStringLiteral("BCDFGH"));
    // The push token counts for the code that is active. For another code the client has none and
    // uses the account token instead.
    EXPECT_EQ(rig.client->bearerToken(QStringLiteral("BCDFGH")), QStringLiteral("push"));
    EXPECT_EQ(rig.client->bearerToken(QStringLiteral("CDFGHJ")), QStringLiteral("acct"));
    // A code that differs only in letter case finds no token of its own.
    rig.client->activateSessionCode(QStringLiteral("bcdfgh"));
    EXPECT_FALSE(rig.client->pushToken().has_value());
    rig.client->realtimeHub().disconnect();
}

TEST(NotesCloudService, ARedirectToAnotherListenerNeverCarriesTheToken)
{
    CloudRig rig;
    rig.countPushes();
    // A second server on its own port plays the foreign listener, which records what reaches it.
    TestHttpServer elsewhere;
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(QStringLiteral("GHJKLM"));
    ASSERT_TRUE(rig.pushOnce());
    rig.cloud.fail(QStringLiteral("POST"), QStringLiteral("/api/livenotes/GHJKLM/push"),
                   {302, {{QByteArrayLiteral("Location"), elsewhere.url(QStringLiteral("/push")).toEncoded()}}});
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_FALSE(rig.lastAccepted);
    // Whether the redirect is followed is left open here. What matters is that a request arriving
    // there has no Authorization header, so the loop may also find nothing to check.
    for (const TestHttpServer::Request& request : elsewhere.requests())
        EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST(NotesCloudService, ACodeThatIsNotLettersAndDigitsSendsNothing)
{
    CloudRig rig;
    rig.client->setEnabled(true);
    // The four codes fail for different reasons: a path that climbs out, a space, a letter outside
    // ASCII, and a length of 17. The code becomes part of the URL path, so it has to be refused
    // before a request is made.
    for (const QString& code : {QStringLiteral("../admin"), QStringLiteral("AB CD"), QStringLiteral("ÄBCDEF"),
                                QStringLiteral("ABCDEFGHJKLMNPQRS")}) {
        rig.client->activateSessionCode(code);
        EXPECT_FALSE(rig.client->sessionCode().has_value()) << code.toStdString();
        EXPECT_FALSE(rig.client->requestFrame().showURL(code).has_value()) << code.toStdString();
    }
    // Starting a take would normally set the sync going; without a session code it has to stay
    // silent.
    rig.client->recordingStarted(QDateTime::currentDateTimeUtc());
    test::processEvents(10);
    EXPECT_EQ(rig.cloud.server().requestCount(), 0);

    // Path segments and query values are percent-encoded.
    const std::optional<QUrl> url = rig.client->requestFrame().showURL(
        QStringLiteral("ABC123"), {QStringLiteral("chat"), QStringLiteral("a/b")},
        {{QStringLiteral("email"), QStringLiteral("a+b@x.y&z=1")}});
    ASSERT_TRUE(url.has_value());
    // An unencoded slash would split the chat id into two path segments, an ampersand would begin
    // another query item, and a plus can be read as a space. Scheme and authority are cut off
    // because the port differs between runs.
    EXPECT_EQ(url->toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
              QByteArray("/api/livenotes/ABC123/chat/a%2Fb?email=a%2Bb%40x.y%26z%3D1"));
}

TEST(NotesCloudService, SyncBackTakesInOnlyNotesNewerThanTheMarkAndRemembersTheNewest)
{
    CloudRig rig;
    rig.client->setEnabled(true);
    const QString code = QStringLiteral("PQRSTV");
    rig.cloud.issueToken(code);
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.PQRSTV"), rig.cloud.show(code).token);
    // The mark is set before activation, since activating the code starts the sync that reads it.
    rig.defaults.set(QStringLiteral("corvallet.cloud.lastSyncedAt.PQRSTV"), 1000.0);
    const QUuid older = QUuid::createUuid(), equal = QUuid::createUuid(), newer = QUuid::createUuid();
    // With the mark at 1000, the notes at 999 and at exactly 1000 stay out, and the one at
    // 1000.001 comes in: the comparison is strict. The last entry has an unusable id and a far
    // later time.
    rig.cloud.show(code).notes = QJsonArray{cloudNoteJson(older, QStringLiteral("old"), 999.0),
                                            cloudNoteJson(equal, QStringLiteral("same"), 1000.0),
                                            cloudNoteJson(newer, QStringLiteral("new"), 1000.001),
                                            QJsonObject{{QStringLiteral("id"), QStringLiteral("not-a-uuid")},
                                                        {QStringLiteral("text"), QStringLiteral("x")},
                                                        {QStringLiteral("wallClockEpoch"), 5000.0}}};
    rig.client->activateSessionCode(code);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.cues.notes().isEmpty(); }));
    // The wait ends with the first note, so the events run on a little before the count, in case
    // others were to follow.
    test::processEvents(5);
    ASSERT_EQ(rig.cues.notes().size(), 1);
    EXPECT_EQ(rig.cues.notes()[0].id, newer);
    EXPECT_EQ(rig.cues.notes()[0].category, NoteCategory::sound);
    // The mark is that of the newest time in the answer, even though it belongs to the entry that
    // couldn't be read. Otherwise that entry would look new at every later sync.
    EXPECT_DOUBLE_EQ(rig.client->tokenStore().lastSyncedAt(code), 5000.0);
    // The sync went with the show's token.
    const QList<TestHttpServer::Request> requests = rig.cloud.server().requests();
    ASSERT_FALSE(requests.isEmpty());
    bool sawSync = false;
    for (const TestHttpServer::Request& request : requests)
        if (request.path() == QStringLiteral("/api/livenotes/PQRSTV")) {
            sawSync = true;
            EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + rig.cloud.show(code).token.toUtf8());
        }
    // The loop checks nothing if no sync request was made, so this makes sure there was one.
    EXPECT_TRUE(sawSync);
}

TEST(NotesCloudService, AnOversizedOrBrokenSyncAnswerChangesNothing)
{
    // One body is over the size taken, one is valid JSON with the wrong type for notes, and one is
    // no JSON. They come with status 200, so the status gives no hint that something is wrong.
    for (const QByteArray& body : {QByteArray(9 * 1024 * 1024, 'x'), QByteArrayLiteral("{\"notes\": 12}"),
                                   QByteArrayLiteral("not json at all")}) {
        CloudRig rig;
        rig.client->setEnabled(true);
        rig.cloud.issueToken(QStringLiteral("WXYZBC"));
        rig.cloud.fail(QStringLiteral("GET"), QStringLiteral("/api/livenotes/WXYZBC"), {200, {}, body});
        rig.client->activateSessionCode(QStringLiteral("WXYZBC"));
        // The count rises when the request arrives, before the client has dealt with the answer.
        // The events that follow give it time to do so, or the checks would pass too early.
        ASSERT_TRUE(test::waitUntil([&] { return rig.cloud.count(QStringLiteral("GET"), QStringLiteral("/api/livenotes/WXYZBC")) >= 1; }));
        test::processEvents(10);
        EXPECT_TRUE(rig.cues.notes().isEmpty());
        // A mark moved by a broken answer would hide notes from the next good one.
        EXPECT_DOUBLE_EQ(rig.client->tokenStore().lastSyncedAt(QStringLiteral("WXYZBC")), 0.0);
    }
}

TEST(NotesCloudService, RealtimeConfigurationComesWithTheShowTokenAndItsKeyStaysOutOfTheLog)
{
    KitLogCapture log;
    CloudRig rig;
    rig.client->setEnabled(true);
    const QString code = QStringLiteral("CDFGHJ");
    rig.cloud.issueToken(code);
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.CDFGHJ"), rig.cloud.show(code).token);
    rig.client->activateSessionCode(code);
    ASSERT_TRUE(test::waitUntil([&] { return rig.client->realtimeHub().config().has_value(); }));
    EXPECT_EQ(rig.client->realtimeHub().config()->topic, QStringLiteral("show-topic"));
    test::processEvents(10);
    // The hub is disconnected before the log is searched, so the lines written on connecting and
    // on closing are covered.
    rig.client->realtimeHub().disconnect();
    EXPECT_TRUE(log.mentions(QStringLiteral("realtime: ")));
    // The key, the address and the show token must all be missing from the log. The line before
    // this one proves that realtime messages were captured at all.
    EXPECT_FALSE(log.mentions(QStringLiteral("anon-key-secret")));
    EXPECT_FALSE(log.mentions(QStringLiteral("ws://127.0.0.1:9")));
    EXPECT_FALSE(log.mentions(rig.cloud.show(code).token));
}

TEST(NotesCloudService, PresenceGoesWithTheAccountTokenAndPublishesTrimmedPeers)
{
    CloudRig rig;
    const QString code = QStringLiteral("NPQRST");
    rig.cloud.issueToken(code);
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.NPQRST"), rig.cloud.show(code).token);
    rig.client->setAccountToken([&] { return std::optional<QString>(rig.cloud.accountToken); });
    rig.client->setAccountNames([] {
        return std::pair<std::optional<QString>, std::optional<QString>>{QStringLiteral("Ana"), QStringLiteral("ana@x.org")};
    });
    // Of the peers, the blank name and the number are dropped. Kim loses the spaces, but Lee keeps
    // the line break: the trimming takes blanks and not newlines. Of the recent ones, times with
    // and without a fraction are read, and Pat goes because the time can't be.
    rig.cloud.show(code).presenceAnswer = QJsonDocument::fromJson(R"({
        "peers": [{"name": "  Kim "}, {"name": "   "}, {"name": "Lee\n"}, {"name": 4}],
        "recent": [{"name": "Max", "lastSeen": "2026-12-17T10:00:00.250Z"},
                   {"name": "Ola", "lastSeen": "2026-12-17T10:00:00Z"},
                   {"name": "Pat", "lastSeen": "yesterday"}]})").object();
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(code);
    QSignalSpy changed(rig.client.get(), &NotesCloudClient::presenceChanged);
    // A job that hasn't run yet is due at the first tick, so calling the tick by hand sends
    // presence at once, without waiting for the timer.
    rig.client->tick().tick();
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() >= 1; }));
    EXPECT_EQ(rig.client->cloudPresenceNames(), (QStringList{QStringLiteral("Kim"), QStringLiteral("Lee\n")}));
    ASSERT_EQ(rig.client->cloudRecentlyLeft().size(), 2);
    EXPECT_EQ(rig.client->cloudRecentlyLeft()[1].name, QStringLiteral("Ola"));
    const QJsonObject sent = rig.cloud.show(code).presences.first();
    EXPECT_EQ(sent.value(QStringLiteral("name")).toString(), QStringLiteral("Ana \u00B7 Corvallet"));
    EXPECT_EQ(sent.value(QStringLiteral("email")).toString(), QStringLiteral("ana@x.org"));
    EXPECT_FALSE(sent.contains(QStringLiteral("leaving")));
    for (const TestHttpServer::Request& request : rig.cloud.server().requests())
        if (request.path().endsWith(QStringLiteral("/presence"))) {
            // The show has a push token in the store, yet presence has to go with the account
            // token, since it speaks for a person and not for the show.
            EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer account-token-1"));
        }

    // Leaving empties the present names once the service answered.
    rig.client->leave();
    ASSERT_TRUE(test::waitUntil([&] { return rig.client->cloudPresenceNames().isEmpty(); }));
    EXPECT_TRUE(rig.cloud.show(code).presences.last().value(QStringLiteral("leaving")).toBool());
    // Leaving empties the list of those present but keeps the list of those who left recently.
    EXPECT_EQ(rig.client->cloudRecentlyLeft().size(), 2);
}

TEST(NotesCloudService, ChatActionsGoOnlyWithAPushTokenAndAnEnabledShow)
{
    CloudRig rig;
    const QString code = QStringLiteral("HJKLMN");
    rig.cloud.issueToken(code);
    rig.client->activateSessionCode(code);  // no token stored here
    rig.client->setEnabled(true);
    rig.client->postChatAction(QStringLiteral("ack"), {{QStringLiteral("id"), QStringLiteral("m1")}});
    test::processEvents(10);
    EXPECT_EQ(rig.cloud.count(QStringLiteral("POST"), QStringLiteral("/api/livenotes/HJKLMN/chat/ack")), 0);

    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.HJKLMN"), rig.cloud.show(code).token);
    // A token written to the store later isn't noticed by itself. The code has to be activated
    // again before the client holds it and the action can go out.
    rig.client->activateSessionCode(code);
    rig.client->postChatAction(QStringLiteral("ack"), {{QStringLiteral("id"), QStringLiteral("m1")}});
    EXPECT_TRUE(test::waitUntil([&] {
        return rig.cloud.count(QStringLiteral("POST"), QStringLiteral("/api/livenotes/HJKLMN/chat/ack")) == 1;
    }));
}

TEST(NotesCloudService, TheOfflinePushAtQuitSaysSoAndNeverWaitsLongWithoutAToken)
{
    CloudRig rig;
    rig.client->setEnabled(true);
    const QString code = QStringLiteral("MNPQRS");
    rig.cloud.issueToken(code);
    rig.client->activateSessionCode(code);
    rig.client->pushOfflineOnQuit();  // no token: nothing at all
    EXPECT_EQ(rig.cloud.count(QStringLiteral("POST"), QStringLiteral("/api/livenotes/MNPQRS/push")), 0);

    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.MNPQRS"), rig.cloud.show(code).token);
    rig.client->activateSessionCode(code);
    // The fake answers on this thread's loop, which the quit blocks: run it
    // on a thread of its own for this case.
    QThread serverThread;
    // The server has to be handed over before its thread starts and before the quit push, which
    // keeps this thread busy until it is done and so couldn't let the server answer here.
    rig.cloud.server().moveToThread(&serverThread);
    serverThread.start();
    rig.client->pushOfflineOnQuit();
    QThread* main = QThread::currentThread();
    // An object can be moved away just from the thread it lives in, so the move back runs over
    // there. Blocking until it is done keeps the quit below from ending the thread first, which
    // would leave the server without a running event loop.
    QMetaObject::invokeMethod(
        &rig.cloud.server(), [&] { rig.cloud.server().moveToThread(main); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    // After this the other thread is gone, and the list of pushes can be read without a lock.
    serverThread.wait();
    ASSERT_EQ(rig.cloud.show(code).pushes.size(), 1);
    EXPECT_TRUE(rig.cloud.show(code).pushes[0].value(QStringLiteral("macOffline")).toBool());
}

}  // namespace

}  // namespace NotesCloudServiceTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace NotesCloudServiceTest_cpp {

namespace {

// The client's own tick jobs on injected times: the clock moves 0.4 s before
// each tick and the client's state changes at fixed ticks; the table lists
// the ticks at which each job started. A take turns the sync and draft polls
// on, its end the playback poll; switching the client off stops presence and
// heartbeats while the message, report mode, member and playback polls go on.
TEST(NotesCloudTickSchedule, TheClientsJobsStartAtTheirIntervalsAsItsStateChanges)
{
    using Job = NotesCloudTick::Job;
    CloudRig rig;
    rig.cloud.issueToken(QStringLiteral("TICKER"));
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.TICKER"), rig.cloud.show(QStringLiteral("TICKER")).token);
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(QStringLiteral("TICKER"));
    ASSERT_EQ(rig.client->pushToken(), rig.cloud.show(QStringLiteral("TICKER")).token);

    const Job jobs[] = {Job::heartbeat, Job::presence,  Job::messagePoll,     Job::reportModePoll, Job::memberPoll,
                        Job::syncPoll,  Job::draftPoll, Job::playbackRefresh, Job::hostCheck};
    std::map<Job, std::vector<int>> started;
    for (int tick = 1; tick <= 80; ++tick) {
        // The changes are made before the tick of the same number, so the sync and draft polls
        // start at tick 25 itself and the playback poll at tick 50.
        if (tick == 25)
            rig.client->recordingStarted(QDateTime::currentDateTimeUtc());
        if (tick == 50) {
            rig.client->recordingStopped();
            rig.client->setPlaybackPolling(true);
        }
        // The heartbeat would have been due at 66 (53 + 13) and presence at 76 (51 + 25), so
        // neither list has an entry after this.
        if (tick == 65)
            rig.client->setEnabled(false);
        std::map<Job, double> before;
        // The actions are the client's own and can't be made to record anything, so a start is
        // recognised by a changed start time. That works because the clock moves before the tick:
        // a new start can't have the same time as the last one.
        for (Job job : jobs)
            before[job] = rig.client->tick().lastStart(job);
        // The clock alone is moved and the tick is called by hand, so there is one tick per round.
        rig.scheduler.manualClock().advance(std::chrono::milliseconds(NotesCloudTick::kTickMs));
        rig.client->tick().tick();
        for (Job job : jobs)
            if (rig.client->tick().lastStart(job) != before[job])
                started[job].push_back(tick);
    }

    struct Row {
        const char* name;
        Job job;
        std::vector<int> ticks;
    };
    // The gaps follow from ticks of 0.4 s: 5 s need 13 ticks, 2 s exactly 5, 8 s exactly 20, 10 s
    // exactly 25 and 30 s exactly 75. The drafts due at 50 and the sync due at 51 fall after the
    // end of the take and are missing.
    const Row table[] = {
        {"heartbeat every 5 s while on", Job::heartbeat, {1, 14, 27, 40, 53}},
        {"presence every 10 s while on", Job::presence, {1, 26, 51}},
        {"operator messages every 10 s", Job::messagePoll, {1, 26, 51, 76}},
        {"report mode every 30 s with a code", Job::reportModePoll, {1, 76}},
        {"members every 30 s with a token", Job::memberPoll, {1, 76}},
        {"sync every 5 s during the take", Job::syncPoll, {25, 38}},
        {"drafts every 2 s during the take", Job::draftPoll, {25, 30, 35, 40, 45}},
        {"playback every 8 s after it", Job::playbackRefresh, {50, 70}},
        {"no host check without a conflict", Job::hostCheck, {}},
    };
    for (const Row& row : table)
        EXPECT_EQ(started[row.job], row.ticks) << row.name;
}

}  // namespace

}  // namespace NotesCloudServiceTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace NotesCloudServiceTest_cpp {

namespace {

// A body larger than the client takes is cut off as it arrives: announced
// (64 MB) or streaming past the limit while the rest never comes, the
// request ends as "too large" rather than waiting for the rest.
TEST(NotesCloudService, AnAnswerBodyIsCutOffAtTheLimitAsItArrives)
{
    struct Case {
        const char* name;
        TestHttpServer::Reply reply;
    };
    // Here one byte arrives and the length announced is what gives the size away.
    TestHttpServer::Reply announced{200, {}, QByteArrayLiteral("{")};
    announced.announcedLength = 64LL * 1024 * 1024;
    // This one does send 4096 bytes more than the limit. The length announced is three times the
    // limit, so the answer stays incomplete and waiting for its end would not finish.
    TestHttpServer::Reply streaming{200, {}, QByteArray(NotesCloudRequestFrame::kMaxAnswerBytes + 4096, 'x')};
    streaming.announcedLength = NotesCloudRequestFrame::kMaxAnswerBytes * 3;
    const Case cases[] = {{"announced", announced}, {"streaming", streaming}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case keeps a failure in the first from affecting the client in the second.
        CloudRig rig;
        rig.cloud.issueToken(QStringLiteral("BIGBDY"));
        rig.cloud.fail(QStringLiteral("GET"), QStringLiteral("/api/livenotes/BIGBDY"), c.reply);
        NotesCloudRequestFrame& frame = rig.client->requestFrame();
        const std::optional<QUrl> url = frame.showURL(QStringLiteral("BIGBDY"));
        ASSERT_TRUE(url.has_value());
        std::optional<CorvalletKit::CloudResult> result;
        // The request goes straight through the frame, so the result can be looked at itself and
        // not just its effect on the notes.
        spawnOnMain([&]() -> QCoro::Task<void> { result = co_await frame.perform(frame.makeRequest(*url, std::nullopt, false)); });
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(result->isTransportError());
        // A request that Qt merely aborted would report a cancelled operation. The separate code
        // tells a body that was too large from a timeout or a request called off.
        EXPECT_EQ(result->transportError().code, QNetworkReply::UnknownContentError)
            << result->transportError().message.toStdString();
        EXPECT_TRUE(frame.statusMessage().contains(QStringLiteral("too large"))) << frame.statusMessage().toStdString();
    }
}

}  // namespace

}  // namespace NotesCloudServiceTest_cpp
}  // namespace corvallet
