#include "trainer/TrainerTokenClient.h"

#include "cues/AppendedCueMetadata.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace TrainerTokenClientTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;
using Outcome = TrainerTokenClient::Outcome;

namespace {

// The trainer's requests against the one fake of the cloud service, with a
// gate of its own per test so that one test's refusals hold back no other.
struct FakeTrainerCloud {
    test::FakeCloudNotesService service;
    TestHttpServer& server = service.server();
    QNetworkAccessManager nam;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    QString accountToken = QStringLiteral("account-7");

    FakeTrainerCloud()
    {
        service.accountToken = accountToken;
        const QUrl base = service.baseURL();
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
    }
    int minted() const { return int(service.trainerMints.size()); }
    TrainerTokenClient::Route route()
    {
        const QUrl base = service.baseURL();
        return TrainerTokenClient::Route{gate.get(), &nam, [base] { return base; }};
    }
    TrainerTokenClient::EnableOutcome enable(const QString& movie, std::optional<QString> token,
                                             TrainerTokenClient::ShowTiming timing = {})
    {
        return QCoro::waitFor(
            TrainerTokenClient::enableOnlineTraining(QUrl::fromLocalFile(movie), token, timing, route()));
    }
};

QString makeTake(const QString& folder, const QString& name = QStringLiteral("Gala.mp4"))
{
    const QString path = folder + QLatin1Char('/') + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg4", "-y", path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed";
        return {};
    }
    return path;
}

SidecarData takeWithCues(int count)
{
    SidecarData meta;
    meta.showName = QStringLiteral("Gala");
    meta.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = 1.5 + i;
        cue.cueNumber = 10 + i * 0.5;
        cue.cueLabel = QStringLiteral("Cue label");
        meta.cues.append(cue);
    }
    return meta;
}

std::optional<SidecarData> latest(const QString& movie)
{
    const auto read = AppendedCueMetadata().latestVersion(movie);
    return read ? *read : std::nullopt;
}

int versions(const QString& movie)
{
    const auto read = AppendedCueMetadata().readVersions(movie);
    return read ? int(read->size()) : -1;
}

TrainerTokenClient::ShowTiming projectTiming()
{
    ShowIntervalTiming interval;
    interval.id = QUuid(QStringLiteral("{6f1e1a52-3f0c-4b8e-9a57-2d3c1f0b7e11}"));
    interval.startCue = 40;
    interval.endCue = 41;
    return {QList<ShowIntervalTiming>{interval}, 1.0, 99.0};
}

QString sidecarPath(const QString& movie)
{
    return movie.left(movie.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("_cues.json");
}

}  // namespace

TEST(TrainerTokenPeer, MintingWritesTheTokenAndTimingIntoTheTakeAndItsSidecar)
{
    FakeTrainerCloud cloud;
    const QString folder = test::makeTempDir(QStringLiteral("trainer"));
    const QString movie = makeTake(folder);
    ASSERT_TRUE(AppendedCueMetadata().append(takeWithCues(3), movie));
    QFile sidecar(sidecarPath(movie));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write(R"({"zeta": 1, "showName": "Gala", "cues": []})");
    sidecar.close();

    const auto outcome = cloud.enable(movie, cloud.accountToken, projectTiming());
    EXPECT_EQ(outcome.outcome, Outcome::enabled) << outcome.message.toStdString();

    // What went out: the cues' times and numbers, in order, nothing else.
    ASSERT_EQ(cloud.server.requestCount(), 1);
    const TestHttpServer::Request sent = cloud.server.requests().first();
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.keys(), QStringList{"cues"});
    EXPECT_EQ(body.value("cues").toArray(),
              (QJsonArray{QJsonObject{{"videoTimestamp", 1.5}, {"cueNumber", 10}},
                          QJsonObject{{"videoTimestamp", 2.5}, {"cueNumber", 10.5}},
                          QJsonObject{{"videoTimestamp", 3.5}, {"cueNumber", 11}}}));

    const std::optional<SidecarData> stored = latest(movie);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->trainerToken, std::optional<QString>("trainer-token-1"));
    EXPECT_EQ(stored->timingIntervals, projectTiming().intervals);
    EXPECT_EQ(stored->showStartCue, std::optional(1.0));
    EXPECT_EQ(stored->showEndCue, std::optional(99.0));
    EXPECT_EQ(stored->cues.size(), 3);
    EXPECT_EQ(versions(movie), 2);

    // The sidecar keeps every key, adds the token, sorted and indented.
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const QByteArray rewritten = sidecar.readAll();
    const QJsonObject object = QJsonDocument::fromJson(rewritten).object();
    EXPECT_EQ(object.keys(), (QStringList{"cues", "showName", "trainerToken", "zeta"}));
    EXPECT_EQ(object.value("trainerToken").toString(), "trainer-token-1");
    EXPECT_EQ(object.value("zeta").toInt(), 1);
    EXPECT_TRUE(rewritten.contains("\n    \"cues\""));

    // A second enabling asks nothing and changes nothing.
    EXPECT_EQ(cloud.enable(movie, cloud.accountToken, projectTiming()).outcome, Outcome::alreadyEnabled);
    EXPECT_EQ(cloud.server.requestCount(), 1);
    EXPECT_EQ(versions(movie), 2);
}

TEST(TrainerTokenPeer, AnEnabledTakeWithoutTimingGetsTheProjectsTimingWithoutARequest)
{
    FakeTrainerCloud cloud;
    const QString folder = test::makeTempDir(QStringLiteral("trainer"));
    const QString movie = makeTake(folder);
    SidecarData meta = takeWithCues(2);
    meta.trainerToken = QStringLiteral("earlier");
    ASSERT_TRUE(AppendedCueMetadata().append(meta, movie));

    // Empty intervals change nothing.
    EXPECT_EQ(cloud.enable(movie, std::nullopt, {QList<ShowIntervalTiming>{}, 5.0, 6.0}).outcome, Outcome::alreadyEnabled);
    EXPECT_EQ(versions(movie), 1);
    const auto outcome = cloud.enable(movie, std::nullopt, projectTiming());
    EXPECT_EQ(outcome.outcome, Outcome::alreadyEnabled);
    EXPECT_EQ(versions(movie), 2);
    EXPECT_EQ(latest(movie)->timingIntervals, projectTiming().intervals);
    EXPECT_EQ(latest(movie)->trainerToken, std::optional<QString>("earlier"));
    ASSERT_TRUE(outcome.written);
    EXPECT_EQ(cloud.server.requestCount(), 0);
    // No sidecar was made.
    EXPECT_FALSE(QFile::exists(sidecarPath(movie)));
}

TEST(TrainerTokenPeer, TakesThatCannotBeEnabledAskNothing)
{
    FakeTrainerCloud cloud;
    const QString folder = test::makeTempDir(QStringLiteral("trainer"));
    struct Row {
        const char* name;
        std::optional<SidecarData> embedded;
        bool onlySidecar;
        std::optional<QString> token;
        Outcome expected;
    };
    SidecarData emptyWithToken = takeWithCues(0);
    emptyWithToken.trainerToken = QStringLiteral("t");
    SidecarData blankToken = takeWithCues(1);
    blankToken.trainerToken = QString();
    const QList<Row> rows{
        {"no metadata", std::nullopt, false, QStringLiteral("account-7"), Outcome::noCues},
        {"cues only in the sidecar", std::nullopt, true, QStringLiteral("account-7"), Outcome::noCues},
        {"empty cue list with a token", emptyWithToken, false, QStringLiteral("account-7"), Outcome::noCues},
        {"not signed in", takeWithCues(2), false, std::nullopt, Outcome::notSignedIn},
        {"empty access token", takeWithCues(2), false, QString(), Outcome::notSignedIn},
        {"blank stored token counts as none", blankToken, false, std::nullopt, Outcome::notSignedIn},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString movie = makeTake(folder, QStringLiteral("take%1.mp4").arg(++index));
        if (row.embedded) {
            ASSERT_TRUE(AppendedCueMetadata().append(*row.embedded, movie));
        }
        if (row.onlySidecar) {
            QFile sidecar(sidecarPath(movie));
            ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
            sidecar.write(QJsonDocument(takeWithCues(2).toJson()).toJson());
        }
        const int before = versions(movie);
        EXPECT_EQ(cloud.enable(movie, row.token, projectTiming()).outcome, row.expected);
        EXPECT_EQ(versions(movie), before);
    }
    EXPECT_EQ(cloud.server.requestCount(), 0);
}

TEST(TrainerTokenPeer, RefusalsComeBackAsTheServicesTextAndLeaveTheTakeAlone)
{
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        QString message;
    };
    const QList<Row> rows{
        {"empty token with a reason", 200, R"({"token":"","error":"No cues given"})", "No cues given"},
        {"empty token", 200, R"({"token":""})", "Mint failed (HTTP 200)"},
        {"unauthorised", 401, R"({"error":"Your session has expired"})", "Your session has expired"},
        {"not JSON", 500, "<html>oops</html>", "Mint failed (HTTP 500)"},
        {"error not text", 400, R"({"error":5})", "Mint failed (HTTP 400)"},
    };
    const QString folder = test::makeTempDir(QStringLiteral("trainer"));
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTrainerCloud cloud;  // a gate per row: a 5xx must not hold back the next
        cloud.server.enqueue(row.status, {{"Content-Type", "application/json"}}, row.body);
        const QString movie = makeTake(folder, QStringLiteral("refused%1.mp4").arg(++index));
        ASSERT_TRUE(AppendedCueMetadata().append(takeWithCues(2), movie));
        const auto outcome = cloud.enable(movie, cloud.accountToken);
        EXPECT_EQ(outcome.outcome, Outcome::failed);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(versions(movie), 1);
        EXPECT_FALSE(latest(movie)->trainerToken);
    }
}

TEST(TrainerTokenPeer, AServiceThatCannotBeReachedFailsWithTheTransportsText)
{
    FakeTrainerCloud cloud;
    const QString folder = test::makeTempDir(QStringLiteral("trainer"));
    const QString movie = makeTake(folder);
    ASSERT_TRUE(AppendedCueMetadata().append(takeWithCues(2), movie));
    // A port on this machine that nothing listens on any more.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    CorvalletKit::CloudGate gate([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                 CorvalletKit::CloudGate::Environment::system());
    const auto outcome = QCoro::waitFor(TrainerTokenClient::enableOnlineTraining(
        QUrl::fromLocalFile(movie), cloud.accountToken, {}, TrainerTokenClient::Route{&gate, &cloud.nam, [base] { return base; }}));
    EXPECT_EQ(outcome.outcome, Outcome::failed);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_EQ(versions(movie), 1);
}

// A take this process cannot write: read-only to its owner, or, for a user
// who writes read-only files (root), in a folder mounted read-only in a
// mount namespace of the re-run.
constexpr const char* kReadOnlyTake = "CORVALLET_TRAINER_READ_ONLY_TAKE";

void expectTheUnwritableTokenFails(const QString& movie)
{
    ASSERT_FALSE(QFile(movie).open(QIODevice::Append)) << "the take is writable";
    FakeTrainerCloud cloud;
    const auto outcome = cloud.enable(movie, cloud.accountToken);
    EXPECT_EQ(outcome.outcome, Outcome::failed);
    EXPECT_TRUE(outcome.message.startsWith("Couldn't write the token into the recording: ")) << outcome.message.toStdString();
    EXPECT_EQ(cloud.minted(), 1);
}

TEST(TrainerTokenPeer, ATokenThatCannotBeWrittenIsAFailure)
{
    if (const QString readOnly = qEnvironmentVariable(kReadOnlyTake); !readOnly.isEmpty()) {
        expectTheUnwritableTokenFails(readOnly);
        return;
    }
    const QString folder = test::makeTempDir(QStringLiteral("trainer"));
    const QString movie = makeTake(folder);
    ASSERT_TRUE(AppendedCueMetadata().append(takeWithCues(2), movie));
    QFile::setPermissions(movie, QFile::ReadOwner);
    if (!QFile(movie).open(QIODevice::Append)) {
        expectTheUnwritableTokenFails(movie);
        return;
    }
    const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
        QStringLiteral("-m"), QStringLiteral("mount"),
        QStringLiteral("mount --bind \"$2\" \"$2\" && mount -o remount,bind,ro \"$2\" \"$2\""), {folder},
        kReadOnlyTake, movie);
    if (!run.ran)
        CORVALLET_MISSING() << run.skipReason.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
}

}  // namespace TrainerTokenClientTest_cpp
