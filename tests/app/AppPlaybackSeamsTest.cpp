// The running application's playback screen reaches the cloud and the
// picture: "Enable Online Training…" mints a training token at the cloud
// service (a fake on this machine) into the open take, the live notes banner
// asks the show's owner for access, and a take without a date gets the start
// time of the clock burnt into its picture.
#include "WiredApp.h"

#include "SignInBrowser.h"

#include "account/AccountManager.h"
#include "account/AccountSettingsKeys.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/AppendedCueMetadata.h"
#include "foundation/Bookmark.h"
#include "cues/CueManager.h"
#include "export/ExportRequest.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/TestTakes.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackAccessBanner.h"
#include "ui/playback/PlaybackToastLayer.h"
#include "ui/playback/PlaybackView.h"

#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppPlaybackSeamsTest_cpp {

namespace {

// Generous: the cloud, the player and the text recogniser all answer late on
// a busy machine.
bool seamsWait(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    // Returns false when the limit runs out and records no failure itself, so callers wrap it in
    // EXPECT_TRUE or ASSERT_TRUE.
    return test::waitUntil(done, limit);
}

// Points the cloud service at a server on this machine for as long as the object lives. Declare it
// after the fake cloud and before the WiredApp: the address is then set when the application is
// built, and stays set until the application is gone. The destructor removes the setting and does
// not bring back a value that stood there before.
struct SeamsCloudAddress {
    explicit SeamsCloudAddress(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~SeamsCloudAddress() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

// Metadata for a take that already has a recording date. Without a show code the take belongs to
// no show in the cloud; the banner tests pass one, and their takes then lead to that show's notes.
SidecarData seamsTakeMetadata(int cues, const std::optional<QString>& showCode = std::nullopt)
{
    SidecarData meta;
    meta.showName = QStringLiteral("Gala");
    meta.sessionType = QStringLiteral("Show");
    // The banner tests pass this same instant to fetchRecordingNotes(), so change it in all places
    // together.
    meta.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    meta.frameRate = 25;
    meta.showCode = showCode;
    for (int i = 0; i < cues; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        // Three cues give 0.4, 0.9 and 1.4 seconds, numbered 1, 2 and 3.
        cue.videoTimestamp = 0.4 + i * 0.5;
        cue.cueNumber = 1 + i;
        cue.source = CueSource::eos;
        meta.cues.append(cue);
    }
    return meta;
}

// Opens the take in the playback screen of a shown main window.
QPointer<PlaybackView> seamsOpen(test::WiredApp& app, const QString& take)
{
    app.managers->projectManager().setShowSplash(false);
    AppState& state = app.managers->appState();
    // The file is requested before the mode is switched, so the playback screen finds the request
    // waiting when it appears.
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    // Qt treats the window as shown without putting it on the desktop. The isVisible() checks on
    // the banner's button and the export sheets depend on the window counting as shown.
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    // The cast gives null when the current mode's screen is not the playback screen; each test
    // therefore asserts the returned pointer before using it.
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    PlayerManager& player = app.managers->player();
    // Both conditions count: the player must hold this very take and the application must have
    // finished loading it. EXPECT is used because an ASSERT cannot stand in a function that
    // returns a value, so after a timeout the failure is recorded and the screen is still
    // returned.
    EXPECT_TRUE(seamsWait([&] {
        return player.loadedURL() == QUrl::fromLocalFile(take) && !state.playbackLoadingURL();
    }));
    return screen;
}

// Waits for a toast with exactly this text. Waiting for the next expected text only proves
// something new if it differs from the toast fired before it, as the three texts of the training
// test do.
bool seamsToast(const QPointer<PlaybackView>& screen, const QString& text)
{
    // The screen is tested on every poll, since the QPointer turns null if the widget is deleted
    // while waiting.
    return seamsWait([&] { return screen && screen->toasts()->firedToast() == text; });
}

// An identity token whose payload names the account (the signature is not read).
QString seamsIdentity(const QString& name, const QString& email)
{
    // The payload is URL-safe Base64 without padding, the form used for the parts of a JSON Web
    // Token.
    const QByteArray payload = QJsonDocument(QJsonObject{{"name", name}, {"email", email}}).toJson(QJsonDocument::Compact);
    return QStringLiteral("e30.") + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QStringLiteral(".sig");
}

}  // namespace

// Raises the same request three times against one take: signed out, signed in, and with a token
// already stored. Each round waits for its toast before looking at the counts, because a count
// read earlier could look right merely because the request had not been dealt with yet.
TEST(AppPlaybackSeams, EnableOnlineTrainingMintsTheTokenIntoTheOpenTake)
{
    test::FakeCloudNotesService cloud;
    SeamsCloudAddress address(cloud.baseURL());
    const QString take = test::makeTempDir(QStringLiteral("apptrainer")) + QStringLiteral("/Trainer.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    ASSERT_TRUE(AppendedCueMetadata().append(seamsTakeMetadata(3), take));

    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QPointer<PlaybackView> screen = seamsOpen(app, take);
    ASSERT_TRUE(screen);
    AppState& state = app.managers->appState();

    // Not signed in: the request to sign in, nothing asked, nothing written.
    state.setRequestEnableTrainer(true);
    EXPECT_TRUE(seamsToast(screen, QStringLiteral(
        "Sign in to your Corvallet account (Settings \u2192 Account) to enable online training.")));
    EXPECT_TRUE(cloud.trainerMints.isEmpty());
    // The setup appended one version, so a count of one means that the refused request added none.
    EXPECT_EQ(AppendedCueMetadata().readVersions(take)->size(), 1);

    // The token goes straight into the secret store while the application is running, with no
    // sign-in step; the next request has to pick it up from there.
    app.secrets.write(AccountManager::accessTokenAccount(), cloud.accountToken);
    state.setRequestEnableTrainer(true);
    // Read directly after the setter, with no events processed in between: the request is taken
    // and cleared within the call, which lets the same flag be raised again later.
    EXPECT_FALSE(state.requestEnableTrainer());
    ASSERT_TRUE(seamsToast(screen, QStringLiteral("Online training enabled for this recording.")));
    ASSERT_EQ(cloud.trainerMints.size(), 1);
    EXPECT_EQ(cloud.trainerMints[0].value("cues").toArray().size(), 3);
    // The result has two layers, and both must hold a value before the metadata inside can be
    // read.
    const auto stored = AppendedCueMetadata().latestVersion(take);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->trainerToken, std::optional<QString>("trainer-token-1"));

    // The open take's metadata holds the token too: its next save keeps it.
    CueManager& cues = app.managers->cueManager();
    ASSERT_TRUE(cues.sidecarMeta.has_value());
    EXPECT_EQ(cues.sidecarMeta->trainerToken, std::optional<QString>("trainer-token-1"));

    // Asked again: nothing minted.
    state.setRequestEnableTrainer(true);
    EXPECT_TRUE(seamsToast(screen, QStringLiteral("Online training is already enabled for this recording.")));
    EXPECT_EQ(cloud.trainerMints.size(), 1);
    app.managers->player().unload();
}

// The show's notes are refused to a signed-in account, the banner offers to ask for access, and a
// click must send one join request to the cloud in that account's name.
TEST(AppPlaybackSeams, TheLiveNotesBannerAsksTheShowsOwnerForAccess)
{
    const QString code = QStringLiteral("LOCKED1");
    test::FakeCloudNotesService cloud;
    SeamsCloudAddress address(cloud.baseURL());
    cloud.issueToken(code);
    // Status 403 with a signed-in account leads to "Request access". The browser sign-in test
    // refuses with 401 while signed out, and there the button reads "Sign in".
    cloud.show(code).refuseNotesStatus = 403;
    const QString take = test::makeTempDir(QStringLiteral("appaccess")) + QStringLiteral("/Locked.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    ASSERT_TRUE(AppendedCueMetadata().append(seamsTakeMetadata(1, code), take));

    std::optional<test::WiredApp> app;
    app.emplace(
        [&app, &cloud](UserDefaults&) {
            // Signed in from an earlier run.
            app->secrets.write(AccountManager::idTokenAccount(), seamsIdentity(QStringLiteral("Robin"),
                                                                                QStringLiteral("robin@example.org")));
            // The two tokens serve different ends: the identity token supplies the email found in
            // the join request below, while the access token is what the cloud sees as the caller.
            app->secrets.write(AccountManager::accessTokenAccount(), cloud.accountToken);
        },
        test::WiredApp::Windows::mainWindow);
    QPointer<PlaybackView> screen = seamsOpen(*app, take);
    ASSERT_TRUE(screen);
    NotesCloudClient& client = app->managers->notesCloudClient();
    // Opening the take may already have led to the refusal. If not, the notes are fetched here
    // with the code and date of the take's metadata, and waitFor() runs an event loop until the
    // answer is in.
    if (!client.cloudAccessDenial())
        QCoro::waitFor(client.fetchRecordingNotes(code, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)));
    ASSERT_TRUE(client.cloudAccessDenial().has_value());

    PlaybackAccessBanner* banner = screen->accessBanner();
    // Visibility and text are checked together, so a button that is still hidden or still carries
    // another label does not end the wait.
    ASSERT_TRUE(seamsWait([&] {
        return banner->actionButton()->isVisible() && banner->actionButton()->text() == QStringLiteral("Request access");
    }));
    banner->actionButton()->click();
    ASSERT_TRUE(seamsWait([&] {
        return banner->model().answer() == QStringLiteral("Request sent. The show owner will get an email to approve you.");
    }));
    // One click makes exactly one join. Its first part is the access token it was sent with, its
    // second the fields of the request.
    ASSERT_EQ(cloud.show(code).joins.size(), 1);
    EXPECT_EQ(cloud.show(code).joins[0].first, cloud.accountToken);
    EXPECT_EQ(cloud.show(code).joins[0].second.value("email").toString(), "robin@example.org");
    EXPECT_TRUE(cloud.show(code).joins[0].second.value("request").toBool());
    app->managers->player().unload();
}

// The take gets no appended metadata, so it opens without a recording date. The test never asks
// for the clock to be read: opening the take has to set that off by itself.
TEST(AppPlaybackSeams, ATakeWithoutADateGetsTheClockInItsPicture)
{
    const QString take = test::makeTempDir(QStringLiteral("appclock")) + QStringLiteral("/Clock.mov");
    QProcess ffmpeg;
    // Needs ffmpeg on the path, with the drawtext filter and libx264. The backslashes are read
    // first by C++ and then by ffmpeg: the single-escaped colons separate the arguments of the pts
    // function, while the more heavily escaped ones are the literal colons between hours, minutes
    // and seconds. Over 20 seconds the drawn clock runs from 05:46:40 to 05:46:59.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=20",
                  "-vf",
                  "drawtext=text='%{pts\\:gmtime\\:1765000000\\:%d/%m/%Y  %H\\\\\\:%M\\\\\\:%S}':x=24:y=24:fontsize=30:"
                  "fontcolor=white:box=1:boxcolor=black@0.85:boxborderw=8",
                  "-c:v", "libx264", "-pix_fmt", "yuv420p", take});
    // Allows two minutes for the encoding; ffmpeg's own error text becomes the failure message.
    ASSERT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QPointer<PlaybackView> screen = seamsOpen(app, take);
    ASSERT_TRUE(screen);
    CueManager& cues = app.managers->cueManager();
    // Three times the usual limit, as frames have to be decoded and their text recognised before a
    // date exists.
    ASSERT_TRUE(seamsWait([&] { return cues.recordingDate().has_value(); }, std::chrono::seconds(180)));
    // 1765000000 seconds after the epoch is 6 December 2025, 05:46:40 in UTC, and those are the
    // digits drawn. The picture names no time zone, so the same digits are expected back as local
    // time, whatever zone the machine is in. The clock shows whole seconds, hence the tolerance of
    // just under one second.
    const QDateTime drawn(QDate(2025, 12, 6), QTime(5, 46, 40), Qt::LocalTime);
    EXPECT_LT(std::abs(drawn.msecsTo(*cues.recordingDate())), 1000);
    // Only the fixed opening of the message is compared.
    EXPECT_TRUE(seamsWait([&] {
        return screen && screen->toasts()->infoToast()
               && screen->toasts()->infoToast()->startsWith(QStringLiteral("Start time read from the clock in the picture: "));
    }));
    app.managers->player().unload();
}


}  // namespace AppPlaybackSeamsTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace AppPlaybackSeamsTest_cpp {


// "Export Recording…" of a recent entry asks for the whole take: the sheet
// shows it with the project's show timing; an explicit request wins; closing
// clears both.
TEST(AppPlaybackSeams, ARecordingAskedForByFileOpensTheExportSheetForTheWholeTake)
{
    const QString folder = test::makeTempDir(QStringLiteral("appexportfile"));
    const QString open = folder + QStringLiteral("/Open.mov");
    const QString recent = folder + QStringLiteral("/Recent.mov");
    ASSERT_TRUE(test::makeTestTake(open));
    ASSERT_TRUE(test::makeTestTake(recent));
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QPointer<PlaybackView> screen = seamsOpen(app, open);
    ASSERT_TRUE(screen);
    ProjectManager& project = app.managers->projectManager();
    // Set before the export is requested, because the sheet's request must carry these values.
    project.setShowStartCue(3.5);
    project.setShowEndCue(250.0);
    AppState& state = app.managers->appState();

    state.setRequestOnlineExport(QUrl::fromLocalFile(recent));
    ASSERT_TRUE(seamsWait([&] { return screen->findChild<ExportSheet*>() != nullptr; }));
    // Guarded because this sheet is replaced further down and may be deleted while the test still
    // refers to it.
    QPointer<ExportSheet> sheet = screen->findChild<ExportSheet*>();
    // A copy, so the checks below do not depend on the sheet staying alive.
    const ExportRequest whole = sheet->model().request();
    EXPECT_EQ(whole.source, QUrl::fromLocalFile(recent));
    EXPECT_EQ(whole.title, QStringLiteral("Export Video"));
    EXPECT_EQ(whole.range.kind, ExportRequest::Range::Kind::whole);
    EXPECT_EQ(whole.audio, ExportAudioRouting::Choice::programDualMono);
    EXPECT_EQ(whole.projectShowStartCue, std::optional(3.5));
    EXPECT_EQ(whole.projectShowEndCue, std::optional(250.0));

    // An explicit request replaces it while both are set.
    ExportRequest clip;
    // The fresh id is how the sheet for this request is told apart from the earlier one.
    clip.id = QUuid::createUuid();
    clip.source = QUrl::fromLocalFile(open);
    clip.title = QStringLiteral("Clip");
    clip.range = ExportRequest::Range::between(0.5, 1.5);
    // Deliberately unlike the project's 3.5, so the check below shows which of the two values won.
    clip.projectShowStartCue = 99;
    state.setRequestExport(std::make_shared<const ExportRequest>(clip));
    // The replaced sheet is hidden and deleted later.
    ExportSheet* explicitSheet = nullptr;
    // Old and new sheet can both be children of the screen for a while, so findChild() could
    // return either. The wait ends once the sheet with the clip's id is visible and the old one is
    // hidden or already deleted.
    ASSERT_TRUE(seamsWait([&] {
        for (ExportSheet* candidate : screen->findChildren<ExportSheet*>())
            if (candidate->isVisible() && candidate->model().request().id == clip.id)
                explicitSheet = candidate;
        return explicitSheet != nullptr && !(sheet && sheet->isVisible());
    }));
    ASSERT_NE(explicitSheet, nullptr);
    // The project's timing, whatever the raiser put there.
    EXPECT_EQ(explicitSheet->model().request().projectShowStartCue, std::optional(3.5));
    explicitSheet->cancelButton()->click();
    test::processEvents();
    // Both requests have to be gone: the file request was still set underneath the explicit one,
    // and closing the sheet must not leave it behind.
    EXPECT_FALSE(state.requestExport());
    EXPECT_FALSE(state.requestOnlineExport());
    // Qt's processEvents() does not deliver deferred deletions, so they are flushed here.
    // explicitSheet may dangle from this point on, which is why the next check asks the screen for
    // its sheets afresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(seamsWait([&] {
        for (ExportSheet* candidate : screen->findChildren<ExportSheet*>())
            if (candidate->isVisible())
                return false;
        return true;
    }));
    app.managers->player().unload();
}


}  // namespace AppPlaybackSeamsTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace AppPlaybackSeamsTest_cpp {


// Remove-and-next takes the open recording out of the library and opens the
// next; the Edit menu's Undo puts it back, its Redo takes it out again.
TEST(AppPlaybackSeams, EditUndoPutsBackARecordingRemovedWithRemoveAndNext)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ProjectManager& project = app.managers->projectManager();
    const QString folder = test::makeTempDir(QStringLiteral("appremovenext"));
    const QString showFile = folder + QStringLiteral("/Hamlet.qvshow");
    {
        // The inner block closes the file, and so writes it out, before the project is pointed at
        // it.
        QFile file(showFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    project.setProjectURL(QUrl::fromLocalFile(showFile));
    QList<ProjectRecording> list;
    QStringList takes;
    for (int i = 1; i <= 2; ++i) {
        const QString name = QStringLiteral("Hamlet_0%1.mov").arg(i);
        takes.append(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(test::makeTestTake(takes.last()));
        ProjectRecording recording;
        recording.id = QUuid::createUuid();
        // Relative to the folder that holds the show file.
        recording.relativePath = name;
        recording.filename = name;
        recording.bookmarkData = Bookmark::create(takes.last()).value_or(QByteArray());
        // The first take is dated 1 March and the second 2 March, which settles the library's
        // order and with it which recording counts as next.
        recording.recordingDate = QDateTime(QDate(2026, 3, i), QTime(19, 30), Qt::UTC);
        list.append(recording);
    }
    project.setRecordings(list);
    // Resolving is asked for again on every poll until both files have been found.
    ASSERT_TRUE(test::waitUntil([&] {
        project.resolveRecordingURLs();
        return project.resolvedRecordingURLs() && project.resolvedRecordingURLs()->size() == 2;
    }));
    // The library lists the newest first: 02, then 01.
    QPointer<PlaybackView> screen = seamsOpen(app, takes[1]);
    ASSERT_TRUE(screen);

    // The list assigned again: its files are found anew off the main thread,
    // and the removal waits for them (nothing goes within the call).
    project.setRecordings(project.recordings());
    screen->removeRecordingAndOpenNext();
    // Checked straight after the call, before events are processed: the files are not resolved
    // yet, so the removal is still waiting and both recordings remain.
    EXPECT_FALSE(project.resolvedRecordingURLs().has_value());
    EXPECT_EQ(project.recordings().size(), 2);
    // The older take becoming the loaded one shows that the postponed removal has run, so the
    // count can be checked next.
    ASSERT_TRUE(seamsWait([&] {
        return app.managers->player().loadedURL() == QUrl::fromLocalFile(takes[0])
               && !app.managers->appState().playbackLoadingURL();
    }));
    ASSERT_EQ(project.recordings().size(), 1);

    QMenu* edit = nullptr;
    for (QAction* menu : app.window->menuBar()->actions())
        if (menu->menu() && menu->text() == QStringLiteral("Edit"))
            edit = menu->menu();
    ASSERT_NE(edit, nullptr);
    auto* undo = edit->findChild<QAction*>(QStringLiteral("editUndo"));
    auto* redo = edit->findChild<QAction*>(QStringLiteral("editRedo"));
    ASSERT_TRUE(undo && redo);
    test::processEvents();
    // The menu is never popped up here, so its signal is emitted by hand to make it refresh the
    // text and state of its actions.
    emit edit->aboutToShow();
    // Qt menus show whatever follows a tab as the shortcut; only the part before it is compared.
    EXPECT_EQ(undo->text().section(u'\t', 0, 0), QStringLiteral("Undo Remove Recording"));
    // A disabled QAction ignores trigger(), so this is asserted before triggering.
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    ASSERT_EQ(project.recordings().size(), 2);
    // The second recording was last in the list before its removal and has to come back in that
    // place, with its old id.
    EXPECT_EQ(project.recordings().last().id, list[1].id);
    emit edit->aboutToShow();
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(project.recordings().size(), 1);
    // The menu is not refreshed between redo and undo: undo has to work again right after a redo.
    undo->trigger();
    EXPECT_EQ(project.recordings().size(), 2);

    // Outside playback mode the list is not the Edit menu's to act on.
    app.managers->appState().switchMode(AppMode::live);
    test::processEvents();
    // The undo just carried out was itself undoing a redo, so redo history exists here; the
    // refresh must still leave undo disabled because of the mode.
    emit edit->aboutToShow();
    EXPECT_FALSE(undo->isEnabled());
    app.managers->player().unload();
}


}  // namespace AppPlaybackSeamsTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace AppPlaybackSeamsTest_cpp {


// The live notes banner's "Sign in" runs the browser sign-in: the sign-in
// page opens in the desktop's browser, the code comes back to this computer,
// the tokens are fetched from the sign-in service (a fake here) and the
// banner follows the signed-in account.
TEST(AppPlaybackSeams, TheLiveNotesBannerSignsInThroughTheBrowser)
{
    const QString code = QStringLiteral("LOCKED2");
    test::FakeCloudNotesService cloud;
    SeamsCloudAddress address(cloud.baseURL());
    cloud.issueToken(code);
    // No tokens are stored in this test, so the refusal meets a signed-out account.
    cloud.show(code).refuseNotesStatus = 401;
    test::TestHttpServer identity;
    const QByteArray idToken = seamsIdentity(QStringLiteral("Robin"), QStringLiteral("robin@example.org")).toUtf8();
    // Answers the token request alone and hands every other path back to the server. The reply
    // pairs the cloud's own account token with an identity token naming Robin, and the account is
    // checked against both at the end.
    identity.responder = [&](const test::TestHttpServer::Request& request) -> std::optional<test::TestHttpServer::Reply> {
        if (request.path() != QLatin1String("/oauth/token"))
            return std::nullopt;
        return test::TestHttpServer::Reply{
            200, {}, QByteArrayLiteral("{\"access_token\":\"") + cloud.accountToken.toUtf8()
                         + QByteArrayLiteral("\",\"id_token\":\"") + idToken + QByteArrayLiteral("\"}")};
    };
    test::SignInBrowser browser(QStringLiteral("code-1"));
    // Qt now passes http links to openPage on this object and starts no real browser. The handler
    // applies to the whole process, so it is removed once the sign-in is over.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openPage");
    const QString take = test::makeTempDir(QStringLiteral("appsignin")) + QStringLiteral("/Locked.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    ASSERT_TRUE(AppendedCueMetadata().append(seamsTakeMetadata(1, code), take));

    test::WiredApp app(
        [&identity](UserDefaults& defaults) {
            // The sign-in address goes into the defaults handed to this callback, whereas the
            // cloud address above was written to the standard ones.
            defaults.set(AccountSettingsKeys::accountSignInBaseURL,
                         identity.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash).toString());
        },
        test::WiredApp::Windows::mainWindow);
    QPointer<PlaybackView> screen = seamsOpen(app, take);
    ASSERT_TRUE(screen);
    NotesCloudClient& client = app.managers->notesCloudClient();
    if (!client.cloudAccessDenial())
        QCoro::waitFor(client.fetchRecordingNotes(code, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)));
    ASSERT_TRUE(client.cloudAccessDenial().has_value());

    PlaybackAccessBanner* banner = screen->accessBanner();
    ASSERT_TRUE(seamsWait([&] {
        return banner->actionButton()->isVisible() && banner->actionButton()->text() == QStringLiteral("Sign in");
    }));
    EXPECT_TRUE(banner->messageLabel()->text().startsWith(QStringLiteral("Sign in to see"))) << banner->messageLabel()->text().toStdString();
    banner->actionButton()->click();
    AccountManager& account = app.managers->accountManager();
    // Waits for the sign-in to be finished as well as successful, so that the values read below
    // are settled.
    ASSERT_TRUE(seamsWait([&] { return account.isSignedIn() && !account.isSigningIn(); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(browser.opened.size(), 1);
    // The port shows that the page opened belongs to the fake sign-in service and not to the fake
    // cloud.
    EXPECT_EQ(browser.opened[0].port(), identity.port());
    EXPECT_EQ(browser.opened[0].path(), QStringLiteral("/authorize"));
    // The name comes from the identity token's payload, the access token from the other field of
    // the same reply.
    EXPECT_EQ(account.userName(), QStringLiteral("Robin"));
    EXPECT_EQ(account.accessToken(), cloud.accountToken);
    EXPECT_EQ(account.errorMessage(), std::nullopt);
    // The banner now speaks to a signed-in account.
    EXPECT_TRUE(seamsWait([&] { return banner->messageLabel()->text().contains(QStringLiteral("you don't have access to")); }))
        << banner->messageLabel()->text().toStdString();
    app.managers->player().unload();
}


}  // namespace AppPlaybackSeamsTest_cpp
}  // namespace corvallet

