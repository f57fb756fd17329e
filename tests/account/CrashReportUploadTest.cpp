#include "account/CrashReportUpload.h"

#include "account/AccountSettingsKeys.h"
#include "foundation/Clock.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace CrashReportUploadTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// The gate's wait for its budget, answered at once: the gate's clock moves
// on by the wait, as if it had passed.
QCoro::Task<bool> waitedAtOnce(ManualClock* clock, std::chrono::nanoseconds wait)
{
    clock->advance(wait);
    co_return false;
}

// The upload side over a crash folder and a sample folder, posting to a
// cloud service on this machine through a gate of its own. The gate paces
// the reports by its budget (a burst, then one and a half a second): on a
// clock of its own that its waits move on, so a scan of many reports goes
// by its answers, not by the budget's real seconds.
struct UploadWorld {
    QString root = test::makeTempDir(QStringLiteral("crashupload"));
    QString crashes = root + QStringLiteral("/Crashes");
    QString samples = root + QStringLiteral("/Logs");
    UserDefaults defaults{root + QStringLiteral("/defaults.json")};
    test::FakeCloudNotesService cloud;
    ManualClock clock;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    std::unique_ptr<CrashReportUpload> upload;

    UploadWorld()
    {
        QDir().mkpath(crashes);
        QDir().mkpath(samples);
        defaults.set(QString::fromLatin1(AccountSettingsKeys::crashReporterEnabled), true);
        freshGate();
    }
    void freshGate()
    {
        const QUrl base = cloud.server().url(QStringLiteral("/"));
        CorvalletKit::CloudGate::Environment paced = CorvalletKit::CloudGate::Environment::system();
        paced.clock = &clock;
        paced.sleep = [clock = &clock](CancelToken, std::chrono::nanoseconds wait) { return waitedAtOnce(clock, wait); };
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         paced);
        CrashReportUpload::Environment env;
        env.defaults = &defaults;
        env.crashFolder = crashes;
        env.sampleFolder = [this] { return samples; };
        env.baseURL = [base] { return base; };
        env.gate = gate.get();
        env.homeFolder = QStringLiteral("/srv/stagehome");
        upload = std::make_unique<CrashReportUpload>(env);
    }
    void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The next answers of the report route, in order, before the route's own 204.
    void script(const QList<TestHttpServer::Reply>& replies)
    {
        for (const TestHttpServer::Reply& reply : replies)
            cloud.fail(QStringLiteral("POST"), QStringLiteral("/api/crash-report"), reply);
    }
    void scan(std::chrono::milliseconds cap = std::chrono::seconds(10))
    {
        bool done = false;
        spawnOnMain([this, &done]() -> QCoro::Task<void> {
            QCoro::Task<void> scanning = upload->scan();
            co_await scanning;
            done = true;
        });
        ASSERT_TRUE(test::waitUntil([&done] { return done; }, cap));
    }
    bool send(const QString& name)
    {
        std::optional<bool> result;
        spawnOnMain([this, &result, name]() -> QCoro::Task<void> {
            QCoro::Task<bool> sending = upload->upload(name, QStringLiteral("crash"), QStringLiteral("text"));
            result = co_await sending;
        });
        EXPECT_TRUE(test::waitUntil([&result] { return result.has_value(); }));
        return result.value_or(false);
    }
    QStringList sentNames()
    {
        QStringList names;
        for (const TestHttpServer::Request& request : cloud.server().requests())
            names.append(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("reportName")).toString());
        return names;
    }
};

}  // namespace

TEST(CrashReportUpload, MasksAddressesAndEveryKindOfHomeFolder)
{
    UploadWorld world;
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"mail sam.stage@theatre.example.org now", "mail \u2022\u2022\u2022@\u2022\u2022\u2022 now"},
        {"/Users/sam/Library/x", "/Users/\u2022\u2022\u2022/Library/x"},
        {"open /home/jo/Shows/Gala.qvshow", "open /home/\u2022\u2022\u2022/Shows/Gala.qvshow"},
        {"/root/.config/Corvallet", "/\u2022\u2022\u2022/.config/Corvallet"},
        {"/rootless/file", "/rootless/file"},
        {"/srv/stagehome/Shows/a.mov", "~\u2022\u2022\u2022/Shows/a.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world.upload->mask(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}

// What leaves in a report passes the bug report's redaction before the
// masking: the report itself, this launch's log lines and the earlier
// launch's tail alike.
TEST(CrashReportUpload, TheReportAndItsLogGoRedactedAsTheBugReportIs)
{
    UploadWorld world;
    const QString logs = world.root + QStringLiteral("/AppLog");
    QDir().mkpath(logs);
    world.write(logs + QStringLiteral("/Corvallet-2020-01-01.log"),
                "12:00:00.000 [INFO] cloud: refresh_token=prev-r3fresh\n12:00:01.000 [INFO] notes: X-PIN: 5150\n");
    AppLogManager log(logs);
    const QStringList lines{QStringLiteral("GET /api/notes X-PIN: 4821"), QStringLiteral("login pin=4821&x=1"),
                            QStringLiteral("Authorization: Bearer abc.def"), QStringLiteral("{\"streamKey\": \"live_abc\"}"),
                            QStringLiteral("rtmp://host/app?streamKey=zzz9"), QStringLiteral("qlab password=hunter22")};
    for (const QString& line : lines)
        log.info(QStringLiteral("notes"), line);
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(log.entries().begin(), log.entries().end(),
                           [&](const AppLogEntry& e) { return e.message == lines.last(); });
    }));
    CrashReportUpload::Environment env = world.upload->environment();
    env.log = &log;
    world.upload->setEnvironment(env);

    std::optional<bool> sent;
    spawnOnMain([&]() -> QCoro::Task<void> {
        QCoro::Task<bool> sending = world.upload->upload(
            QStringLiteral("crash-9.json"), QStringLiteral("crash"),
            QStringLiteral("{\"passcode\": \"7777\", \"who\": \"jo@x.org\"} token=t0ken-value"));
        sent = co_await sending;
    });
    ASSERT_TRUE(test::waitUntil([&] { return sent.has_value(); }));
    ASSERT_TRUE(*sent);
    const QJsonObject body = QJsonDocument::fromJson(world.cloud.server().requests().last().body).object();
    const QString report = body.value(QStringLiteral("reportText")).toString();
    const QString logText = body.value(QStringLiteral("logsText")).toString();
    ASSERT_TRUE(logText.contains(QStringLiteral("GET /api/notes X-PIN: [redacted]"))) << logText.toStdString();
    ASSERT_TRUE(logText.contains(QStringLiteral("refresh_token=[redacted]"))) << logText.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\u2022\u2022\u2022@"))) << report.toStdString();
    for (const char* gone : {"4821", "abc.def", "live_abc", "zzz9", "hunter22", "prev-r3fresh", "5150", "7777", "t0ken-value"}) {
        EXPECT_FALSE(logText.contains(QLatin1String(gone))) << gone << "\n" << logText.toStdString();
        EXPECT_FALSE(report.contains(QLatin1String(gone))) << gone << "\n" << report.toStdString();
    }
}

// Each earlier record and hang sample goes once: what the service took is
// not sent again, what it refused is offered at the next scan.
TEST(CrashReportUpload, EachReportIsSentOnceAndARefusedOneAgainNextTime)
{
    UploadWorld world;
    world.write(world.crashes + QStringLiteral("/crash-100.json"), "{\"kind\": \"SIGSEGV\", \"who\": \"jo@x.org\"}");
    world.write(world.crashes + QStringLiteral("/crash-200.json"), "{\"kind\": \"SIGABRT\"}");
    world.write(world.samples + QStringLiteral("/hang-20261219-101010.txt"), "main thread stuck in /home/jo/x");
    world.write(world.samples + QStringLiteral("/other.txt"), "not a sample");
    // Taken, then a non-JSON answer (taken too: the route's success is its
    // status), then a 500.
    world.script({TestHttpServer::Reply{204, {}, QByteArray()},
                  TestHttpServer::Reply{200, {}, QByteArrayLiteral("<html>not json</html>")},
                  TestHttpServer::Reply{500}});
    test::LogCapture log(QStringLiteral("crash"));
    world.scan();
    EXPECT_EQ(world.sentNames(), (QStringList{QStringLiteral("crash-100.json"), QStringLiteral("crash-200.json"),
                                              QStringLiteral("hang-20261219-101010.txt")}));
    EXPECT_EQ(world.upload->uploadedNames(), (QStringList{QStringLiteral("crash-100.json"), QStringLiteral("crash-200.json")}));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO upload hang-20261219-101010.txt \u2192 failed")));
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO upload crash-100.json \u2192 ok")));

    const QJsonObject first = QJsonDocument::fromJson(world.cloud.server().requests().first().body).object();
    EXPECT_EQ(first.value(QStringLiteral("reportType")).toString(), QStringLiteral("crash"));
    EXPECT_EQ(first.value(QStringLiteral("deviceId")).toString(), world.upload->deviceID());
    EXPECT_FALSE(first.value(QStringLiteral("macosVersion")).toString().isEmpty());
    EXPECT_TRUE(first.value(QStringLiteral("reportText")).toString().contains(QStringLiteral("\u2022\u2022\u2022@")));
    EXPECT_FALSE(first.value(QStringLiteral("reportText")).toString().contains(QStringLiteral("jo@x.org")));
    EXPECT_FALSE(world.cloud.server().requests().first().hasHeader("authorization"));
    const QJsonObject hang = QJsonDocument::fromJson(world.cloud.server().requests().last().body).object();
    EXPECT_EQ(hang.value(QStringLiteral("reportType")).toString(), QStringLiteral("hang"));
    EXPECT_TRUE(hang.value(QStringLiteral("reportText")).toString().contains(QStringLiteral("/home/\u2022\u2022\u2022/x")));

    // The 500 paused the gate; a later launch's scan sends only the refused one.
    world.freshGate();
    world.scan();
    EXPECT_EQ(world.sentNames().size(), 4);
    ASSERT_EQ(world.cloud.crashReports.size(), 1);  // the route's own 204
    EXPECT_EQ(world.cloud.crashReports.first().value(QStringLiteral("reportName")).toString(),
              QStringLiteral("hang-20261219-101010.txt"));
    EXPECT_EQ(world.sentNames().last(), QStringLiteral("hang-20261219-101010.txt"));
    world.scan();
    EXPECT_EQ(world.sentNames().size(), 4);  // nothing again
}

TEST(CrashReportUpload, RefusalsAndMissingConsentSendNothingThatCounts)
{
    UploadWorld world;
    struct Case {
        int status;
        QByteArray body;
    };
    const Case cases[] = {{429, QByteArrayLiteral("Too many reports, slow down")}, {503, QByteArray()}};
    for (const Case& c : cases) {
        world.freshGate();
        world.script({TestHttpServer::Reply{c.status, {}, c.body}});
        EXPECT_FALSE(world.send(QStringLiteral("crash-%1.json").arg(c.status))) << c.status;
    }
    const int before = world.cloud.server().requestCount();
    world.defaults.set(QString::fromLatin1(AccountSettingsKeys::crashReporterEnabled), false);
    world.freshGate();
    EXPECT_FALSE(world.send(QStringLiteral("crash-1.json")));
    world.write(world.crashes + QStringLiteral("/crash-300.json"), "{}");
    world.scan();
    EXPECT_EQ(world.cloud.server().requestCount(), before);
}

// Crash records and the names sent stay bounded however many crashes there
// were: the newest records are kept, the oldest deleted (sent or not, with or
// without consent), and only names of files still there are remembered.
TEST(CrashReportUpload, CrashRecordsAndSentNamesStayBounded)
{
    UploadWorld world;
    const int written = CrashReportUpload::kKeptCrashRecords + 20;
    auto recordName = [](int i) { return QStringLiteral("crash-%1.json").arg(1000000 + i); };
    for (int i = 0; i < written; ++i)
        world.write(world.crashes + QLatin1Char('/') + recordName(i), "{}");
    // Names of reports long gone, from earlier runs.
    QStringList stale;
    for (int i = 0; i < 1000; ++i)
        stale.append(QStringLiteral("crash-%1.json").arg(i));
    world.defaults.set(QString::fromLatin1(AccountSettingsKeys::crashReporterUploadedReports), stale);

    world.defaults.set(QString::fromLatin1(AccountSettingsKeys::crashReporterEnabled), false);
    world.scan();
    EXPECT_EQ(QDir(world.crashes).entryList(QDir::Files).size(), CrashReportUpload::kKeptCrashRecords);
    EXPECT_EQ(world.cloud.server().requestCount(), 0);

    world.defaults.set(QString::fromLatin1(AccountSettingsKeys::crashReporterEnabled), true);
    const std::chrono::nanoseconds before = world.clock.now();
    world.scan();
    // Past the gate's burst the reports went at its pace, one after the other.
    EXPECT_GE(world.clock.now() - before, std::chrono::seconds(15));
    const QStringList kept = QDir(world.crashes).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(kept.size(), CrashReportUpload::kKeptCrashRecords);
    EXPECT_EQ(kept.first(), recordName(written - CrashReportUpload::kKeptCrashRecords));
    EXPECT_EQ(kept.last(), recordName(written - 1));
    EXPECT_EQ(world.sentNames(), kept);
    EXPECT_EQ(world.upload->uploadedNames(), kept);
}

}  // namespace CrashReportUploadTest_cpp
