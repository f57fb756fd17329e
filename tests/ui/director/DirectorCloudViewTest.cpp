/*
 * Checks which screen the cloud director's view lands on and what it holds there: the sign-in
 * message, the shows list, an opened show and a followed recording. The rig seeds the account, the
 * shows and their recordings first, and make() builds the view last, so a test can still change
 * the project in between. Replies come in through the event loop, so tests wait for a condition on
 * the view before reading what it loaded. The order of beats is checked apart from the rig, by
 * calling buildBeats directly.
 */
#include "ui/director/DirectorCloudView.h"

#include "account/AccountManager.h"
#include "cloudnotes/NotesCloudTestRig.h"
#include "project/ProjectManager.h"
#include "ui/kit/PlainLabel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace corvallet {
namespace DirectorCloudViewTest_cpp {

namespace {

// The cloud director over the cloud client and a fake cloud on this machine.
struct CloudDirectorRig : CloudRig {
    // Separate from the base rig's secrets, which go to the ProjectManager. The view is declared
    // last, so it is destroyed before the account and project it was given.
    SecretStore accountSecrets;
    std::unique_ptr<AccountManager> account;
    std::unique_ptr<ProjectManager> project;
    std::unique_ptr<DirectorCloudView> view;

    explicit CloudDirectorRig(bool signedIn)
    {
        // The identity is stored before the AccountManager is built, so it is there to be read.
        // The token has the three dotted parts of a JWT, and its payload is base64url without
        // padding, as that format requires.
        if (signedIn) {
            const QByteArray payload = QJsonDocument(QJsonObject{{"email", "sm@example.org"}})
                                           .toJson(QJsonDocument::Compact)
                                           .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            accountSecrets.write(QStringLiteral("auth0.idToken"), QStringLiteral("e30.") + QString::fromLatin1(payload) + QStringLiteral(".s"));
        }
        AccountManager::Services services;
        services.refreshInterval = std::chrono::milliseconds(0);
        account = std::make_unique<AccountManager>(accountSecrets, defaults, services);
        // The stored identity is read asynchronously; waiting here means the view starts from a
        // settled sign-in state. A constructor cannot use ASSERT, hence EXPECT.
        EXPECT_TRUE(test::waitUntil([this] { return account->hasReadStoredIdentity(); }));
        const QString token = cloud.accountToken;
        // The client gets a token even when signed out, so a signed-out view that sends nothing
        // does so because of the account, not for want of a token.
        client->setAccountToken([token] { return std::optional<QString>(token); });
        project = std::make_unique<ProjectManager>(defaults, secrets);
        cloud.myShows = QJsonArray{QJsonObject{{"code", "ABC"}, {"showName", "Alpha <b>"}, {"role", "owner"}},
                                   QJsonObject{{"code", "DEF"}, {"showName", ""}, {"role", "Owner"}}};
        // ABC has no guide recording and DEF has one, which decides what following each show looks
        // like in the tests below.
        cloud.show(QStringLiteral("ABC")).directorRecordings =
            QJsonArray{QJsonObject{{"recordingStartedAt", 1000}, {"sessionName", "Preview"}, {"isGuide", false}}};
        cloud.show(QStringLiteral("DEF")).directorRecordings =
            QJsonArray{QJsonObject{{"recordingStartedAt", 2000}, {"sessionName", ""}, {"showNumberLabel", "3"}},
                       QJsonObject{{"recordingStartedAt", 3000}, {"sessionName", "Guide"}, {"isGuide", true}}};
    }
    void make()
    {
        view = std::make_unique<DirectorCloudView>(*client, *account, *project, state, state.timecodeClock());
        view->show();
    }
    // Counts every request the server received, not just those for the shows list, so 0 means
    // nothing was sent at all.
    int myShowsRequests() { return cloud.server().requestCount(); }
};

}  // namespace

TEST(DirectorCloudView, SignedOutItAsksForASignInAndSendsNothing)
{
    CloudDirectorRig rig(false);
    rig.make();
    test::processEvents(10);
    EXPECT_EQ(rig.view->screen(), DirectorCloudView::Screen::showList);
    EXPECT_EQ(rig.view->messageLabel()->text(), QStringLiteral("Sign in (Settings \u2192 Account) to see your shows."));
    EXPECT_EQ(rig.myShowsRequests(), 0);
}

// The shows list as plain text; a show with a guide recording follows it; a
// reply for a show opened before another is dropped.
TEST(DirectorCloudView, ShowsOpenAndTheLastOpenedShowWins)
{
    CloudDirectorRig rig(true);
    rig.make();
    // Must pass before the shows are indexed below, since at() on an empty list is out of range.
    ASSERT_TRUE(test::waitUntil([&] { return rig.view->showRows().size() == 2; }));
    EXPECT_FALSE(rig.view->loadingShows());

    // Both shows are opened without returning to the event loop, so DEF is already selected before
    // a reply for ABC can be handled. The extra processEvents after loading gives a late ABC reply
    // its chance to do harm.
    rig.view->openShow(rig.view->shows().at(0), false);
    rig.view->openShow(rig.view->shows().at(1), false);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.view->loading(); }));
    test::processEvents(10);
    EXPECT_EQ(rig.view->selectedShow()->code, QStringLiteral("DEF"));
    ASSERT_EQ(rig.view->recordings().size(), 2);
    // An unnamed recording gets its name from its show number label, 3.
    EXPECT_EQ(rig.view->recordings().first().displayName(), QStringLiteral("Recording 3"));
    // DEF has a guide recording: it is followed at once.
    EXPECT_EQ(rig.view->screen(), DirectorCloudView::Screen::following);
    EXPECT_EQ(rig.view->followingTitle()->text(), QStringLiteral("Guide  PROMPT COPY"));

    // Going back keeps the loaded recordings and does not follow the guide again by itself.
    rig.view->stopFollowing();
    EXPECT_EQ(rig.view->screen(), DirectorCloudView::Screen::showPage);
    EXPECT_EQ(rig.view->recordings().size(), 2);
    rig.view->backToShows();
    EXPECT_EQ(rig.view->screen(), DirectorCloudView::Screen::showList);
}

// The open project's own cloud show (any case) opens by itself, timecode only.
TEST(DirectorCloudView, TheProjectsOwnShowIsFollowedOnItsCuepoints)
{
    CloudDirectorRig rig(true);
    // Set before make(), so the code is already in the project when the view is built.
    rig.project->setLiveNotesCloudCode(QStringLiteral("abc"));
    rig.make();
    ASSERT_TRUE(test::waitUntil([&] { return rig.view->screen() == DirectorCloudView::Screen::following; }));
    EXPECT_EQ(rig.view->selectedShow()->code, QStringLiteral("ABC"));
    EXPECT_EQ(rig.view->followingTitle()->text(), QStringLiteral("Timecode only"));
}

TEST(DirectorCloudView, BeatsAreLightingCuesThenCuepointsByShowSeconds)
{
    using Cue = NotesCloudClient::CloudDirCue;
    using Marker = NotesCloudClient::CloudDirMarker;
    // The type must equal "lighting" exactly: the sound cue and cue 13, typed "Lighting", are both
    // left out. Cue 14 stays although "01:00" is too short to read. With the cuepoint that makes 3
    // beats.
    const QList<Cue> cues = {Cue{"1", "12", "Sunset", "lighting", 0, "01:00:05:12"},
                             Cue{"2", "Q1", "Sound", "sound", 0, "01:00:01:00"},
                             Cue{"3", "13", "Lit", "Lighting", 0, "01:00:06:00"},
                             Cue{"4", "14", "No time", "lighting", 0, "01:00"}};
    // Dots are read like colons: 1 h and 5 s give 3605, level with cue 12, whose 12 frames are not
    // counted.
    const QList<Marker> cuepoints = {Marker{"m", "Fly", 0, "01.00.05", true}};
    const QList<DirectorCloudView::Beat> beats = DirectorCloudView::buildBeats(cues, cuepoints);
    ASSERT_EQ(beats.size(), 3);
    EXPECT_EQ(beats[0].label, QStringLiteral("12"));  // equal seconds: the cue first
    EXPECT_EQ(beats[0].ltcSeconds, 3605.0);
    EXPECT_EQ(beats[1].label, QStringLiteral("Fly"));
    EXPECT_FALSE(beats[2].ltcSeconds.has_value());  // unreadable time: last
}

}  // namespace DirectorCloudViewTest_cpp
}  // namespace corvallet
