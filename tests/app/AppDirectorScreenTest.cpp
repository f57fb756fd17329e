// The running application's director mode: the director screen over the
// shared player and cue manager, the cloud director while nothing is loaded,
// a live lighting cue and a beat click moving the playhead; and File >
// Account… opening the account window.
#include "account/AccountManager.h"
#include "app/AppCommands.h"
#include "app/AppMenuBar.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "support/TakeTools.h"
#include "support/TestTakes.h"
#include "ui/account/AccountView.h"
#include "ui/director/DirectorCloudView.h"
#include "ui/director/DirectorParts.h"
#include "ui/director/DirectorView.h"
#include "ui/kit/PlainLabel.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "WiredApp.h"

#include "SignInBrowser.h"

#include "account/AccountSettingsKeys.h"
#include "shared-client/TestHttpServer.h"

#include <QAction>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace AppDirectorScreenTest_cpp {

using namespace corvallet;

namespace {

CueEvent lightingCue(double number, double time, CueSource source = CueSource::eos)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.cueNumberText = QString::number(number);
    cue.videoTimestamp = time;
    cue.source = source;
    return cue;
}

// A ten-second FFmpeg-made take opened in playback mode, its cue record loaded.
bool openTenSecondTake(test::WiredApp& app, const QString& name)
{
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appdirector")) + QLatin1Char('/') + name;
    test::TestTakeOptions options;
    options.seconds = 10;
    if (!test::makeTestTake(take, options))
        return false;
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    return test::waitUntil([&] {
        return player.loadedURL() == QUrl::fromLocalFile(take) && !state.playbackLoadingURL()
            && cues.metadataVideoURL.has_value();
    });
}

}  // namespace

TEST(AppDirectorScreen, DirectorModeShowsTheCloudDirectorUntilARecordingIsLoaded)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();
    AppState& state = app.managers->appState();
    ScreenHost* host = app.window->contentView()->screenHost();
    state.switchMode(AppMode::director);
    test::processEvents();
    auto* director = qobject_cast<DirectorView*>(host->modeScreen());
    ASSERT_NE(director, nullptr);
    auto* cloud = qobject_cast<DirectorCloudView*>(director->cloudDirector());
    ASSERT_NE(cloud, nullptr);
    EXPECT_TRUE(cloud->isVisible());
    EXPECT_FALSE(director->loadedLayout()->isVisible());
    // Signed out: only the hint, no request.
    EXPECT_EQ(cloud->screen(), DirectorCloudView::Screen::showList);
    EXPECT_TRUE(cloud->messageLabel()->text().startsWith(QStringLiteral("Sign in")));
    EXPECT_FALSE(cloud->loadingShows());
}

TEST(AppDirectorScreen, ALoadedTakeIsFollowedByLiveCuesAndBeatClicks)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ASSERT_TRUE(openTenSecondTake(app, QStringLiteral("Director.mov")));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    cues.setCues({lightingCue(5, 2.0), lightingCue(12.5, 6.0, CueSource::qlab), lightingCue(12.5, 7.0)});
    ShowEvent interval;
    interval.id = QUuid::createUuid();
    interval.videoTimestamp = 4.0;
    interval.title = QStringLiteral("Interval");
    interval.ltcTimecode = QStringLiteral("10:00:04:00");
    cues.setShowEvents({interval});

    ScreenHost* host = app.window->contentView()->screenHost();
    state.switchMode(AppMode::director);
    test::processEvents();
    auto* director = qobject_cast<DirectorView*>(host->modeScreen());
    ASSERT_NE(director, nullptr);
    EXPECT_TRUE(director->loadedLayout()->isVisible());
    // The QLab cue is a media cue: not listed while "Media cues" is off.
    ASSERT_TRUE(test::waitUntil([&] { return director->beatList()->count() == 2; }));

    // A live Eos cue 12.5 lands on the recorded Eos cue, not the QLab one.
    LXCue live;
    live.cueNumber = 12.5;
    state.setLightingCue(live);
    state.setLightingCueUpdatedAt(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 7.0) < 0.6; }))
        << player.currentTime();

    // A click on the first beat seeks there.
    QListWidget* list = director->beatList();
    const QRect first = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 2.0) < 0.3; })) << player.currentTime();
    EXPECT_TRUE(test::waitUntil([&] { return list->currentRow() == 0; }));
    // The band follows on the screen's next tick.
    EXPECT_TRUE(test::waitUntil([&] { return director->countdownBand()->text().contains(QStringLiteral("12.5")); }))
        << director->countdownBand()->text().toStdString();

    // A click on the timeline seeks to the time under the pointer.
    DirectorTimeline* timeline = director->timeline();
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(int(timeline->xFor(8.0)), timeline->height() / 2));
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 8.0) < 0.5; })) << player.currentTime();

    // The show event's chip seeks to it.
    DirectorShowEventStrip* strip = director->showEventStrip();
    ASSERT_TRUE(test::waitUntil([&] { return strip->chips().size() == 1; }));
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->chips().first()->toolTip(), QStringLiteral("Jump to Interval."));
    strip->chips().first()->click();
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 4.0) < 0.3; })) << player.currentTime();

    // With following off a live cue leaves the playhead.
    director->setFollowing(false);
    const double before = player.currentTime();
    live.cueNumber = 5;
    state.setLightingCue(live);
    state.setLightingCueUpdatedAt(QDateTime::currentDateTimeUtc().addSecs(1));
    test::processEvents(10);
    EXPECT_NEAR(player.currentTime(), before, 0.05);
    player.unload();
}

// The window follows a browser sign-in against a fake identity service on
// this computer, and signs out.
TEST(AppDirectorScreen, FileAccountOpensTheAccountWindowThatSignsInAndOut)
{
    test::TestHttpServer identity;
    identity.responder = [](const test::TestHttpServer::Request& request) -> std::optional<test::TestHttpServer::Reply> {
        if (request.path() != QLatin1String("/oauth/token"))
            return std::nullopt;
        const QByteArray payload = QJsonDocument(QJsonObject{{"name", "Sam Prompt"}, {"email", "sam@example.org"}})
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const QJsonObject tokens{{"access_token", "AT-window"},
                                 {"id_token", QStringLiteral("e30.") + QString::fromLatin1(payload) + QStringLiteral(".sig")},
                                 {"refresh_token", "RT-window"}};
        return test::TestHttpServer::Reply{200, {}, QJsonDocument(tokens).toJson(QJsonDocument::Compact)};
    };
    test::SignInBrowser browser(QStringLiteral("code-9"));
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openPage");
    test::WiredApp app(
        [&identity](UserDefaults& defaults) {
            defaults.set(AccountSettingsKeys::accountSignInBaseURL,
                         identity.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash).toString());
        },
        test::WiredApp::Windows::mainWindow);
    QAction* item = app.delegate->commands()->menuBar()->action(QStringLiteral("File"), QStringLiteral("Account\u2026"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    test::processEvents();
    auto* view = qobject_cast<AccountView*>(app.registry.window(QStringLiteral("account")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Account"));
    EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Not signed in"));
    EXPECT_TRUE(view->signInButton()->isVisibleTo(view));
    EXPECT_FALSE(view->signOutButton()->isVisibleTo(view));

    view->signInButton()->click();
    AccountManager& account = app.managers->accountManager();
    ASSERT_TRUE(test::waitUntil([&] { return account.isSignedIn() && !account.isSigningIn(); }, std::chrono::seconds(30)));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Sam Prompt"));
    EXPECT_EQ(view->detailLabel()->text(), QStringLiteral("sam@example.org"));
    EXPECT_TRUE(view->signOutButton()->isVisibleTo(view));
    EXPECT_FALSE(view->signInButton()->isVisibleTo(view));

    view->signOutButton()->click();
    EXPECT_FALSE(account.isSignedIn());
    EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Not signed in"));
}

// A lighting cue fired live by a console (liblo's oscsend on the cue input)
// moves the director's playhead to the same cue of the recording.
TEST(AppDirectorScreen, ALiveConsoleCueFromOscsendMovesThePlayhead)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        GTEST_SKIP() << "liblo's oscsend is needed";
    const int cuePort = test::freeUdpPort();
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::mainWindow);
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    ASSERT_TRUE(openTenSecondTake(app, QStringLiteral("Console.mov")));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    cues.setCues({lightingCue(3, 1.0), lightingCue(7, 6.5)});
    state.switchMode(AppMode::director);
    test::processEvents();
    ASSERT_NE(qobject_cast<DirectorView*>(app.window->contentView()->screenHost()->modeScreen()), nullptr);

    ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/7/fire"), QStringLiteral("Sunset")));
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 6.5) < 0.6; })) << player.currentTime();
    player.unload();
}

}  // namespace AppDirectorScreenTest_cpp
