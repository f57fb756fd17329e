// The new-show wizard in the wired application: File > New Project and
// Help > Launch New Show… open it, each opening starts a fresh wizard, and a
// run through its pages creates the show with the chosen inputs switched on.
#include "WiredApp.h"
#include "SignInBrowser.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "app/windows/AppScenes.h"
#include "account/AccountManager.h"
#include "account/AccountSettingsKeys.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "shared-client/CloudService.h"
#include "support/FakeCloudNotesService.h"
#include "foundation/UserDefaults.h"
#include "links/FakeQLabPeer.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "support/TakeTools.h"
#include "project/CameraChoiceHold.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "timecode/NetworkTimecodeManager.h"
#include "video/CameraManager.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/wizard/NewShowView.h"
#include "ui/wizard/WizardControls.h"

#include <QAction>
#include <QDesktopServices>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace AppNewShowTest_cpp {

using namespace corvallet;

namespace {

// The id under which the window registry knows the wizard. The tests pass it to isOpen() and
// window(), so it must equal the id that AppScenes::install registers; with another value every
// lookup would come back as closed.
const QString kWindow = QStringLiteral("new-show");

// One running application per test, with the file panels and alerts replaced by scripted ones. A
// test queues an answer such as answerSave(file) first and then clicks the button that asks, so no
// real dialog has to be operated.
struct NewShowApp {
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    // Held by pointer because its lifetime must sit inside that of the shared panels and alerts:
    // the constructor builds it after they are installed, and the destructor drops it before they
    // are taken away.
    std::unique_ptr<test::WiredApp> app;

    explicit NewShowApp(const std::function<void(UserDefaults&)>& settings = {})
    {
        // Both shared objects go in before the application is built, so that anything in it that
        // reaches for them, even during start-up, finds the scripted ones.
        FilePanels::setShared(panels);
        AlertPresenter::setShared(alerts);
        app = std::make_unique<test::WiredApp>(settings, test::WiredApp::Windows::mainWindow);
        // The scenes register their windows with the application's own registry, so this has to
        // follow its creation and come before the first menu choice.
        AppScenes::install(app->registry);
    }
    ~NewShowApp()
    {
        // The application goes first, while the scripted panels and alerts are still the shared
        // ones, since closing windows may still reach for them. The shared pointers are then
        // reset, so that the next test does not inherit this run's answers.
        app.reset();
        FilePanels::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }
    // Triggers a menu item as a user's choice would, then lets the events it queued run. A failed
    // ASSERT here returns from this helper alone and the calling test goes on, so callers check
    // the result themselves, for instance with isOpen(kWindow).
    void choose(const QString& menu, const QString& text)
    {
        QAction* item = app->delegate->commands()->menuBar()->action(menu, text);
        ASSERT_NE(item, nullptr) << qPrintable(text);
        item->trigger();
        test::processEvents();
    }
    // Looks the view up afresh on each call and gives null when the window is closed or holds no
    // such view. The pointer belongs to the window: once that closes, the view goes with it and
    // the next opening has another one.
    NewShowView* wizard()
    {
        QWidget* window = app->registry.window(kWindow);
        return window ? window->findChild<NewShowView*>() : nullptr;
    }
    // File > New Project, then Next up to `step` (none when it never comes).
    NewShowView* openOn(NewShowState::Step step)
    {
        choose(QStringLiteral("File"), QStringLiteral("New Project"));
        NewShowView* view = wizard();
        // A step can be absent, because the visible steps depend on the choices made, so the walk
        // is bounded: after 12 moves it gives up. The run with both a console and a media server
        // chosen counts 11 visible steps, so 12 moves cover it.
        for (int i = 0; view && i < 12 && view->state().currentStep() != step; ++i)
            view->goNext();
        // The loop can also end by running out of moves, so the step is compared once more. A
        // caller therefore gets either a view standing on the wanted page or null, which each one
        // asserts.
        return view && view->state().currentStep() == step ? view : nullptr;
    }
    // Clicks the wizard's real primary button, where openOn() calls goNext() directly. On the last
    // step the same button creates the show, so a save answer must be queued before that click.
    void next(NewShowView& view)
    {
        view.findChild<QPushButton*>(QStringLiteral("wizardPrimary"))->click();
    }
};

}  // namespace

TEST(AppNewShow, NewProjectRunsTheWizardToACreatedShow)
{
    NewShowApp run;
    ProjectManager& project = run.app->managers->projectManager();
    run.choose(QStringLiteral("File"), QStringLiteral("New Project"));
    ASSERT_TRUE(run.app->registry.isOpen(kWindow));
    EXPECT_EQ(run.app->registry.window(kWindow)->windowTitle(), QStringLiteral("Launch New Show"));
    NewShowView* view = run.wizard();
    ASSERT_NE(view, nullptr);

    // Through the pages: a name, ETC Eos and QLab, then create on the review.
    view->findChild<QLineEdit*>(QStringLiteral("showNameField"))->setText(QStringLiteral("Brindlewick"));
    // setText() leaves the cursor at the end, so the typed key makes "Brindlewick" into
    // "Brindlewicks". The key press also goes through QLineEdit's textEdited signal, which
    // setText() does not emit. The file name, the suggested name and the show name below all
    // expect the added s.
    QTest::keyClicks(view->findChild<QLineEdit*>(QStringLiteral("showNameField")), QStringLiteral("s"));
    // Four pages come before the console choice. A page added or removed in front of it changes
    // this count, and the assertion after the loop catches that before a card on the wrong page is
    // clicked.
    for (int i = 0; i < 4; ++i)
        run.next(*view);
    ASSERT_EQ(view->state().currentStep(), NewShowState::Step::consoleSel);
    // Cards are picked by position, counted from zero: the third is ETC Eos, as the console type
    // checked at the end confirms. Reordering the cards breaks this line without a compile error.
    QTest::mouseClick(view->page()->findChildren<OptionCard*>().at(2), Qt::LeftButton);
    run.next(*view);
    // Two moves, because choosing a console puts its set-up page between this page and the media
    // choice.
    run.next(*view);
    ASSERT_EQ(view->state().currentStep(), NewShowState::Step::mediaSel);
    // The second card is QLab, proven at the end by the QLab manager being enabled.
    QTest::mouseClick(view->page()->findChildren<OptionCard*>().at(1), Qt::LeftButton);
    while (!view->state().isLastStep())
        run.next(*view);
    // The count holds for this set of choices. Answering "none" on a choice page can drop its
    // set-up page, as the timecode test shows, and the total would then be lower.
    EXPECT_EQ(view->state().visibleSteps().size(), 11);

    const QString file = run.app->folder + QStringLiteral("/Shows/Brindlewicks.qvshow");
    // The answer is queued before the click because the creating step asks for the file while it
    // runs.
    run.panels->answerSave(file);
    run.next(*view);
    // Creation finishes through the event loop, so each result is waited for: first the project
    // takes the file as its URL, then the wizard closes, then the pending writes reach zero. Only
    // after that is the file looked for on disk.
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == QUrl::fromLocalFile(file); }));
    EXPECT_TRUE(test::waitUntil([&] { return !run.app->registry.isOpen(kWindow); }));
    EXPECT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }));
    ASSERT_EQ(run.panels->savePanels().size(), 1);
    EXPECT_EQ(run.panels->savePanels().first().suggestedName, QStringLiteral("Brindlewicks"));
    EXPECT_TRUE(QFileInfo::exists(file));
    // Creating the show also makes a Recordings folder beside the show file, in the same Shows
    // folder.
    EXPECT_TRUE(QFileInfo(run.app->folder + QStringLiteral("/Shows/Recordings")).isDir());
    EXPECT_EQ(run.app->managers->appState().showName(), QStringLiteral("Brindlewicks"));
    EXPECT_EQ(project.timingIntervals().size(), 1);

    // The chosen inputs are on in the live managers.
    OSCManager& osc = run.app->managers->oscManager();
    EXPECT_TRUE(osc.cueInputEnabled());
    EXPECT_TRUE(osc.consoleOutEnabled());
    EXPECT_EQ(osc.consoleOutType(), ConsoleType::eos);
    EXPECT_TRUE(run.app->managers->qlab().enabled());
}

// However the wizard was opened over the launcher (its row, File > New
// Project, Help > Launch New Show), the show it creates is the one on screen:
// the launcher and the wizard close and the main window shows.
TEST(AppNewShow, TheShowCreatedOverTheLauncherOpensInTheMainWindow)
{
    const struct {
        const char* menu;
        // The escape in the narrow literal is stored as UTF-8 bytes, which is why the menu texts
        // go through QString::fromUtf8 below. The text must match the menu item exactly, ellipsis
        // included.
        const char* item;
    } ways[] = {{"File", "New Project"}, {"Help", "Launch New Show\u2026"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.item);
        // A new application for each way in, so the second pass starts without the show created by
        // the first and with its own queue of panel answers.
        NewShowApp run;
        ProjectManager& project = run.app->managers->projectManager();
        QWidget& main = *run.app->window;
        // With this attribute a shown widget counts as visible without appearing on the screen.
        // Showing and hiding it once leaves a main window that has been up before and is now
        // hidden, so the later wait for isVisible() can succeed only if something shows it again.
        main.setAttribute(Qt::WA_DontShowOnScreen, true);
        main.show();
        main.hide();
        ASSERT_NE(run.app->registry.open(QStringLiteral("welcome")), nullptr);
        run.choose(QString::fromUtf8(way.menu), QString::fromUtf8(way.item));
        NewShowView* view = run.wizard();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(run.app->registry.isOpen(QStringLiteral("welcome")));
        const QString file = run.app->folder + QStringLiteral("/Shows/Skipped.qvshow");
        run.panels->answerSave(file);
        // Skip creates the show straight from the first page, without a walk through the others.
        // It still asks for a file, which is why the save answer is already queued.
        view->findChild<QPushButton*>(QStringLiteral("wizardSkip"))->click();
        ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == QUrl::fromLocalFile(file); }));
        EXPECT_TRUE(test::waitUntil([&] { return main.isVisible(); })) << "the main window never came up";
        EXPECT_FALSE(run.app->registry.isOpen(QStringLiteral("welcome")));
        EXPECT_FALSE(run.app->registry.isOpen(kWindow));
        EXPECT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }));
    }
}

TEST(AppNewShow, EveryOpeningStartsAFreshWizard)
{
    NewShowApp run;
    run.choose(QStringLiteral("Help"), QString::fromUtf8("Launch New Show\u2026"));
    ASSERT_TRUE(run.app->registry.isOpen(kWindow));
    NewShowView* first = run.wizard();
    ASSERT_NE(first, nullptr);
    // Two steps forward put the first wizard at index 2. Were the view or its state reused, the
    // second opening would report 2 where 0 is expected.
    first->goNext();
    first->goNext();
    EXPECT_EQ(first->state().stepIdx, 2);
    // QPointer turns null when its object is destroyed, so the wait below requires the view to be
    // deleted and not merely hidden. Reading the plain pointer after that point would be reading
    // freed memory.
    QPointer<NewShowView> old(first);
    first->findChild<QPushButton*>(QStringLiteral("wizardClose"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !run.app->registry.isOpen(kWindow) && old.isNull(); }));

    run.choose(QStringLiteral("File"), QStringLiteral("New Project"));
    NewShowView* second = run.wizard();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->state().stepIdx, 0);
    // A fresh wizard comes with a name already filled in, and that name begins with "The ".
    EXPECT_TRUE(second->state().name.startsWith(QStringLiteral("The ")));
}

TEST(AppNewShow, NoNewShowUnderATake)
{
    NewShowApp run;
    // This sets the application's recording state without starting any capture, which is enough
    // for the menu command to refuse.
    run.app->managers->appState().setRecording(true);
    run.choose(QStringLiteral("File"), QStringLiteral("New Project"));
    EXPECT_FALSE(run.app->registry.isOpen(kWindow));
    // The refusal is read from the alerts that WiredApp holds itself, not from the scripted
    // presenter of this fixture.
    ASSERT_TRUE(run.app->alerts.card().has_value());
    EXPECT_EQ(run.app->alerts.card()->title, QStringLiteral("Recording in Progress"));
    // The state goes back before the application is torn down, so that it does not close as if a
    // take were running.
    run.app->managers->appState().setRecording(false);
}

namespace {

// The sign-in service of a cloud show test: its token route hands out an
// account for jo@example.org, or refuses when `refuse` is set.
struct CloudShowSignIn {
    test::TestHttpServer identity;
    test::SignInBrowser browser{QStringLiteral("code-9")};
    // Read when a token request arrives, not when the responder is set up, so a test may still
    // change it after construction and before the sign-in.
    bool refuse = false;

    CloudShowSignIn()
    {
        // The responder keeps a pointer to this object, so the object must stay where it is and
        // live as long as the server answers. Paths other than the token route get no reply from
        // here.
        identity.responder = [this](const test::TestHttpServer::Request& request)
            -> std::optional<test::TestHttpServer::Reply> {
            if (request.path() != QLatin1String("/oauth/token"))
                return std::nullopt;
            if (refuse)
                return test::TestHttpServer::Reply{400, {}, QByteArrayLiteral("{\"error\":\"access_denied\"}")};
            // The claims travel as a JWT segment: compact JSON in the URL form of Base64 without
            // the padding signs. The middle of the three parts joined by dots below is this
            // payload, and the address that userEmail() reports later comes from it.
            const QByteArray payload =
                QJsonDocument(QJsonObject{{"name", "Jo Deck"}, {"email", "jo@example.org"}})
                    .toJson(QJsonDocument::Compact)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            const QJsonObject tokens{{"access_token", "AT-show"},
                                     {"id_token", QStringLiteral("e30.") + QString::fromLatin1(payload) + QStringLiteral(".sig")},
                                     {"refresh_token", "RT-show"}};
            return test::TestHttpServer::Reply{200, {}, QJsonDocument(tokens).toJson(QJsonDocument::Compact)};
        };
        // Pages opened through QDesktopServices for this scheme go to the test browser in place of
        // the desktop's own. The handler is called by name, so openPage must stay invokable, and
        // it holds for the whole process, so the destructor has to remove it.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openPage");
    }
    ~CloudShowSignIn() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    QString baseURL() { return identity.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash).toString(); }
};

// The cloud address of the wired application: the fake service here.
struct CloudServiceHere {
    // The address is written to the standard defaults, which are shared by the process. An object
    // of this type must therefore exist before the application that reads the setting, and its
    // destructor removes the key so that later tests do not find the address of a server that has
    // gone.
    explicit CloudServiceHere(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~CloudServiceHere() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

// Through the wizard to a created cloud show: the cloud switch on, a PNG as
// the show image, created into the application's folder.
void createCloudShow(NewShowApp& run, const QString& file)
{
    // The assertions in this function end the function, not the test that called it. Callers
    // therefore follow it with waits on what should have happened, and those fail in their turn if
    // creation stopped halfway.
    NewShowView* view = run.openOn(NewShowState::Step::cloud);
    ASSERT_NE(view, nullptr);
    auto* cloud = view->page()->findChild<QAbstractButton*>(QStringLiteral("wantsCloudToggle"));
    ASSERT_NE(cloud, nullptr);
    // Switching the cloud on while signed out brings up the sign-in button and its text on the
    // same page. Neither is used here: the sign-in is left to the creation of the show.
    cloud->click();
    ASSERT_TRUE(view->state().wantsCloud);
    auto* signIn = view->page()->findChild<QPushButton*>(QStringLiteral("cloudSignInButton"));
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(signIn->isVisibleTo(view));
    EXPECT_EQ(view->page()->findChild<QLabel*>(QStringLiteral("cloudSignInText"))->text(),
              QStringLiteral("Sign in required."));
    const QString png = run.app->folder + QStringLiteral("/logo.png");
    // The unequal sides, 16 by 12, make the picture recognisable after the upload, where a swapped
    // or rescaled image would show another size.
    QImage logo(16, 12, QImage::Format_RGB32);
    logo.fill(Qt::darkCyan);
    ASSERT_TRUE(logo.save(png));
    run.panels->answerOpen(QStringList{png});
    view->page()->findChild<QPushButton*>(QStringLiteral("chooseLogoButton"))->click();
    // The chosen image reaches the wizard's state some time after the click, so the walk goes on
    // only once it is there; moving on earlier could create the show without its logo.
    ASSERT_TRUE(test::waitUntil([&] { return view->state().wizardLogo.has_value(); }));
    while (!view->state().isLastStep())
        run.next(*view);
    run.panels->answerSave(file);
    run.next(*view);
    ProjectManager& project = run.app->managers->projectManager();
    // Returns as soon as the project has its file. The browser sign-in is still ahead or under way
    // then, which is what lets the callers refuse it, cancel it or open another show in the
    // middle.
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == QUrl::fromLocalFile(file); }));
}

}  // namespace

// A cloud show wished for while signed out: creation signs in through the
// browser, makes the show a cloud show with a code the client switches to,
// and the service receives the show and its logo.
TEST(AppNewShow, ACloudShowSignsInTakesItsCodeAndUploadsTheLogo)
{
    // The order of these locals matters. They are destroyed in reverse, so the application goes
    // first, while the sign-in service, the cloud address and the cloud service it talks to are
    // still there.
    test::FakeCloudNotesService cloud;
    CloudServiceHere address(cloud.baseURL());
    CloudShowSignIn signIn;
    NewShowApp run([&signIn](UserDefaults& defaults) {
        defaults.set(AccountSettingsKeys::accountSignInBaseURL, signIn.baseURL());
    });
    AccountManager& account = run.app->managers->accountManager();
    ASSERT_FALSE(account.isSignedIn());
    createCloudShow(run, run.app->folder + QStringLiteral("/Shows/Cloudy.qvshow"));

    ProjectManager& project = run.app->managers->projectManager();
    // Signing in and turning the show into a cloud show both come after creation, one behind the
    // other, so they are awaited together.
    ASSERT_TRUE(test::waitUntil([&] { return account.isSignedIn() && project.liveNotesCloudEnabled(); },
                                std::chrono::seconds(30)));
    // One page opened means creation asked for a single sign-in and did not repeat it.
    EXPECT_EQ(signIn.browser.opened.size(), 1);
    EXPECT_EQ(account.userEmail(), QStringLiteral("jo@example.org"));
    ASSERT_TRUE(project.liveNotesCloudCode().has_value());
    const QString code = *project.liveNotesCloudCode();
    EXPECT_EQ(code.size(), 6);
    NotesCloudClient& client = run.app->managers->notesCloudClient();
    EXPECT_TRUE(client.enabled());
    EXPECT_EQ(client.sessionCode(), code);
    // The show and its logo can reach the service separately, so both are awaited. hasShow()
    // stands first, so show(code) is asked for only when the service has that code.
    ASSERT_TRUE(test::waitUntil([&] { return cloud.hasShow(code) && !cloud.show(code).logos.isEmpty(); },
                                std::chrono::seconds(30)));
    // The logo arrives as Base64 text in a JSON field. Its decoded size is compared with the 16 by
    // 12 picture made for the test, not its bytes, so encoding the image again on the way does not
    // matter.
    const QByteArray uploaded = QByteArray::fromBase64(
        cloud.show(code).logos.first().value(QStringLiteral("imageBase64")).toString().toLatin1());
    EXPECT_EQ(QImage::fromData(uploaded).size(), QSize(16, 12));
    project.setLiveNotesCloudEnabled(false);
}

// A sign-in that does not finish, refused by the service or left in the
// browser and cancelled, leaves the new show on this computer: no cloud
// code, nothing sent to the cloud, the file as created.
TEST(AppNewShow, ASignInThatDoesNotFinishLeavesTheShowLocal)
{
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "abandoned");
        test::FakeCloudNotesService cloud;
        CloudServiceHere address(cloud.baseURL());
        CloudShowSignIn signIn;
        signIn.refuse = refused;
        // One flag gives both cases. Refused: the browser comes back with its code and the token
        // route answers 400. Abandoned: the browser stays out, so the sign-in remains open until
        // the test cancels it.
        signIn.browser.comesBack = refused;
        NewShowApp run([&signIn](UserDefaults& defaults) {
            defaults.set(AccountSettingsKeys::accountSignInBaseURL, signIn.baseURL());
        });
        AccountManager& account = run.app->managers->accountManager();
        const QString file = run.app->folder + QStringLiteral("/Shows/Local.qvshow");
        createCloudShow(run, file);
        // The opened page proves that the sign-in has begun. Without this wait the later check
        // that no sign-in is running could pass before it ever started.
        ASSERT_TRUE(test::waitUntil([&] { return signIn.browser.opened.size() == 1; }, std::chrono::seconds(30)));
        if (!refused) {
            // The opened page and the account's own state are separate signs, so the cancel waits
            // until the account reports a sign-in to be cancelled.
            ASSERT_TRUE(test::waitUntil([&] { return account.isSigningIn(); }));
            account.cancelSignIn();
        }
        ASSERT_TRUE(test::waitUntil([&] { return !account.isSigningIn(); }, std::chrono::seconds(30)));
        ProjectManager& project = run.app->managers->projectManager();
        ASSERT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }));
        // What follows checks that things did not happen, so the event loop gets some more time
        // first, in which a late cloud step could still show itself.
        test::processEvents(50);
        EXPECT_FALSE(account.isSignedIn());
        EXPECT_FALSE(project.liveNotesCloudEnabled());
        EXPECT_FALSE(project.liveNotesCloudCode().has_value());
        EXPECT_FALSE(run.app->managers->notesCloudClient().enabled());
        EXPECT_TRUE(cloud.paths().filter(QStringLiteral("/api/livenotes")).isEmpty())
            << cloud.paths().join(' ').toStdString();
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}

// Another show opened while the browser sign-in is out: finishing the
// sign-in then makes neither show a cloud show, and the other show is not
// saved, given a code or sent to the cloud.
TEST(AppNewShow, ACloudSignInThatFinishesAfterAnotherShowWasOpenedLeavesThatShowAlone)
{
    test::FakeCloudNotesService cloud;
    CloudServiceHere address(cloud.baseURL());
    CloudShowSignIn signIn;
    // The browser stays out until the test calls comeBackFromLastPage(), which leaves time to open
    // the other show while the sign-in waits.
    signIn.browser.comesBack = false;
    NewShowApp run([&signIn](UserDefaults& defaults) {
        defaults.set(AccountSettingsKeys::accountSignInBaseURL, signIn.baseURL());
    });
    AccountManager& account = run.app->managers->accountManager();
    ProjectManager& project = run.app->managers->projectManager();
    const QString fresh = run.app->folder + QStringLiteral("/Shows/Fresh.qvshow");
    const QString other = run.app->folder + QStringLiteral("/Shows/Other.qvshow");
    createCloudShow(run, fresh);
    ASSERT_TRUE(test::waitUntil([&] { return signIn.browser.opened.size() == 1 && account.isSigningIn(); },
                                std::chrono::seconds(30)));
    // The file is copied next, so the writes from creating it must have finished; a copy made
    // earlier could hold an incomplete document.
    ASSERT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }));
    // Another show opened while the browser is out.
    ASSERT_TRUE(QFile::copy(fresh, other));
    project.openProject(QUrl::fromLocalFile(other), run.app->managers->appState(), true);
    ASSERT_EQ(project.projectURL(), std::optional<QUrl>(QUrl::fromLocalFile(other)));
    QFile before(other);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The bytes are read after the other show was opened and before the sign-in ends, so the
    // comparison at the end covers only what happens from here on.
    const QByteArray otherBytes = before.readAll();

    signIn.browser.comeBackFromLastPage();
    ASSERT_TRUE(test::waitUntil([&] { return account.isSignedIn(); }, std::chrono::seconds(30)));
    // The sign-in itself succeeds here, so its follow-up gets time to run, and any write it might
    // start is waited out, before the show is judged unchanged.
    test::processEvents(50);
    ASSERT_TRUE(test::waitUntil([&] { return project.pendingDocumentWrites() == 0; }));
    EXPECT_EQ(project.projectURL(), std::optional<QUrl>(QUrl::fromLocalFile(other)));
    EXPECT_FALSE(project.liveNotesCloudEnabled());
    EXPECT_FALSE(project.liveNotesCloudCode().has_value());
    EXPECT_FALSE(run.app->managers->notesCloudClient().enabled());
    EXPECT_TRUE(cloud.paths().filter(QStringLiteral("/api/livenotes")).isEmpty()) << cloud.paths().join(' ').toStdString();
    // A second file object, because the first one has already been read to its end.
    QFile after(other);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), otherBytes);
}

TEST(AppNewShowPeer, ConsolePageFiresTheTestCueAndHearsItsEcho)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    // oscdump plays the console: what the application sends to its port appears in the text that
    // waitFor() searches.
    test::OscDump desk;
    ASSERT_TRUE(desk.waitReady());
    const int cuePort = test::freeUdpPort();
    // The cue input's port is set through the defaults, before the wizard can switch the input on,
    // so it opens on a port found free and oscsend knows where to send.
    NewShowApp run([cuePort](UserDefaults& d) { d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort); });
    OSCManager& osc = run.app->managers->oscManager();
    osc.setConsoleOutHost(QStringLiteral("127.0.0.1"));
    osc.setConsoleOutPort(desk.port());
    // The cue list and the sequence number are chosen to be seen in the messages: list 2 with cue
    // 5 must give /eos/cue/2/5/fire, and sequence 101 with cue 7 must give "Go Sequence 101 Cue
    // 7".
    osc.setEosDefaultCueList(2);
    osc.setMa3SequenceNumber(101);

    NewShowView* view = run.openOn(NewShowState::Step::consoleSel);
    ASSERT_NE(view, nullptr);
    view->chooseConsole(NewShowState::Console::eos);
    view->goNext();
    ASSERT_EQ(view->state().currentStep(), NewShowState::Step::consoleSet);
    // Shown: the cue input and the console output are on, as ETC Eos.
    EXPECT_TRUE(osc.cueInputEnabled());
    EXPECT_TRUE(osc.consoleOutEnabled());
    EXPECT_EQ(osc.consoleOutType(), ConsoleType::eos);
    // UDP does not hold a message for a port nobody has opened, so the desk's echo may be sent
    // only after the input is listening.
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); }));

    auto* cueIn = view->page()->findChild<CheckRow*>(QStringLiteral("cueInCheck"));
    auto* cueOut = view->page()->findChild<CheckRow*>(QStringLiteral("cueOutCheck"));
    auto* target = view->page()->findChild<QLabel*>(QStringLiteral("consoleOutTarget"));
    ASSERT_TRUE(cueIn && cueOut && target);
    EXPECT_FALSE(cueOut->isPassed());
    // Until the desk names its cue list, the page says nothing of where
    // cues go back to.
    EXPECT_FALSE(target->isVisibleTo(view));
    auto* testCue = view->page()->findChild<QLineEdit*>(QStringLiteral("testCueField"));
    // The field can hold a suggested cue already, and typed keys are added to what is there, so it
    // is emptied first.
    testCue->clear();
    QTest::keyClicks(testCue, QStringLiteral("5"));
    view->page()->findChild<QPushButton*>(QStringLiteral("sendTestGo"))->click();
    ASSERT_TRUE(desk.waitFor(QStringLiteral("/eos/cue/2/5/fire"))) << desk.text().toStdString();
    // The flag stays set from the send until the echo comes back, and is found cleared below once
    // both rows have passed.
    ASSERT_TRUE(view->state().testGoSent);

    // The desk runs the cue and reports it: both ways are proven.
    ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/2/5/fire"), QStringLiteral("Five")));
    ASSERT_TRUE(test::waitUntil([&] { return cueIn->isPassed() && cueOut->isPassed(); }));
    EXPECT_FALSE(view->state().testGoSent);
    EXPECT_TRUE(target->isVisibleTo(view));
    EXPECT_EQ(target->text(), QStringLiteral("Sends cues back to List 2"));

    // grandMA3 takes its test cue as a command on its sequence.
    view->goBack();
    view->chooseConsole(NewShowState::Console::ma3);
    view->goNext();
    // The field is looked up again because the page was left and entered anew; the earlier
    // pointers belong to the page shown before.
    testCue = view->page()->findChild<QLineEdit*>(QStringLiteral("testCueField"));
    testCue->clear();
    QTest::keyClicks(testCue, QStringLiteral("7"));
    view->page()->findChild<QPushButton*>(QStringLiteral("sendTestGo"))->click();
    ASSERT_TRUE(desk.waitFor(QStringLiteral("Go Sequence 101 Cue 7"))) << desk.text().toStdString();
    EXPECT_EQ(osc.consoleOutType(), ConsoleType::ma3);
}

TEST(AppNewShowPeer, MediaPageFiresPixeraAndTicksItsRoundTrip)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    test::OscDump server;
    ASSERT_TRUE(server.waitReady());
    NewShowApp run;
    PixeraManager& pixera = run.app->managers->pixera();
    const int listenPort = test::freeUdpPort();
    pixera.setHost(QStringLiteral("127.0.0.1"));
    // Two ports are in play: the application sends to the port oscdump listens on, and hears
    // Pixera on another free one, to which the test sends its reports.
    pixera.setSendPort(server.port());
    pixera.setListenPort(listenPort);
    // The test fire passes the output gate as every fire-back does.
    run.app->managers->appState().setOutputsArmed(true);

    NewShowView* view = run.openOn(NewShowState::Step::mediaSel);
    ASSERT_NE(view, nullptr);
    view->chooseMediaServer(NewShowState::MediaServer::pixera);
    view->goNext();
    ASSERT_EQ(view->state().currentStep(), NewShowState::Step::mediaSet);
    EXPECT_TRUE(pixera.enabled());  // switched on as the page came

    auto* cue = view->page()->findChild<QLineEdit*>(QStringLiteral("mediaTestCueField"));
    auto* fire = view->page()->findChild<QPushButton*>(QStringLiteral("mediaFire"));
    auto* stop = view->page()->findChild<QPushButton*>(QStringLiteral("mediaStop"));
    ASSERT_TRUE(cue && fire && stop);
    // Stop is off at first and is found enabled further down, once Pixera has reported a running
    // cue.
    EXPECT_FALSE(stop->isEnabled());
    cue->clear();
    QTest::keyClicks(cue, QStringLiteral("3"));
    fire->click();
    // oscdump prints the address, the type tag and the value, so "i 3" says that the typed 3 went
    // out as an integer and not as text.
    ASSERT_TRUE(server.waitFor(QStringLiteral("/corvallet/fire/cue i 3"))) << server.text().toStdString();
    cue->clear();
    QTest::keyClicks(cue, QStringLiteral(" 3"));
    fire->click();
    ASSERT_TRUE(server.waitFor(QStringLiteral("wizard test"))) << server.text().toStdString();

    // Connect starts the link's listener; Pixera reports the cue running,
    // then stopped, then running again.
    view->page()->findChild<QPushButton*>(QStringLiteral("mediaConnect"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return pixera.isListening(); }));
    auto* ran = view->page()->findChild<CheckRow*>(QStringLiteral("mediaCheck.0"));
    auto* stopped = view->page()->findChild<CheckRow*>(QStringLiteral("mediaCheck.1"));
    auto* again = view->page()->findChild<CheckRow*>(QStringLiteral("mediaCheck.2"));
    ASSERT_TRUE(ran && stopped && again);
    // The three rows pass in order, one for each report: running, stopped, running again. Each is
    // awaited before the next message goes out, so an overtaking datagram cannot change the order.
    ASSERT_TRUE(test::oscsendText(listenPort, QStringLiteral("/pixera/cue"), QStringLiteral("3")));
    ASSERT_TRUE(test::waitUntil([&] { return ran->isPassed(); }));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(stopped->isPassed());
    ASSERT_TRUE(test::oscsendText(listenPort, QStringLiteral("/pixera/stop"), QStringLiteral("3")));
    ASSERT_TRUE(test::waitUntil([&] { return stopped->isPassed(); }));
    // The last report names cue 4 where the first two named cue 3, so the third row passes for
    // another cue too.
    ASSERT_TRUE(test::oscsendText(listenPort, QStringLiteral("/pixera/cue"), QStringLiteral("4")));
    ASSERT_TRUE(test::waitUntil([&] { return again->isPassed(); }));
}

TEST(AppNewShowPeer, QLabPageFiresPlainCuesOnlyAndTicksWhatQLabRuns)
{
    test::FakeQLabPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.isBound());
    // The workspace id becomes part of the address of each cue: W1 and cue 5 give
    // /workspace/W1/cue/5/start.
    peer.setWorkspaces({{"W1", "Show"}});
    const std::uint16_t replyPort = test::freeUdpPort();
    NewShowApp run([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.qlab.host"), QStringLiteral("127.0.0.2"));
        d.set(QStringLiteral("corvallet.qlab.port"), int(peer.port()));
        d.set(QStringLiteral("corvallet.qlab.replyPort"), int(replyPort));
    });
    QLabManager& qlab = run.app->managers->qlab();
    NewShowView* view = run.openOn(NewShowState::Step::mediaSel);
    ASSERT_NE(view, nullptr);
    view->chooseMediaServer(NewShowState::MediaServer::qlab);
    view->goNext();
    ASSERT_EQ(view->state().currentStep(), NewShowState::Step::mediaSet);
    EXPECT_TRUE(qlab.enabled());
    QWidget* page = view->page();
    page->findChild<QPushButton*>(QStringLiteral("mediaConnect"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return qlab.isConnected(); }));
    auto* fire = page->findChild<QPushButton*>(QStringLiteral("mediaFire"));
    // The button follows the link's state with a delay of its own, and clicking a disabled button
    // does nothing, so its enabling is awaited as well as the connection.
    ASSERT_TRUE(test::waitUntil([&] { return fire->isEnabled(); }));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("mediaStatus"))->text().startsWith(QStringLiteral("Connected")));

    // A character OSC keeps out of addresses never reaches QLab.
    auto* cue = page->findChild<QLineEdit*>(QStringLiteral("mediaTestCueField"));
    auto* refusal = page->findChild<QLabel*>(QStringLiteral("mediaCueRefusal"));
    // In OSC an asterisk is a pattern that could match many cues, and a space and a number sign
    // are reserved as well. Each text is typed on its own and must bring up the refusal.
    for (const char* typed : {"*", "1 2", "#3"}) {
        cue->clear();
        QTest::keyClicks(cue, QString::fromUtf8(typed));
        fire->click();
        EXPECT_FALSE(refusal->isHidden()) << typed;
    }
    cue->clear();
    QTest::keyClicks(cue, QStringLiteral("5"));
    fire->click();
    EXPECT_TRUE(refusal->isHidden());
    // The wait asks for exactly one start message, so a count that jumps past one does not satisfy
    // it. Hearing cue 5 also gives the refused texts, tried before it, their chance to show up in
    // the list checked next.
    ASSERT_TRUE(test::waitUntil([&] { return peer.countOf(QStringLiteral("/workspace/W1/cue/5/start")) == 1; }));
    for (const QString& heard : peer.received())
        EXPECT_FALSE(heard.contains(QLatin1Char('*')) || heard.contains(QLatin1Char('#'))) << heard.toStdString();

    // QLab runs it, stops it, runs it again: the three stages tick.
    auto* ran = page->findChild<CheckRow*>(QStringLiteral("mediaCheck.0"));
    auto* stopped = page->findChild<CheckRow*>(QStringLiteral("mediaCheck.1"));
    auto* again = page->findChild<CheckRow*>(QStringLiteral("mediaCheck.2"));
    // The events carry the cue as QLab reports it, number 5 first. As on the Pixera page, run,
    // stop and run again tick the three rows one after the other.
    peer.sendEvent("/qlab/event/cue/start", {"5", "Rain", "U-5"});
    ASSERT_TRUE(test::waitUntil([&] { return ran->isPassed(); }));
    EXPECT_FALSE(stopped->isPassed());
    peer.sendEvent("/qlab/event/cue/stop", {"5", "Rain", "U-5"});
    ASSERT_TRUE(test::waitUntil([&] { return stopped->isPassed(); }));
    peer.sendEvent("/qlab/event/cue/start", {"5", "Rain", "U-5"});
    ASSERT_TRUE(test::waitUntil([&] { return again->isPassed(); }));
    qlab.disconnectLink();
}

TEST(AppNewShow, TimecodePageSwitchesTheSourceOnAndSeesItArrive)
{
    NewShowApp run;
    NetworkTimecodeManager& timecode = run.app->managers->networkTimecode();
    NewShowView* view = run.openOn(NewShowState::Step::tcSel);
    ASSERT_NE(view, nullptr);
    view->chooseTimecode(NewShowState::TC::disguise);
    view->goNext();
    ASSERT_EQ(view->state().currentStep(), NewShowState::Step::tcSet);
    EXPECT_EQ(view->state().stepHeading(), QStringLiteral("disguise (d3) timecode"));
    EXPECT_TRUE(timecode.disguiseEnabled());
    // Choosing a source does more than enable it: it also comes first in the order of priority,
    // and value(0) reads that place without failing on an empty list.
    EXPECT_EQ(timecode.priorityOrder().value(0), TimecodeSource::disguise);

    auto* arriving = view->page()->findChild<CheckRow*>(QStringLiteral("timecodeArriving"));
    ASSERT_NE(arriving, nullptr);
    EXPECT_FALSE(arriving->isPassed());
    // The text is handed straight to the manager, so the test needs no disguise machine and no
    // network port.
    timecode.ingestDisguiseText(QStringLiteral("01:02:03:04"));
    ASSERT_TRUE(test::waitUntil([&] { return arriving->isPassed(); }));
    // The tick and the readout are awaited separately, since the page may update them at different
    // moments.
    EXPECT_TRUE(test::waitUntil([&] {
        return view->page()->findChild<QLabel*>(QStringLiteral("timecodeReadout"))->text()
               == QStringLiteral("01:02:03:04");
    }));

    // "No timecode" drops the set-up page; the source stays on.
    view->goBack();
    view->chooseTimecode(NewShowState::TC::none);
    EXPECT_FALSE(view->state().visibleSteps().contains(NewShowState::Step::tcSet));
    EXPECT_TRUE(timecode.disguiseEnabled());
}

TEST(AppNewShow, CameraPageChoosesTheSourceAndPreviewsItsFrames)
{
    NewShowApp run;
    CameraManager& camera = run.app->managers->cameraManager();
    AppState& state = run.app->managers->appState();
    // The manager may settle on a camera some time after start-up, and the page is opened only
    // once there is one to offer.
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    NewShowView* view = run.openOn(NewShowState::Step::camera);
    ASSERT_NE(view, nullptr);
    auto* mode = view->page()->findChild<SegmentedControl*>(QStringLiteral("videoSourceModePicker"));
    auto* sources = view->page()->findChild<QComboBox*>(QStringLiteral("videoSourcePicker"));
    auto* preview = view->page()->findChild<QLabel*>(QStringLiteral("videoPreview"));
    ASSERT_TRUE(mode && sources && preview);
    EXPECT_EQ(sources->itemText(0), QString::fromUtf8("Select\u2026"));
    // findText() gives -1 for a missing entry, so zero or more means the test pattern is on offer.
    EXPECT_GE(sources->findText(QStringLiteral("Test Pattern")), 0);

    // The choice goes to the live managers at once; NDI without a
    // connected source previews "No signal".
    mode->setCurrentIndex(1);
    EXPECT_EQ(state.videoSourceMode(), VideoSourceMode::ndi);
    EXPECT_EQ(run.app->defaults.stringValue(QStringLiteral("corvallet.videoSourceMode")), QStringLiteral("NDI"));
    EXPECT_EQ(preview->text(), QStringLiteral("No signal"));
    mode->setCurrentIndex(0);
    EXPECT_EQ(preview->text(), QString());
    EXPECT_EQ(state.videoSourceMode(), VideoSourceMode::camera);
    sources->setCurrentIndex(sources->findText(QStringLiteral("Test Pattern")));
    EXPECT_EQ(camera.selectedCamera()->localizedName(), QStringLiteral("Test Pattern"));
    // The third row of the review stands for the camera and now names the source just chosen.
    EXPECT_EQ(view->reviewRows().at(2).second, QStringLiteral("Test Pattern"));

    // The preview shows the camera's own frames once it runs.
    camera.startSession();
    // Frames arrive from a running session and not with the choice itself, hence the long wait for
    // the first picture.
    EXPECT_TRUE(test::waitUntil([&] { return !preview->pixmap().isNull(); }, std::chrono::seconds(20)));
    camera.stopSession();
}

// With nothing capturing, the camera page asks the camera manager for a
// preview session, which opens the chosen camera once; switching to NDI ends
// it; a take that starts takes the session over, so closing the wizard then
// leaves the take's capture running.
TEST(AppNewShow, TheCameraPagePreviewsThroughASessionATakeTakesOver)
{
    NewShowApp run;
    CameraManager& camera = run.app->managers->cameraManager();
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    // Nothing may be capturing yet, or the session found on the page below could be somebody
    // else's.
    ASSERT_FALSE(camera.isRunning());
    NewShowView* view = run.openOn(NewShowState::Step::camera);
    ASSERT_NE(view, nullptr);
    auto* mode = view->page()->findChild<SegmentedControl*>(QStringLiteral("videoSourceModePicker"));
    auto* preview = view->page()->findChild<QLabel*>(QStringLiteral("videoPreview"));
    ASSERT_TRUE(mode && preview);
    // The manager reports the preview session at once, while the capture starts in the background;
    // that is why this is checked directly and the first picture is waited for.
    EXPECT_TRUE(camera.isPreviewSession());
    EXPECT_TRUE(test::waitUntil([&] { return !preview->pixmap().isNull(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(camera.isRunning());

    // NDI: the preview ends and the camera is let go.
    mode->setCurrentIndex(1);
    // Ending works the same way: the preview mark falls with the switch, and the camera stops a
    // little later.
    EXPECT_FALSE(camera.isPreviewSession());
    EXPECT_TRUE(test::waitUntil([&] { return !camera.isRunning(); }));
    mode->setCurrentIndex(0);
    EXPECT_TRUE(camera.isPreviewSession());
    EXPECT_TRUE(test::waitUntil([&] { return camera.isRunning(); }));

    // A take starting takes the session as it is.
    bool restarted = false;
    // The coroutine takes the manager and the flag as parameters and captures nothing. Its frame
    // keeps references to both, so they must outlive it; the flag is set when the restart has
    // finished.
    auto take = [](CameraManager& manager, bool& done) -> QCoro::Task<void> {
        co_await manager.restartSessionForRecording();
        done = true;
    };
    QCoro::Task<void> starting = take(camera, restarted);
    // A QCoro task runs at once up to its first suspension, so the session has changed hands by
    // the time the call returns, before the restart is complete.
    EXPECT_FALSE(camera.isPreviewSession());
    ASSERT_TRUE(test::waitUntil([&] { return restarted; }));
    QWidget* window = run.app->registry.window(kWindow);
    ASSERT_NE(window, nullptr);
    const QPointer<QWidget> closing(window);
    window->close();
    ASSERT_TRUE(test::waitUntil([&] { return closing.isNull(); }));
    // Everything the page's end queued on the session queue has run.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    camera.runSessionWork(QStringLiteral("test marker"), [drained] { *drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained->load(); }));
    test::processEvents(10);
    EXPECT_TRUE(camera.isRunning());
    camera.stopSession();
}

TEST(AppNewShow, ACameraChosenWhileATakeRecordsKeepsTheTakesCameraUntilItEnds)
{
    NewShowApp run;
    CameraManager& camera = run.app->managers->cameraManager();
    AppState& state = run.app->managers->appState();
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    // A reference to the take's camera is kept from the start, so that later checks compare
    // against this very device, whatever the page shows.
    const CaptureDeviceRef takesCamera = camera.selectedCamera();
    // The wizard is open on the camera page when a take starts (a new show
    // is not begun under a take): the take takes the page's preview session
    // over, and it records.
    NewShowView* view = run.openOn(NewShowState::Step::camera);
    ASSERT_NE(view, nullptr);
    auto* sources = view->page()->findChild<QComboBox*>(QStringLiteral("videoSourcePicker"));
    auto* preview = view->page()->findChild<QLabel*>(QStringLiteral("videoPreview"));
    ASSERT_TRUE(sources && preview);
    ASSERT_EQ(sources->currentData().toString(), takesCamera->uniqueID());
    ASSERT_TRUE(camera.isPreviewSession());
    bool restarted = false;
    auto take = [](CameraManager& manager, bool& done) -> QCoro::Task<void> {
        co_await manager.restartSessionForRecording();
        done = true;
    };
    QCoro::Task<void> starting = take(camera, restarted);
    ASSERT_TRUE(test::waitUntil([&] { return restarted; }));
    // A time above zero means that at least one frame has arrived, so the take has a picture
    // before the choice is changed.
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)));
    state.setRecording(true);

    // "Select…" (no camera) during the take: the take keeps its camera and
    // its frames, the page holds the choice and says when it applies.
    QSignalSpy rebuilds(&camera, &CameraManager::rebuildStarted);
    sources->setCurrentIndex(0);
    // Picker and manager disagree on purpose while the take runs: the picker stands on "Select…",
    // the manager still on the take's camera, and the preview shows the explanation in place of a
    // picture.
    EXPECT_EQ(camera.selectedCamera(), takesCamera);
    EXPECT_EQ(sources->currentIndex(), 0);
    EXPECT_EQ(preview->text(), CameraChoiceHold::heldText());
    EXPECT_TRUE(preview->pixmap().isNull());
    EXPECT_FALSE(camera.isPreviewSession());
    // A later frame time than the one noted here shows that frames still flow after the choice; a
    // running session alone would not prove it.
    const double before = camera.lastVideoFrameWallTime();
    EXPECT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > before; }, std::chrono::seconds(20)));
    EXPECT_TRUE(camera.isRunning());
    EXPECT_EQ(rebuilds.count(), 0);

    // The review sums up the choice, not the take's camera.
    ASSERT_EQ(view->reviewRows().value(2).first, QStringLiteral("Camera"));
    // With no camera chosen the row has no name to show and falls back to the plain word "Camera",
    // the same as its title.
    EXPECT_EQ(view->reviewRows().value(2).second, QStringLiteral("Camera"));

    // Closing the wizard keeps the choice: it applies when the take ends.
    QWidget* window = run.app->registry.window(kWindow);
    ASSERT_NE(window, nullptr);
    const QPointer<QWidget> closing(window);
    window->close();
    ASSERT_TRUE(test::waitUntil([&] { return closing.isNull(); }));
    test::processEvents(10);
    EXPECT_EQ(camera.selectedCamera(), takesCamera);
    EXPECT_EQ(rebuilds.count(), 0);
    // The take ends: the choice goes to the camera manager ("Select…"
    // there rebuilds on the selected camera, the manager's only one here).
    state.setRecording(false);
    // Exactly one rebuild: the held choice outlives the wizard that made it and is applied once
    // when the recording state falls.
    ASSERT_TRUE(test::waitUntil([&] { return rebuilds.count() == 1; }));
    // The signal's first argument is its list of reasons, and here the camera change is the single
    // one.
    EXPECT_EQ(rebuilds.first().first().toStringList(), QStringList{QStringLiteral("camera switched")});

    // With no take the page previews the camera again.
    NewShowView* again = run.openOn(NewShowState::Step::camera);
    ASSERT_NE(again, nullptr);
    auto* picker = again->page()->findChild<QComboBox*>(QStringLiteral("videoSourcePicker"));
    auto* picture = again->page()->findChild<QLabel*>(QStringLiteral("videoPreview"));
    ASSERT_TRUE(picker && picture);
    // Row 0 is "Select…", so the camera must be found below it; findData() would give -1 if it
    // were missing.
    const int row = picker->findData(takesCamera->uniqueID());
    ASSERT_GT(row, 0);
    picker->setCurrentIndex(row);
    EXPECT_EQ(camera.selectedCamera(), takesCamera);
    // With no take running the choice applies at once, so the page must not explain a delay, and
    // pictures come again.
    EXPECT_NE(picture->text(), CameraChoiceHold::heldText());
    EXPECT_TRUE(test::waitUntil([&] { return !picture->pixmap().isNull(); }, std::chrono::seconds(20)));
    camera.stopSession();
}

}  // namespace AppNewShowTest_cpp
