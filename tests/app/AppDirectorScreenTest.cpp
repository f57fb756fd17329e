// The running application's director mode: the director screen over the
// shared player and cue manager, the cloud director while nothing is loaded,
// a live lighting cue and a beat click moving the playhead; and File >
// Account… opening the account window.
#include "account/AccountManager.h"
#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "platform/ndi/NDIRecords.h"
#include "platform/ndi/NDIRuntime.h"
#include "support/TestSupport.h"
#include "support/fakendi/FakeNDIControl.h"
#include "chat/CuepointCaller.h"
#include "appstate/TimecodeClock.h"
#include "audio/AudioSetupManager.h"
#include "model/SidecarData.h"
#include "model/TimecodeSegment.h"
#include "support/JackDummyServer.h"
#include "support/JackTapePlayer.h"
#include "support/LTCTakeSupport.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/VideoView.h"
#include "ui/live/LivePreview.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "support/TakeTools.h"
#include "support/TestTakes.h"
#include "ui/account/AccountView.h"
#include "ui/director/DirectorBlocks.h"
#include "ui/director/DirectorCloudView.h"
#include "ui/director/DirectorFeedPane.h"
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
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>

namespace AppDirectorScreenTest_cpp {

using namespace corvallet;

namespace {

// Builds a cue with a fresh id, so two cues with the same number stay distinct. The number text is
// derived from the number: 12.5 gives "12.5" and 5 gives "5".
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
    // The splash is turned off before the window is shown further down, so the window opens on its
    // mode screen.
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appdirector")) + QLatin1Char('/') + name;
    test::TestTakeOptions options;
    options.seconds = 10;
    // A take that could not be made returns false, so the caller's ASSERT_TRUE stops the test
    // before it waits for a file that does not exist.
    if (!test::makeTestTake(take, options))
        return false;
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    // The requested file is set before the switch to playback mode, so the request is already
    // there when that mode starts. Nothing else in this function tells the player what to load.
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    // The window counts as shown for Qt, so isVisible() and layouts work, but it is never put on
    // the real screen. The attribute has to be set before show().
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    // Three things finish separately: the player has the file, no load is still marked as running,
    // and the cue manager has taken up the take's record. Returning before the last one could let
    // the record's load overwrite cues a test sets next.
    return test::waitUntil([&] {
        return player.loadedURL() == QUrl::fromLocalFile(take) && !state.playbackLoadingURL()
            && cues.metadataVideoURL.has_value();
    });
}

}  // namespace

// Covers director mode with no recording loaded and no account signed in. The screen host swaps
// its mode screen on the switch, so the director is fetched only afterwards, and the cast proves
// it is the expected screen.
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
    // Both halves belong to the same director screen, and one is hidden while the other is shown.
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
    // Two cues share the number 12.5: the QLab one at 6.0 s comes first and the Eos one at 7.0 s
    // second. Matching on the number alone would stop at 6.0, outside the 0.6 s tolerance around
    // 7.0 used below.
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
    // A live cue is given in two steps, the cue and then its time, as the state keeps them in
    // separate properties. The cue goes first, so it is already in place when the time changes.
    state.setLightingCue(live);
    state.setLightingCueUpdatedAt(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 7.0) < 0.6; }))
        << player.currentTime();

    // A click on the first beat seeks there.
    QListWidget* list = director->beatList();
    // Item rectangles are in the viewport's coordinates, not the list's, so the click is sent to
    // the viewport. The first row is cue 5 at 2.0 s.
    const QRect first = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 2.0) < 0.3; })) << player.currentTime();
    EXPECT_TRUE(test::waitUntil([&] { return list->currentRow() == 0; }));
    // The band follows on the screen's next tick.
    EXPECT_TRUE(test::waitUntil([&] { return director->countdownBand()->text().contains(QStringLiteral("12.5")); }))
        << director->countdownBand()->text().toStdString();

    // A click on the timeline seeks to the time under the pointer.
    DirectorTimeline* timeline = director->timeline();
    // The timeline converts 8.0 s to a pixel itself, so the test holds at any widget width.
    // Cutting that to a whole pixel loses a little time, which the 0.5 s tolerance covers.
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
    // The playhead stands near 4.0 s after the chip, while cue 5 lies at 2.0 s. A jump would move
    // it by about two seconds, far beyond the 0.05 s allowed below.
    const double before = player.currentTime();
    live.cueNumber = 5;
    state.setLightingCue(live);
    // The time is set a second ahead so that it differs from the first live cue's. The state then
    // sees a new cue time, and a playhead that stays put is down to following being off.
    state.setLightingCueUpdatedAt(QDateTime::currentDateTimeUtc().addSecs(1));
    test::processEvents(10);
    EXPECT_NEAR(player.currentTime(), before, 0.05);
    // The player is unloaded while the application is still whole, before the WiredApp at the top
    // of the test is torn down.
    player.unload();
}

// The window follows a browser sign-in against a fake identity service on
// this computer, and signs out.
TEST(AppDirectorScreen, FileAccountOpensTheAccountWindowThatSignsInAndOut)
{
    test::TestHttpServer identity;
    // Answers the token request alone; other paths get no reply from here. The handler is set
    // before the application exists, so it is ready for the first request.
    identity.responder = [](const test::TestHttpServer::Request& request) -> std::optional<test::TestHttpServer::Reply> {
        if (request.path() != QLatin1String("/oauth/token"))
            return std::nullopt;
        // The ID token has three parts joined by dots, and the account's name and email travel in
        // the middle one. JWT parts use the URL alphabet of Base64 without padding, hence both
        // options.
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
            // The base address is stored before the managers are built, with its trailing slash
            // stripped so that it ends at the host and port.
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
    // isVisibleTo() asks whether the button would show if its window did, so the result does not
    // depend on the window being on screen.
    EXPECT_FALSE(view->signOutButton()->isVisibleTo(view));

    view->signInButton()->click();
    AccountManager& account = app.managers->accountManager();
    // Waits for both conditions, because being signed in and having finished signing in are
    // separate states. The labels are read only once the whole exchange is over.
    ASSERT_TRUE(test::waitUntil([&] { return account.isSignedIn() && !account.isSigningIn(); }, std::chrono::seconds(30)));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Sam Prompt"));
    EXPECT_EQ(view->detailLabel()->text(), QStringLiteral("sam@example.org"));
    EXPECT_TRUE(view->signOutButton()->isVisibleTo(view));
    EXPECT_FALSE(view->signInButton()->isVisibleTo(view));

    // Signing out is checked without a wait: the account and the name label must both have changed
    // by the time the click returns.
    view->signOutButton()->click();
    EXPECT_FALSE(account.isSignedIn());
    EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Not signed in"));
}

// A lighting cue fired live by a console (liblo's oscsend on the cue input)
// moves the director's playhead to the same cue of the recording.
TEST(AppDirectorScreen, ALiveConsoleCueFromOscsendMovesThePlayhead)
{
    // The cue has to come from a separate program, so without oscsend there is nothing to check
    // and the test goes no further.
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "liblo's oscsend is needed";
    // The port is picked before the application is built, because the defaults callback writes it
    // into the settings the managers start from.
    const int cuePort = test::freeUdpPort();
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::mainWindow);
    OSCManager& osc = app.managers->oscManager();
    // UDP does not resend: a message sent before the input listens would be lost and the last wait
    // would run out. The status message explains a failure to open the port.
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    ASSERT_TRUE(openTenSecondTake(app, QStringLiteral("Console.mov")));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    // Cue 7 is the second entry, at 6.5 s. A playhead that never moved, or went to the first cue
    // at 1.0 s, stays far outside the tolerance.
    cues.setCues({lightingCue(3, 1.0), lightingCue(7, 6.5)});
    state.switchMode(AppMode::director);
    test::processEvents();
    ASSERT_NE(qobject_cast<DirectorView*>(app.window->contentView()->screenHost()->modeScreen()), nullptr);

    // The address names cue list 1 and cue 7, and the text argument is the cue's label. The number
    // in the address is what has to match the recorded cue.
    ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/7/fire"), QStringLiteral("Sunset")));
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 6.5) < 0.6; })) << player.currentTime();
    player.unload();
}

// The transport: bare arrows step the console cues (media cues never landed
// on) and the notes, Space plays and pauses, the readout counts the file's
// frames; none of the bare keys act while a text field has the focus.
TEST(AppDirectorScreen, TheTransportKeysStepCuesAndNotesButStandAsideForATextField)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ASSERT_TRUE(openTenSecondTake(app, QStringLiteral("Keys.mov")));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    // The media cue lies between the two console cues on purpose, so a step in either direction
    // would land at 4.0 s if it were not skipped.
    cues.setCues({lightingCue(5, 2.0), lightingCue(12.5, 4.0, CueSource::qlab), lightingCue(14, 7.0)});
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = 3.0;
    note.text = QStringLiteral("Spot late");
    NoteEvent later = note;
    later.id = QUuid::createUuid();
    later.videoTimestamp = 8.5;
    // The notes are handed over in reverse order, so the steps below pass only if they go by time
    // and not by list position.
    cues.setNotes({later, note});
    state.switchMode(AppMode::director);
    test::processEvents();
    auto* director = qobject_cast<DirectorView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_NE(director, nullptr);
    // The playhead is set before the first cue and the first note, giving the key presses that
    // follow a known start.
    player.seek(0.5);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 0.5) < 0.05; }));

    // Accepts a hundredth of a second before the target and a quarter of a second after it. A
    // landing on the next or previous stop cannot pass, since the stops in this take lie at least
    // one second apart. It hides nothing on failure: the callers print the time.
    const auto near = [&player](double target) {
        return test::waitUntil([&] { return player.currentTime() > target - 0.01 && player.currentTime() < target + 0.25; });
    };
    QTest::keyClick(director, Qt::Key_Right);
    EXPECT_TRUE(near(2.0)) << player.currentTime();
    QTest::keyClick(director, Qt::Key_Right);
    EXPECT_TRUE(near(7.0)) << player.currentTime();  // the QLab cue at 4 s is skipped
    QTest::keyClick(director, Qt::Key_Left);
    EXPECT_TRUE(near(2.0)) << player.currentTime();
    // Notes are stepped from the playhead, not from the last note visited: from the cue at 2.0 s,
    // Down goes to 3.0, then 8.5, and Up goes back to 3.0.
    QTest::keyClick(director, Qt::Key_Down);
    EXPECT_TRUE(near(3.0)) << player.currentTime();
    QTest::keyClick(director, Qt::Key_Down);
    EXPECT_TRUE(near(8.5)) << player.currentTime();
    QTest::keyClick(director, Qt::Key_Up);
    EXPECT_TRUE(near(3.0)) << player.currentTime();
    // Only the part up to the seconds is compared, because the frame at the end depends on where
    // exactly the seek landed.
    EXPECT_TRUE(test::waitUntil([&] { return director->timecodeReadout()->text().startsWith(QStringLiteral("00:00:03:")); }))
        << director->timecodeReadout()->text().toStdString();

    QTest::keyClick(director, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return player.isPlaying(); }));
    QTest::keyClick(director, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return !player.isPlaying(); }));
    // Shift-Space goes back to where that play began and plays from there.
    ASSERT_TRUE(player.lastPlayStart().has_value());
    player.seek(8.0);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 8.0) < 0.05; }));
    QTest::keyClick(director, Qt::Key_Space, Qt::ShiftModifier);
    // The earlier play began near 3.0 s. The limit of 4.5 leaves room for playback to run on
    // before it is polled, yet it stays well below the 8.0 s just sought.
    EXPECT_TRUE(test::waitUntil([&] { return player.currentTime() < 4.5 && player.isPlaying(); })) << player.currentTime();
    QTest::keyClick(director, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return !player.isPlaying(); }));

    // A text field with the focus takes the keys as text.
    auto* field = new QLineEdit(director->loadedLayout());
    field->show();
    QApplication::setActiveWindow(app.window.get());
    field->setFocus();
    // The window is not on the real screen and may never become active, in which case hasFocus()
    // stays false. The window's own record of its focus widget is accepted instead.
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus() || director->window()->focusWidget() == field; }));
    const double before = player.currentTime();
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Space);
    test::processEvents(10);
    EXPECT_NEAR(player.currentTime(), before, 0.05);
    EXPECT_FALSE(player.isPlaying());
    // The space was typed as text, while the two arrows left nothing behind. Together with the
    // unmoved playhead this shows that the field received the keys and the transport did not.
    EXPECT_EQ(field->text(), QStringLiteral(" "));
    // The field is removed before the mode changes, so it is deleted exactly once and not a second
    // time by its parent layout.
    delete field;

    // Out of director mode the screen's keys do nothing.
    state.switchMode(AppMode::playback);
    test::processEvents();
    player.unload();
}

// The top bar: the title, the caller's controls only while the project
// calls cuepoints, the follow toggle's words; the NEXT card names the next
// console cue with its countdown, or "No more cues".
TEST(AppDirectorScreen, TheTopBarAndTheNextCardFollowTheTake)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ASSERT_TRUE(openTenSecondTake(app, QStringLiteral("Act1.mov")));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    ProjectManager& project = app.managers->projectManager();
    CueEvent blackout = lightingCue(12, 6.0);
    blackout.cueLabel = QStringLiteral("Blackout");
    cues.setCues({blackout});
    // With an empty show name the title falls back to the recording's name without its extension,
    // so "Act1.mov" reads "Act1".
    state.setShowName(QString());
    state.switchMode(AppMode::director);
    test::processEvents();
    auto* director = qobject_cast<DirectorView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_NE(director, nullptr);
    EXPECT_EQ(director->titleLabel()->text(), QStringLiteral("Act1"));
    // A name holding markup must appear letter for letter. The plain text format checked below is
    // what keeps the label from rendering it as bold.
    state.setShowName(QStringLiteral("<b>Hamlet</b>"));
    EXPECT_EQ(director->titleLabel()->text(), QStringLiteral("<b>Hamlet</b>"));
    EXPECT_EQ(director->titleLabel()->textFormat(), Qt::PlainText);

    project.setCallerEnabled(false);
    // isHidden() reports whether the button itself was hidden, whatever its parents' state, so the
    // check is about the project setting alone.
    EXPECT_TRUE(director->callNowButton()->isHidden());
    project.setCallerEnabled(true);
    EXPECT_FALSE(director->callNowButton()->isHidden());
    EXPECT_FALSE(director->muteButton()->isHidden());
    EXPECT_EQ(director->callNowButton()->text(), QStringLiteral("Call now"));
    // Being shown and being usable are separate: the caller is switched on here, yet the button
    // stays disabled.
    EXPECT_FALSE(director->callNowButton()->isEnabled());
    // The button toggles, so a second click has to restore the first state. The caller is checked
    // along with the label to show that the click reaches it.
    director->muteButton()->click();
    EXPECT_TRUE(app.managers->caller().muted());
    EXPECT_EQ(director->muteButton()->text(), QStringLiteral("Caller muted"));
    director->muteButton()->click();
    EXPECT_FALSE(app.managers->caller().muted());

    EXPECT_EQ(director->followButton()->text(), QStringLiteral("Following live cues"));
    director->followButton()->click();
    EXPECT_FALSE(director->following());
    EXPECT_EQ(director->followButton()->text(), QStringLiteral("Not following"));
    director->followButton()->click();
    EXPECT_TRUE(director->following());

    // With room for the full labels the header shows them; in a narrower
    // mode area only the icons.
    EXPECT_TRUE(test::waitUntil([&] { return !director->compactHeader(); }));
    EXPECT_EQ(director->followButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Limiting the header's width forces the compact form without resizing the window. Setting
    // QWIDGETSIZE_MAX afterwards lifts the limit again, and the full labels must return.
    director->header()->setMaximumWidth(420);
    EXPECT_TRUE(test::waitUntil([&] { return director->compactHeader(); })) << director->header()->width();
    EXPECT_EQ(director->followButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    director->header()->setMaximumWidth(QWIDGETSIZE_MAX);
    EXPECT_TRUE(test::waitUntil([&] { return !director->compactHeader(); }));

    player.seek(1.0);
    EXPECT_TRUE(test::waitUntil([&] { return director->nextCueBlock()->titleText() == blackout.displayTitle(); }));
    EXPECT_EQ(director->nextCueBlock()->labelText(), QStringLiteral("Blackout"));
    // The cue is at 6.0 s and the playhead at 1.0 s, which leaves five seconds and the text "in
    // 0:05". It is polled because the seek and the screen's refresh both take time.
    EXPECT_TRUE(test::waitUntil([&] { return director->nextHeading()->detail() == QStringLiteral("in 0:05"); }))
        << director->nextHeading()->detail().toStdString();
    EXPECT_TRUE(director->noMoreCues()->isHidden());
    // The single cue at 6.0 s is now behind the playhead, so the card has nothing left to name and
    // its countdown must be cleared, not left at the old value.
    player.seek(9.0);
    EXPECT_TRUE(test::waitUntil([&] { return !director->noMoreCues()->isHidden(); }));
    EXPECT_TRUE(director->nextHeading()->detail().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return director->countdownBand()->text() == QStringLiteral("No upcoming cue"); }));

    // Moving the playhead past a beat brings its row to the list's middle.
    QList<CueEvent> many;
    // Cue i lies at 1.0 + i x 0.1 seconds, so the last one, at 8.9 s, still fits the ten-second
    // take. Row 50 is at 6.0 s and row 51 at 6.1 s, and the seek to 6.02 falls between them.
    for (int i = 0; i < 80; ++i)
        many.append(lightingCue(i + 1, 1.0 + i * 0.1));
    cues.setCues(many);
    QListWidget* list = director->beatList();
    ASSERT_TRUE(test::waitUntil([&] { return list->count() == 80; }));
    player.seek(6.02);
    EXPECT_TRUE(test::waitUntil([&] {
        if (list->currentRow() != 50)
            return false;
        const QRect row = list->visualItemRect(list->item(50));
        // The row counts as centred when its middle is within one row height of the viewport's
        // middle, as scrolling need not stop at the exact pixel. Row 50 of 80 has enough rows on
        // both sides to be centred at all.
        return std::abs(row.center().y() - list->viewport()->height() / 2) <= row.height();
    })) << list->currentRow() << " " << player.currentTime() << " " << list->visualItemRect(list->item(50)).center().y() << " "
         << list->viewport()->height() << " " << list->verticalScrollBar()->value() << "/" << list->verticalScrollBar()->maximum();
    player.unload();
}

// The feed pane's live picture: the NDI receiver's frames (from the tests'
// FAKE NDI runtime, not NDI) while the programme source is NDI, else the
// placeholder whose button starts the camera; side by side both framed
// with their corner labels.
TEST(AppDirectorScreen, TheFeedPaneShowsTheNDIPictureOrTheCameraPlaceholder)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    // The library is opened by the same path the application is given below. The loader hands out
    // one copy per file in a process, so the sources and frames set through this handle are the
    // ones the application's receiver sees.
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    // The fake's state lives as long as the library does, so it is reset before the source list is
    // set. The other order would wipe the list.
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Stage (CAM 1)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);
    const auto pushVideo = reinterpret_cast<FakeNDIPushVideoFn>(dlsym(fake, "fake_ndi_push_video"));
    // The variable is set before the application is built, and the inner block makes sure the
    // application is gone before it is unset at the end. The runtime therefore sees one and the
    // same path for its whole life.
    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
        ASSERT_TRUE(openTenSecondTake(app, QStringLiteral("Feed.mov")));
        AppState& state = app.managers->appState();
        NDIManager& ndi = app.managers->ndiManager();
        ASSERT_TRUE(test::waitUntil([&] { return ndi.isAvailable(); }));
        // The live screen the window opened on starts the camera; the
        // placeholder is for a camera that is off, so it is stopped first.
        CameraManager& camera = app.managers->cameraManager();
        ASSERT_TRUE(test::waitUntil([&] { return camera.isRunning(); }, std::chrono::seconds(60)));
        // Stopping is not immediate, so the test waits for it too. If the camera were still
        // running, the live side would show its picture and not the placeholder.
        camera.stopSession();
        ASSERT_TRUE(test::waitUntil([&] { return !camera.isRunning(); }, std::chrono::seconds(60)));
        state.setVideoSourceMode(VideoSourceMode::camera);
        state.switchMode(AppMode::director);
        test::processEvents();
        auto* director = qobject_cast<DirectorView*>(app.window->contentView()->screenHost()->modeScreen());
        ASSERT_NE(director, nullptr);
        DirectorFeedPane* feed = director->feedContent();
        EXPECT_EQ(feed->feedLayout(), DirectorFeedPane::Layout::recorded);
        EXPECT_TRUE(feed->recordedCornerLabel().isEmpty());

        director->setFeedMode(DirectorView::FeedMode::both);
        // The choice is stored under a key in the defaults as well as applied to the pane, so both
        // are checked after each change.
        EXPECT_EQ(app.managers->defaults().stringValue(QStringLiteral("director.feedMode")), QStringLiteral("both"));
        EXPECT_EQ(feed->feedLayout(), DirectorFeedPane::Layout::both);
        EXPECT_EQ(feed->recordedCornerLabel(), QStringLiteral("RECORDED"));
        EXPECT_EQ(feed->liveCornerLabel(), QStringLiteral("LIVE"));
        EXPECT_EQ(feed->livePicture(), DirectorFeedPane::LivePicture::placeholder);
        EXPECT_TRUE(feed->startCameraButton()->isVisible());
        // The click has to bring up a real capture session, hence the long wait. The pane must
        // then change from the placeholder to the camera by itself.
        feed->startCameraButton()->click();
        EXPECT_TRUE(test::waitUntil([&] { return feed->livePicture() == DirectorFeedPane::LivePicture::camera; },
                                    std::chrono::seconds(60)));

        // Setting the index and then emitting activated stands for a user's pick. Index 1 is the
        // live layout, as the stored value shows next, and the recorded frame must disappear with
        // it.
        director->feedModePicker()->setCurrentIndex(1);
        emit director->feedModePicker()->activated(1);
        EXPECT_EQ(app.managers->defaults().stringValue(QStringLiteral("director.feedMode")), QStringLiteral("live"));
        EXPECT_FALSE(feed->recordedFrame()->isVisible());
        state.setVideoSourceMode(VideoSourceMode::ndi);
        // The pane turns to the NDI picture as soon as the source mode changes, before any source
        // is connected or any frame has come in.
        EXPECT_EQ(feed->livePicture(), DirectorFeedPane::LivePicture::ndi);
        ndi.connect(QStringLiteral("Stage (CAM 1)"));
        FakeNDIVideo frame;
        frame.xres = 32;
        frame.yres = 18;
        frame.fourCC = ndi::kFourCCBGRA;
        frame.marker = 200;
        VideoView* view = feed->ndiFeed()->preview()->videoView();
        // The frame is pushed again on every poll. The connection may not be up yet at the first
        // push, and a single frame sent too early could be missed for good.
        EXPECT_TRUE(test::waitUntil([&] {
            pushVideo("Stage (CAM 1)", &frame);
            return view->framesReceived() > 0;
        })) << view->framesReceived();
        state.setVideoSourceMode(VideoSourceMode::camera);
        app.managers->player().unload();
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

// Tests built on this class run with the JACK dummy server from the suite's base; no sound
// hardware takes part.
class AppDirectorScreenJack : public test::JackServerSuite {};

// LTC rendered by the synthesiser and played by a JACK client of the dummy
// server from its own cycle (no queue a busy machine could leave empty) is
// the programme and LTC input; decoded (libltc) and locked, it
// moves the director's playhead to where the take recorded that timecode
// when it is more than 0.75 s away, and leaves it alone with following off.
TEST_F(AppDirectorScreenJack, LTCPlayedOnAJackInputMakesTheDirectorChase)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ASSERT_TRUE(openTenSecondTake(app, QStringLiteral("Chase.mov")));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    AudioSetupManager& audio = app.managers->audioSetup();
    CameraManager& camera = app.managers->cameraManager();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));

    // Four seconds of 25 fps LTC from 10:00:00:00, looped.
    test::JackTapePlayer played(QStringLiteral("director-ltc-") + QUuid::createUuid().toString(QUuid::Id128).left(8),
                                test::fourSecondsOfLTC());
    ASSERT_TRUE(played.failure().empty()) << played.failure();
    std::optional<AudioDevice> device;
    // A new JACK client does not show up at once, so each round asks for a fresh device list and
    // waits for it to arrive. The client must be known in two places before the test goes on: the
    // audio setup's inputs, matched by uid, and the camera's capture devices.
    ASSERT_TRUE(test::waitUntil([&] {
        bool listed = false;
        audio.refreshDevices([&listed] { listed = true; });
        if (!test::waitUntil([&listed] { return listed; }))
            return false;
        for (const AudioDevice& candidate : audio.inputDevices())
            if (candidate.uid == played.uid())
                device = candidate;
        return device.has_value() && camera.audioCaptureDevice(played.uid());
    }));
    // One device serves as both programme and LTC input, with the timecode read from its first
    // channel. The camera is given the same device separately, and before the rebuild and the
    // start, so that the session is built with it.
    audio.setPgmDevice(device);
    audio.setLtcDevice(device);
    audio.setLtcChannelIndex(0);
    camera.setPgmAudio(CameraManager::PGMAudio{camera.audioCaptureDevice(played.uid()), played.uid()});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();

    // The take recorded that timecode from its first second on.
    if (!cues.sidecarMeta)
        cues.sidecarMeta = SidecarData{};
    // The recording's frame rate matches the 25 fps of the LTC being played, so timecodes convert
    // to seconds on the same base.
    cues.sidecarMeta->frameRate = 25;
    TimecodeSegment segment;
    segment.id = QUuid::createUuid();
    // Timecode 10:00:00:00 belongs to second 1.0 of the file, so a reading of 10:00:02:00 maps to
    // 1.0 + 2.0 = 3.0 s. The tape loops after four seconds, which keeps the targets between 1 and
    // 5 s, inside the segment.
    segment.startTime = 1.0;
    segment.duration = 9.0;
    segment.startLTC = QStringLiteral("10:00:00:00");
    segment.endLTC = QStringLiteral("10:00:09:00");
    cues.sidecarMeta->timecodeSegments = QList<TimecodeSegment>{segment};
    state.switchMode(AppMode::director);
    test::processEvents();
    auto* director = qobject_cast<DirectorView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_NE(director, nullptr);

    director->setFollowing(false);
    // 9.5 s is at least 4.5 s away from every target the loop can give, well over the 0.75 s
    // threshold. Following is switched off first, or the playhead could be pulled away at once.
    player.seek(9.5);
    ASSERT_TRUE(test::waitUntil([&] {
        // Lock alone is not enough: the clock must also show a reading from the tape. The prefix
        // fits any second from 0 to 9, so it does not matter where in the loop the decoder locked.
        return state.ltcStatus() == LTCStatus::locked && state.timecodeClock().currentLTC().startsWith(QStringLiteral("10:00:0"));
    }, std::chrono::seconds(30))) << state.timecodeClock().currentLTC().toStdString();
    // Not following: a second of readings leaves the playhead.
    QSignalSpy readings(&state.timecodeClock(), &TimecodeClock::currentLTCChanged);
    // At 25 frames a second, 25 changed readings are about one second of running timecode.
    // Counting them proves that readings kept arriving while the playhead stood still, which a
    // plain pause would not.
    ASSERT_TRUE(test::waitUntil([&] { return readings.count() >= 25; }, std::chrono::seconds(30)));
    EXPECT_NEAR(player.currentTime(), 9.5, 0.05);

    // Following: the playhead goes where the reading was recorded (1 ... 5 s).
    director->setFollowing(true);
    // The range is the 1 to 5 s of possible targets with a small margin. No exact time can be
    // expected, as the tape keeps running and the reading at the moment of the jump is not known.
    EXPECT_TRUE(test::waitUntil([&] { return player.currentTime() >= 0.9 && player.currentTime() <= 5.3; },
                                std::chrono::seconds(30)))
        << player.currentTime();
    // The session is stopped before the player is unloaded and before the tape player and the
    // application are destroyed, so capture is told to end while its source still exists.
    camera.stopSession();
    player.unload();
}

}  // namespace AppDirectorScreenTest_cpp
