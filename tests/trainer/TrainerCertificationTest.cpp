#include "trainer/TrainerAttestClient.h"
#include "trainer/TrainerCertificate.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/FatDrive.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace TrainerCertificationTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// The trainer's run reports against the one fake of the cloud service, with
// a gate of its own so that a refusal holds back no other test.
struct CertificationCloud {
    test::FakeCloudNotesService service;
    QNetworkAccessManager nam;
    std::unique_ptr<CorvalletKit::CloudGate> gate;

    CertificationCloud()
    {
        const QUrl base = service.baseURL();
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
    }
    TrainerCloud::Route route()
    {
        const QUrl base = service.baseURL();
        return TrainerCloud::Route{gate.get(), &nam, [base] { return base; }};
    }
    TestHttpServer::Request lastRequest() { return service.server().requests().last(); }
};

ScoredCall scoredCall(CallType type, double number, std::optional<QString> text, std::optional<double> go,
                      std::optional<double> standby)
{
    ScoredCall call;
    call.id = QUuid::createUuid();
    call.type = type;
    call.cueNumber = number;
    call.cueNumberText = std::move(text);
    call.recordedTime = 12.25;
    call.goTime = go;
    call.stbyTime = standby;
    return call;
}

CallScorecard threeCalls()
{
    CallScorecard card;
    card.calls = {scoredCall(CallType::lx, 12, QStringLiteral("12A"), 12.5, 9.0),
                  scoredCall(CallType::qlab, 12.5, std::nullopt, std::nullopt, 8.0),
                  scoredCall(CallType::fly, 100, std::nullopt, 13.0, std::nullopt)};
    card.videoShownPct = 64;
    card.grade = QStringLiteral("B");
    return card;
}

// Waits for a certificate (waitFor needs an answer it can make empty).
QCoro::Task<std::optional<Expected<TrainerCertificate::Info>>> certificateOf(
    QCoro::Task<Expected<TrainerCertificate::Info>> creating)
{
    Expected<TrainerCertificate::Info> made = co_await creating;
    co_return std::optional<Expected<TrainerCertificate::Info>>(std::move(made));
}

Expected<TrainerCertificate::Info> createNow(QCoro::Task<Expected<TrainerCertificate::Info>> creating)
{
    return *QCoro::waitFor(certificateOf(std::move(creating)));
}

QString sha256sumOf(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("sha256sum"), {path});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        return {};
    return QString::fromLatin1(tool.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

QString zbarText(const QImage& image)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        return {};
    const QString path = test::makeTempDir(QStringLiteral("qr")) + QStringLiteral("/code.png");
    image.save(path);
    QProcess tool;
    tool.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    if (!tool.waitForFinished(60000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(TrainerCertificationPeer, TheDigestMatchesSha256sumAndStopsWhenCancelled)
{
    const QString folder = test::makeTempDir(QStringLiteral("digest"));
    const QString path = folder + QStringLiteral("/take.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes(8 * 1024 * 1024 + 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4093) & 0xff);
    file.write(bytes);
    file.close();
    const QString expected = sha256sumOf(path);
    ASSERT_EQ(expected.size(), 64);

    EXPECT_EQ(QCoro::waitFor(TrainerAttestClient::fileHash(path)), std::optional(expected));
    EXPECT_EQ(TrainerCertificate::fileHash(path), std::optional(expected));
    EXPECT_FALSE(QCoro::waitFor(TrainerAttestClient::fileHash(folder + QStringLiteral("/missing.mov"))));
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(QCoro::waitFor(TrainerAttestClient::fileHash(path, cancelled)));
}

namespace {

using test::threadsInAFuseWait;

// A digest whose answer is kept once it comes.
struct Digest {
    std::optional<std::optional<QString>> answer;
};

QCoro::Task<void> digestInto(QString path, std::shared_ptr<Digest> into)
{
    QCoro::Task<std::optional<QString>> hashing = TrainerAttestClient::fileHash(path);
    into->answer = co_await hashing;
}

}  // namespace

// Digests of takes on a share whose server hangs (fusefat, its daemon
// stopped): the first waits in the share's open, its folder takes as many
// more as its room holds behind it and refuses the rest at once, the
// share's digests hold one thread between them, and a take of a folder that
// answers is digested meanwhile. Once the share answers, each digest it held
// is the file's.
TEST(TrainerCertification, DigestsOfAFolderThatHangsHoldOneThreadWithinTheirRoomAndNoOtherFoldersDigest)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString share = QFileInfo(test::fatDriveFolder()).canonicalFilePath();
    const QString local = test::makeTempDir(QStringLiteral("digest-local"));
    const int room = TrainerAttestClient::kDigestsWaitingAFolder;
    QStringList takes;
    QStringList expected;
    for (int n = 1; n <= room + 2; ++n) {
        const QString path = share + QStringLiteral("/Act %1.mov").arg(n);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(64 * 1024 + n, char('a' + n))), 64 * 1024 + n);
        file.close();
        takes.append(path);
        expected.append(sha256sumOf(path));
        ASSERT_EQ(expected.last().size(), 64);
    }
    const QString answering = local + QStringLiteral("/Act 9.mov");
    {
        QFile file(answering);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(1024 * 1024, 'z')), 1024 * 1024);
    }
    const QString answeringDigest = sha256sumOf(answering);
    ASSERT_EQ(answeringDigest.size(), 64);
    test::LogCapture log(QStringLiteral("trainer"));

    daemon.stop();
    const auto shareBack = qScopeGuard([&] { daemon.resume(); });
    std::vector<std::shared_ptr<Digest>> digests;
    std::vector<QCoro::Task<void>> running;
    const auto digest = [&](const QString& path) {
        digests.push_back(std::make_shared<Digest>());
        running.push_back(digestInto(path, digests.back()));
    };
    digest(takes.first());
    ASSERT_TRUE(test::waitUntil([] { return threadsInAFuseWait() >= 1; }, std::chrono::seconds(60)))
        << "the first digest did not wait on the share";
    for (int n = 1; n < takes.size(); ++n)
        digest(takes.at(n));
    // Past the folder's room: no digest, at once, and said.
    ASSERT_TRUE(test::waitUntil([&] { return digests.at(room)->answer && digests.at(room + 1)->answer; },
                                std::chrono::seconds(60)))
        << "the digests past the folder's room waited for the share";
    EXPECT_EQ(*digests.at(room)->answer, std::nullopt);
    EXPECT_EQ(*digests.at(room + 1)->answer, std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] {
        return std::any_of(log.lines().cbegin(), log.lines().cend(), [&](const QString& line) {
            return line.contains(QStringLiteral("The digest of Act %1.mov is not read").arg(room + 1))
                   && line.contains(share);
        });
    })) << log.lines().join(QLatin1Char('\n')).toStdString();
    // Another folder's take is digested while the share hangs.
    EXPECT_EQ(QCoro::waitFor(TrainerAttestClient::fileHash(answering)), std::optional(answeringDigest));
    for (int n = 0; n < room; ++n)
        EXPECT_FALSE(digests.at(std::size_t(n))->answer) << n;
    EXPECT_EQ(threadsInAFuseWait(), 1);

    daemon.resume();
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::all_of(digests.cbegin(), digests.cend(), [](const auto& d) { return d->answer.has_value(); }); },
        std::chrono::seconds(60)));
    for (int n = 0; n < room; ++n)
        EXPECT_EQ(*digests.at(std::size_t(n))->answer, std::optional(expected.at(n))) << n;
}

TEST(TrainerCertification, CallEntriesCarryOnlyTheFactsOfEachCall)
{
    const CallScorecard card = threeCalls();
    const QJsonObject lx = TrainerAttestClient::callEntry(card.calls[0]);
    EXPECT_EQ(lx.value("cueId").toString(), card.calls[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(lx.value("kind").toString(), "LX");
    EXPECT_EQ(lx.value("chip").toString(), "LX 12A");
    EXPECT_EQ(lx.value("recordedTime").toDouble(), 12.25);
    EXPECT_EQ(lx.value("goTime").toDouble(), 12.5);
    EXPECT_EQ(lx.value("stbyTime").toDouble(), 9.0);
    EXPECT_EQ(lx.keys().size(), 6);
    const QJsonObject qlab = TrainerAttestClient::callEntry(card.calls[1]);
    EXPECT_EQ(qlab.value("chip").toString(), "QLab 12.5");
    EXPECT_FALSE(qlab.contains("goTime"));
    const QJsonObject fly = TrainerAttestClient::callEntry(card.calls[2]);
    EXPECT_EQ(fly.value("chip").toString(), "Fly 100");
    EXPECT_FALSE(fly.contains("stbyTime"));
    ScoredCall empty = card.calls[0];
    empty.cueNumberText = QString();
    EXPECT_EQ(TrainerAttestClient::callEntry(empty).value("chip").toString(), "LX ");
}

TEST(TrainerCertificationPeer, AnAttestedRunIsLoggedToTheAccountWithTheTakesIdentity)
{
    CertificationCloud cloud;
    test::LogCapture log(QStringLiteral("trainer"));
    const QString folder = test::makeTempDir(QStringLiteral("attest"));
    const QString take = folder + QStringLiteral("/Hamlet-010125-1A.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    const QString digest = sha256sumOf(take);

    const auto result = QCoro::waitFor(TrainerAttestClient::attest(
        threeCalls(), QUrl::fromLocalFile(take), QString(), QStringLiteral("Hamlet"), 3599.5, 3,
        cloud.service.accountToken, CancelToken(), cloud.route()));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->logged);
    EXPECT_EQ(result->certificateURL, std::optional(cloud.service.baseURL().toString() + "/verify/1"));
    ASSERT_EQ(cloud.service.trainerAttests.size(), 1);
    EXPECT_EQ(cloud.service.trainerAttests[0].first, cloud.service.accountToken);
    const QJsonObject body = cloud.service.trainerAttests[0].second;
    EXPECT_EQ(body.value("name").toString(), "Operator");
    EXPECT_EQ(body.value("show").toString(), "Hamlet");
    EXPECT_EQ(body.value("recording").toString(), "Hamlet-010125-1A");
    EXPECT_EQ(body.value("source").toString(), "mac");
    EXPECT_EQ(body.value("videoShownPct").toInt(), 64);
    EXPECT_EQ(body.value("fileHash").toString(), digest);
    EXPECT_EQ(body.value("calls").toArray().size(), 3);
    const QJsonObject meta = body.value("fileMeta").toObject();
    EXPECT_EQ(meta.value("cueCount").toInt(), 3);
    EXPECT_EQ(meta.value("name").toString(), "Hamlet-010125-1A.mov");
    EXPECT_EQ(meta.value("sizeBytes").toInteger(), QFileInfo(take).size());
    EXPECT_EQ(meta.value("durationSec").toInteger(), 3600);
    EXPECT_FALSE(meta.contains("recordedAt"));
    EXPECT_EQ(cloud.lastRequest().header("Content-Type"), "application/json");
    EXPECT_TRUE(log.waitForLine("INFO Run logged to account (hash " + digest.left(12) + ")"));

    // Signed out, without a take: no bearer, nothing but the cue count.
    const auto anonymous = QCoro::waitFor(TrainerAttestClient::attest(
        threeCalls(), std::nullopt, QStringLiteral("Sam"), QStringLiteral("Hamlet"), std::nullopt, 3, std::nullopt,
        CancelToken(), cloud.route()));
    ASSERT_TRUE(anonymous);
    EXPECT_FALSE(anonymous->logged);
    EXPECT_FALSE(cloud.lastRequest().hasHeader("Authorization"));
    const QJsonObject second = cloud.service.trainerAttests[1].second;
    EXPECT_EQ(second.value("name").toString(), "Sam");
    EXPECT_EQ(second.value("recording").toString(), "");
    EXPECT_EQ(second.value("fileMeta").toObject(), (QJsonObject{{"cueCount", 3}}));
    EXPECT_FALSE(second.contains("fileHash"));
    EXPECT_TRUE(log.waitForLine("INFO Run certified but not logged, not signed in"));

    // A run without calls sends nothing.
    EXPECT_FALSE(QCoro::waitFor(TrainerAttestClient::attest(CallScorecard(), std::nullopt, {}, {}, std::nullopt, 0,
                                                            std::nullopt, CancelToken(), cloud.route())));
    EXPECT_EQ(cloud.service.trainerAttests.size(), 2);
}

TEST(TrainerCertificationPeer, RefusedReportsAreLoggedWithTheirStatusAndReason)
{
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        QString line;
    };
    const QList<Row> rows{
        {"refused with a reason", 200, R"({"ok":false,"error":"Run too short"})",
         "WARN Attest rejected (HTTP 200): Run too short"},
        {"not JSON", 502, "<html>bad gateway</html>", "WARN Attest rejected (HTTP 502): "},
        {"forbidden without a reason", 403, R"({"ok":true})", "WARN Attest rejected (HTTP 403): "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CertificationCloud cloud;
        test::LogCapture log(QStringLiteral("trainer"));
        cloud.service.fail("POST", "/api/trainer/attest", TestHttpServer::Reply{row.status, {}, row.body});
        EXPECT_FALSE(QCoro::waitFor(TrainerAttestClient::attest(threeCalls(), std::nullopt, {}, {}, std::nullopt, 3,
                                                                std::nullopt, CancelToken(), cloud.route())));
        EXPECT_TRUE(log.waitForLine(row.line)) << log.lines().join('\n').toStdString();
    }
    // "ok" without "logged" or "url": accepted, not logged, no link.
    CertificationCloud cloud;
    cloud.service.fail("POST", "/api/trainer/attest", TestHttpServer::Reply{200, {}, R"({"ok":true})"});
    const auto bare = QCoro::waitFor(TrainerAttestClient::attest(threeCalls(), std::nullopt, {}, {}, std::nullopt, 3,
                                                                 std::nullopt, CancelToken(), cloud.route()));
    EXPECT_EQ(bare, std::optional(TrainerAttestClient::Result{false, std::nullopt}));
}

TEST(TrainerCertificationPeer, AVerifiedCertificateCarriesTheLinkItsCodeTheDigestAndTheMetaLine)
{
    CertificationCloud cloud;
    const QString folder = test::makeTempDir(QStringLiteral("certificate"));
    const QString take = folder + QStringLiteral("/Gala.mov");
    ASSERT_TRUE(test::makeTestTake(take, test::TestTakeOptions{.seconds = 3}));

    const auto info = createNow(TrainerCertificate::create(threeCalls(), QStringLiteral(" Sam "),
                                                                QStringLiteral("Gala"), QUrl::fromLocalFile(take), 1,
                                                                CancelToken(), cloud.route()));
    ASSERT_TRUE(info) << info.error().message.toStdString();
    EXPECT_EQ(info->verifyURL, cloud.service.baseURL().toString() + "/verify/1");
    EXPECT_EQ(info->fileHash, std::optional(sha256sumOf(take)));
    EXPECT_EQ(info->metaLine, std::optional(QStringLiteral("0:03 \u00b7 0 MB \u00b7 1 cues")));
    ASSERT_TRUE(info->qrImage);
    EXPECT_EQ(info->qrImage->size(), QSize(220, 220));
    const QString scanned = zbarText(*info->qrImage);
    if (!scanned.isEmpty()) {
        EXPECT_EQ(scanned, info->verifyURL);
    }

    EXPECT_FALSE(cloud.lastRequest().hasHeader("Authorization"));
    const QJsonObject body = cloud.service.trainerAttests[0].second;
    EXPECT_EQ(body.value("name").toString(), " Sam ");
    EXPECT_EQ(body.value("recording").toString(), "Gala.mov");
    EXPECT_FALSE(body.contains("source"));
    const QJsonObject meta = body.value("fileMeta").toObject();
    EXPECT_NEAR(meta.value("durationSec").toDouble(), 3.0, 0.1);
    EXPECT_EQ(meta.value("cueCount").toInt(), 1);

    // Without a take: no digest, no meta line, only the cue count.
    const auto plain = createNow(TrainerCertificate::create(threeCalls(), QString(), QStringLiteral("Gala"),
                                                                 std::nullopt, 4, CancelToken(), cloud.route()));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->fileHash);
    EXPECT_FALSE(plain->metaLine);
    EXPECT_EQ(cloud.service.trainerAttests[1].second.value("fileMeta").toObject(), (QJsonObject{{"cueCount", 4}}));
    EXPECT_EQ(cloud.service.trainerAttests[1].second.value("name").toString(), "");
}

TEST(TrainerCertificationPeer, ACertificateThatIsRefusedThrowsTheReasonOrTheServiceText)
{
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        QString message;
    };
    const QList<Row> rows{
        {"refused with a reason", 200, R"({"ok":false,"error":"Caller name missing"})", "Caller name missing"},
        {"not JSON", 502, "<html/>", TrainerCertificate::unavailableText()},
        {"accepted without a link", 200, R"({"ok":true})", TrainerCertificate::unavailableText()},
        {"no link but a reason", 200, R"({"ok":true,"error":"Signing is paused"})", "Signing is paused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CertificationCloud cloud;
        cloud.service.fail("POST", "/api/trainer/attest", TestHttpServer::Reply{row.status, {}, row.body});
        const auto info = createNow(TrainerCertificate::create(threeCalls(), QStringLiteral("Sam"), {},
                                                                    std::nullopt, 3, CancelToken(), cloud.route()));
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().domain, TrainerCertificate::errorDomain());
        EXPECT_EQ(info.error().message, row.message);
    }
}

TEST(TrainerCertification, DurationsAndSizesReadAsOnTheCertificate)
{
    const QList<std::pair<double, QString>> durations{
        {59.9, "0:59"}, {3599, "59:59"}, {3725, "1:02:05"}, {0, "0:00"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(TrainerCertificate::formatDuration(seconds), text) << seconds;
    const QList<std::pair<qint64, QString>> sizes{{2147483648LL, "2.0 GB"},
                                                  {734003200LL, "700 MB"},
                                                  {100000LL, "0 MB"},
                                                  {1073741824LL, "1.0 GB"},
                                                  {1073741823LL, "1024 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(TrainerCertificate::formatFileSize(bytes), text) << bytes;
    EXPECT_EQ(TrainerCertificate::metaLine(3725, 734003200LL, 48), "1:02:05 \u00b7 700 MB \u00b7 48 cues");
    EXPECT_EQ(TrainerCertificate::metaLine(std::nullopt, 734003200LL, 48), "700 MB \u00b7 48 cues");
    EXPECT_EQ(TrainerCertificate::metaLine(std::nullopt, std::nullopt, 48), "48 cues");
    EXPECT_EQ(TrainerCertificate::metaLine(std::nullopt, std::nullopt, 1), "1 cues");
}

TEST(TrainerCertification, TheCertificateIdentifiesTheTakeByItsOwnFacts)
{
    const QDateTime created(QDate(2026, 3, 1), QTime(20, 30, 5), QTimeZone(3600));
    const QJsonObject body = TrainerCertificate::createBody(
        threeCalls(), QStringLiteral("Sam"), QStringLiteral("Gala"), QUrl::fromLocalFile("/takes/Gala 1.mov"), 48,
        734003200LL, created, 3599.48, QStringLiteral("ab12"));
    const QJsonObject meta = body.value("fileMeta").toObject();
    EXPECT_EQ(meta.value("recordedAt").toString(), "2026-03-01T19:30:05Z");
    EXPECT_EQ(meta.value("durationSec").toDouble(), 3599.48);
    EXPECT_EQ(meta.value("sizeBytes").toInteger(), 734003200LL);
    EXPECT_EQ(meta.value("name").toString(), "Gala 1.mov");
    EXPECT_EQ(body.value("recording").toString(), "Gala 1.mov");
    EXPECT_EQ(body.value("fileHash").toString(), "ab12");
    EXPECT_EQ(body.keys(), (QStringList{"calls", "fileHash", "fileMeta", "name", "recording", "show", "videoShownPct"}));
}

}  // namespace TrainerCertificationTest_cpp
