// The running application's usage analytics: a wired application never posts
// to the real cloud, and a cue list export's "export_done" reaches a fake
// event service on this machine through the process-wide analytics.
#include "WiredApp.h"

#include "account/AccountManager.h"
#include "account/AccountSettingsKeys.h"
#include "account/Analytics.h"
#include "app/managers/AppSettingsKeys.h"
#include "app/links/UsageEventLinks.h"
#include "appstate/AppState.h"
#include "cues/CueExportActions.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "recorder/RecordingManager.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/GeneralPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QMainWindow>
#include <QStackedWidget>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <chrono>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppUsageAnalyticsTest_cpp {

namespace {

struct AnalyticsCloudHere {
    explicit AnalyticsCloudHere(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~AnalyticsCloudHere() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

// The properties of every event named `name` that reached the fake
// service's event path, in the order they came.
QList<QJsonObject> receivedProperties(const test::TestHttpServer& service, const QString& name)
{
    QList<QJsonObject> found;
    for (const test::TestHttpServer::Request& request : service.requests()) {
        if (request.path() != QStringLiteral("/api/app/event"))
            continue;
        const QJsonArray events = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("events")).toArray();
        for (const QJsonValue& event : events) {
            const QJsonObject record = event.toObject();
            if (record.value(QStringLiteral("event")).toString() == name)
                found.append(record.value(QStringLiteral("props")).toObject());
        }
    }
    return found;
}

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
    exports.setSavePanel([&folder](const CueExportActions::SavePanelRequest&) -> std::optional<QString> {
        return folder + QStringLiteral("/media.csv");
    });
    exports.exportMediaCuesCSV();
    Analytics::shared().flushNow();

    const auto arrived = [&] {
        for (const QJsonObject& properties : receivedProperties(fakeEvents, QStringLiteral("export_done")))
            if (properties.value(QStringLiteral("kind")).toString() == QStringLiteral("media_cues"))
                return true;
        return false;
    };
    EXPECT_TRUE(test::waitUntil(arrived, std::chrono::seconds(30)));
}

// The recorder's "recording_failed" (sent when a writer fault ends a take)
// reaches the fake event service with its properties.
TEST(AppUsageAnalytics, TheRecordersFailureEventReachesTheFakeEventService)
{
    test::TestHttpServer fakeEvents;
    AnalyticsCloudHere address(fakeEvents.url(QStringLiteral("/")));
    test::WiredApp app;
    const RecordingManager::Analytics& analytics = app.managers->recordingManager().analytics();
    ASSERT_TRUE(analytics);
    analytics(QStringLiteral("recording_failed"),
              {{QStringLiteral("reason"), QStringLiteral("disk_full")}, {QStringLiteral("codec"), QStringLiteral("h264")}});
    Analytics::shared().flushNow();

    const auto arrived = [&] {
        const QList<QJsonObject> failures = receivedProperties(fakeEvents, QStringLiteral("recording_failed"));
        return !failures.isEmpty() && failures.first().value(QStringLiteral("reason")).toString() == QStringLiteral("disk_full");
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
        for (const QJsonObject& properties : receivedProperties(fakeEvents, QStringLiteral("authoring_used")))
            found.append(properties.value(QStringLiteral("kind")).toString());
        return found;
    };
    ASSERT_TRUE(test::waitUntil([&] { return kinds().size() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("cuepoint"), QStringLiteral("marker")}));
}

// The names of every event the fake service received.
QStringList receivedEvents(const test::TestHttpServer& service)
{
    QStringList names;
    for (const test::TestHttpServer::Request& request : service.requests()) {
        const QJsonArray events = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("events")).toArray();
        for (const QJsonValue& event : events)
            names << event.toObject().value(QStringLiteral("event")).toString();
    }
    return names;
}

// The usage analytics' own defaults hold no opt-out before and after.
struct AnalyticsOptInHere {
    AnalyticsOptInHere() { UserDefaults::standard().removeObject(AccountSettingsKeys::analyticsOptedOut); }
    ~AnalyticsOptInHere() { UserDefaults::standard().removeObject(AccountSettingsKeys::analyticsOptedOut); }
};

TEST(AppUsageAnalytics, TheGeneralTabsSwitchStopsUsageEventsAndDropsThoseWaiting)
{
    test::TestHttpServer fakeEvents;
    AnalyticsCloudHere address(fakeEvents.url(QStringLiteral("/")));
    AnalyticsOptInHere optedIn;
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    // The first tab, shown when the window opens.
    ASSERT_FALSE(preferences->tabTitles().isEmpty());
    EXPECT_EQ(preferences->tabTitles().first(), QStringLiteral("General"));
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("General"));
    auto* tab = qobject_cast<GeneralPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    ToggleSwitch* shared = tab->findChild<ToggleSwitch*>(QStringLiteral("usageStatisticsShared"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->text(), QStringLiteral("Share anonymous usage statistics"));
    EXPECT_TRUE(shared->isChecked());
    EXPECT_FALSE(Analytics::shared().isOptedOut());

    // An event waits for its batch; the switch goes off before it leaves.
    // (What the start-up queued leaves first, so the probe does not fill a
    // batch of twenty and go at once.)
    Analytics::shared().flushNow();
    ASSERT_TRUE(test::waitUntil([] { return Analytics::shared().pendingEvents().isEmpty(); }));
    Analytics::shared().track(QStringLiteral("probe_waiting"));
    shared->click();
    EXPECT_FALSE(shared->isChecked());
    // Stored where the analytics read it (the application's own defaults).
    EXPECT_TRUE(UserDefaults::standard().boolFor(AccountSettingsKeys::analyticsOptedOut));
    EXPECT_TRUE(Analytics::shared().isOptedOut());
    Analytics::shared().track(QStringLiteral("probe_opted_out"));
    Analytics::shared().trackOnce(QStringLiteral("probe-once"), QStringLiteral("probe_once_opted_out"));
    Analytics::shared().flushNow();
    // Read on the analytics queue after the flush: the waiting event is gone.
    EXPECT_TRUE(Analytics::shared().pendingEvents().isEmpty());

    // Back on: a later event arrives, and with it the proof that nothing
    // fired while off (the queue keeps the order) was sent.
    shared->click();
    EXPECT_TRUE(shared->isChecked());
    EXPECT_FALSE(UserDefaults::standard().boolFor(AccountSettingsKeys::analyticsOptedOut));
    Analytics::shared().track(QStringLiteral("probe_after"));
    Analytics::shared().flushNow();
    EXPECT_TRUE(test::waitUntil([&] { return receivedEvents(fakeEvents).contains(QStringLiteral("probe_after")); },
                                std::chrono::seconds(30)));
    const QStringList received = receivedEvents(fakeEvents);
    EXPECT_FALSE(received.contains(QStringLiteral("probe_waiting")));
    EXPECT_FALSE(received.contains(QStringLiteral("probe_opted_out")));
    EXPECT_FALSE(received.contains(QStringLiteral("probe_once_opted_out")));
}

// The properties of every event of that name the fake service took, in order.
QList<QJsonObject> eventsNamed(const test::TestHttpServer& fakeEvents, const QString& name)
{
    QList<QJsonObject> found;
    for (const test::TestHttpServer::Request& request : fakeEvents.requests()) {
        const QJsonArray events = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("events")).toArray();
        for (const QJsonValue& event : events) {
            const QJsonObject record = event.toObject();
            if (record.value(QStringLiteral("event")).toString() == name)
                found.append(record.value(QStringLiteral("props")).toObject());
        }
    }
    return found;
}

// Playback entered twice in a run reports "playback_used" once; a take
// started and stopped reports its start and its stop with the take's length
// bucket, and the flag's value at wiring time reports nothing.
TEST(AppUsageAnalytics, PlaybackAndATakeReportTheirUse)
{
    test::TestHttpServer fakeEvents;
    AnalyticsCloudHere address(fakeEvents.url(QStringLiteral("/")));
    test::WiredApp app;
    AppState& state = app.managers->appState();

    state.switchMode(AppMode::playback);
    ASSERT_TRUE(test::waitUntil([&] { return state.modeState() == AppMode::playback; }, std::chrono::seconds(30)));
    state.switchMode(AppMode::live);
    ASSERT_TRUE(test::waitUntil([&] { return state.modeState() == AppMode::live; }, std::chrono::seconds(30)));
    state.switchMode(AppMode::playback);
    ASSERT_TRUE(test::waitUntil([&] { return state.modeState() == AppMode::playback; }, std::chrono::seconds(30)));
    state.switchMode(AppMode::live);
    ASSERT_TRUE(test::waitUntil([&] { return state.modeState() == AppMode::live; }, std::chrono::seconds(30)));

    state.setRecording(true);
    state.setRecording(true);
    state.setRecording(false);
    Analytics::shared().flushNow();

    ASSERT_TRUE(test::waitUntil(
        [&] { return !eventsNamed(fakeEvents, QStringLiteral("recording_stopped")).isEmpty(); },
        std::chrono::seconds(30)));
    Analytics::shared().flushNow();
    ASSERT_TRUE(test::waitUntil([&] { return !eventsNamed(fakeEvents, QStringLiteral("playback_used")).isEmpty(); },
                                std::chrono::seconds(30)));
    EXPECT_EQ(eventsNamed(fakeEvents, QStringLiteral("playback_used")).size(), 1);
    EXPECT_EQ(eventsNamed(fakeEvents, QStringLiteral("recording_started")).size(), 1);
    const QList<QJsonObject> stops = eventsNamed(fakeEvents, QStringLiteral("recording_stopped"));
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops.front().value(QStringLiteral("durationBucket")).toString(), QStringLiteral("<1m"));
}

// The internal menus follow the signed-in account: on for the internal
// address in any letter case when the identity token vouches for it
// ("email_verified" true), off for an unverified address or another account.
TEST(AppUsageAnalytics, TheInternalMenusFollowTheSignedInAccount)
{
    const auto identityToken = [](const QString& email, const QJsonValue& verified) {
        QJsonObject claims{{QStringLiteral("email"), email}};
        if (!verified.isUndefined())
            claims.insert(QStringLiteral("email_verified"), verified);
        const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return QStringLiteral("e30.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
    };
    test::WiredApp app([](UserDefaults& defaults) {
        defaults.set(QLatin1String(AppSettingsKeys::internalMenusAddress), QStringLiteral("crew@corvallet.test"));
        defaults.set(QLatin1String(AppSettingsKeys::internalMenus), true);
    });
    const auto menus = [&] {
        return app.defaults.boolValue(QLatin1String(AppSettingsKeys::internalMenus));
    };
    EXPECT_EQ(menus(), std::optional<bool>(false)) << "no account signed in at launch";
    const struct {
        const char* email;
        QJsonValue verified;
        bool on;
    } cases[] = {
        {"Crew@Corvallet.test", true, true},
        {"crew@corvallet.test", QJsonValue(QJsonValue::Undefined), false},
        {"crew@corvallet.test", true, true},
        {"crew@corvallet.test", false, false},
        {"crew@corvallet.test", QStringLiteral("true"), false},
        {"someone@else.test", true, false},
    };
    for (const auto& c : cases) {
        app.managers->accountManager().applyIdentityToken(identityToken(QString::fromLatin1(c.email), c.verified));
        EXPECT_EQ(menus(), std::optional<bool>(c.on)) << c.email << " " << c.verified.toVariant().toString().toStdString();
    }
}

}  // namespace

}  // namespace AppUsageAnalyticsTest_cpp
}  // namespace corvallet
