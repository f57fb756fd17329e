// The running application's usage analytics: a wired application never posts
// to the real cloud, and a cue list export's "export_done" reaches a fake
// event service on this machine through the process-wide analytics.
#include "WiredApp.h"

#include "account/Analytics.h"
#include "cues/CueExportActions.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <chrono>

#include <gtest/gtest.h>

namespace corvallet {
namespace {

struct AnalyticsCloudHere {
    explicit AnalyticsCloudHere(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~AnalyticsCloudHere() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

TEST(AppUsageAnalytics, AWiredApplicationsAnalyticsStayOnThisMachine)
{
    test::WiredApp app;
    EXPECT_TRUE(QHostAddress(Analytics::shared().endpoint().host()).isLoopback())
        << Analytics::shared().endpoint().toString().toStdString();
    EXPECT_EQ(Analytics::shared().endpoint().path(), QStringLiteral("/api/app/event"));
}

TEST(AppUsageAnalytics, AMediaCueExportsEventReachesTheFakeEventService)
{
    test::TestHttpServer fakeEvents;
    AnalyticsCloudHere address(fakeEvents.url(QStringLiteral("/")));
    test::WiredApp app;
    EXPECT_EQ(Analytics::shared().endpoint(), fakeEvents.url(QStringLiteral("/api/app/event")));

    CueManager& cues = app.managers->cueManager();
    CueEvent media;
    media.id = QUuid::createUuid();
    media.source = CueSource::qlab;
    media.cueNumber = 3;
    media.videoTimestamp = 2;
    media.endVideoTimestamp = 4.5;
    cues.setCues({media});
    const QString folder = test::makeTempDir(QStringLiteral("usage"));
    CueExportActions exports(cues);
    exports.savePanel = [&folder](const CueExportActions::SavePanelRequest&) -> std::optional<QString> {
        return folder + QStringLiteral("/media.csv");
    };
    exports.exportMediaCuesCSV();
    Analytics::shared().flushNow();

    const auto arrived = [&] {
        for (const test::TestHttpServer::Request& request : fakeEvents.requests()) {
            const QJsonArray events =
                QJsonDocument::fromJson(request.body).object().value(QStringLiteral("events")).toArray();
            for (const QJsonValue& event : events) {
                const QJsonObject record = event.toObject();
                if (record.value(QStringLiteral("event")).toString() == QStringLiteral("export_done")
                    && record.value(QStringLiteral("props")).toObject().value(QStringLiteral("kind")).toString()
                           == QStringLiteral("media_cues"))
                    return request.path() == QStringLiteral("/api/app/event");
            }
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil(arrived, std::chrono::seconds(30)));
}

// The first cuepoint and the first marker of the run each report
// "authoring_used" with their kind, once.
TEST(AppUsageAnalytics, TheFirstMarksOfARunReportAuthoring)
{
    test::TestHttpServer fakeEvents;
    AnalyticsCloudHere address(fakeEvents.url(QStringLiteral("/")));
    test::WiredApp app;
    CueManager& cues = app.managers->cueManager();
    cues.recordMarkAuthoring(true);
    cues.recordMarkAuthoring(true);
    cues.recordMarkAuthoring(false);
    Analytics::shared().flushNow();

    const auto kinds = [&] {
        QStringList found;
        for (const test::TestHttpServer::Request& request : fakeEvents.requests()) {
            const QJsonArray events =
                QJsonDocument::fromJson(request.body).object().value(QStringLiteral("events")).toArray();
            for (const QJsonValue& event : events) {
                const QJsonObject record = event.toObject();
                if (record.value(QStringLiteral("event")).toString() == QStringLiteral("authoring_used"))
                    found.append(record.value(QStringLiteral("props")).toObject().value(QStringLiteral("kind")).toString());
            }
        }
        return found;
    };
    ASSERT_TRUE(test::waitUntil([&] { return kinds().size() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("cuepoint"), QStringLiteral("marker")}));
}

}  // namespace
}  // namespace corvallet
