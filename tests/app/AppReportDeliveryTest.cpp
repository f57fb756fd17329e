// The report hand-off's neighbours in the running application: the account
// the managers create (signed in from an identity kept in the secret store),
// the live screen's automatic sender that a finished take's report reaches,
// the report e-mail that goes to the cloud service, and the session-complete
// bar on the live picture.
#include "account/AccountManager.h"
#include "account/AutoReportSender.h"
#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "app/windows/MainWindow.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "ui/live/LiveView.h"
#include "ui/sessions/SessionCompleteBar.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace AppReportDeliveryTest_cpp {

using namespace corvallet;

namespace {

// Builds an identity token in the three-part JWT shape, parts split by dots. Only the middle part
// carries data: the claims as base64url without padding, the form a JWT uses. The name in it is
// what the account test expects back as the user name.
QString reportDeliveryIdentity()
{
    const QByteArray claims = QByteArrayLiteral(R"({"name":"Sam Stage","email":"sam@x.org"})");
    return QStringLiteral("h.") + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".s");
}

// Points the cloud address setting at a service on this machine while it lives.
struct CloudServiceHere {
    // Writes to the standard settings, not to the settings object that SignedInApp owns. The tests
    // create this before the application and let it go afterwards, so the address is in place for
    // the application's whole life.
    explicit CloudServiceHere(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~CloudServiceHere() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

// The application as main() builds it, with an account signed in on an
// earlier run: the secret store holds its tokens before the managers exist.
struct SignedInApp {
    // The members are built in this order: the settings and the log take their paths from the
    // folder, and the alerts take the log's address.
    QString folder = test::makeTempDir(QStringLiteral("report-delivery"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    AppLogManager log{folder + QStringLiteral("/Logs")};
    AlertCenter alerts{&log};
    // These three start empty because the constructor body must first fill the settings and the
    // secret store that they are built from.
    std::unique_ptr<AppManagers> managers;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;

    // Writes settings and secrets first, then builds the managers, the delegate on top of them and
    // the window from their environment. The live screen is attached before the managers are
    // wired. It returns once the stored identity has been read, so a test can rely on the account
    // straight away.
    SignedInApp()
    {
        defaults.set(QStringLiteral("corvallet.osc.cue.enabled"), false);
        defaults.set(QStringLiteral("corvallet.osc.control.enabled"), false);
        // Nothing is advertised on the machine's network.
        defaults.set(QStringLiteral("crew.discovery"), false);
        secrets.write(QStringLiteral("auth0.idToken"), reportDeliveryIdentity());
        secrets.write(QStringLiteral("auth0.accessToken"), QStringLiteral("app-token"));
        managers = std::make_unique<AppManagers>(defaults, secrets, mainThreadScheduler(), log, alerts);
        delegate = std::make_unique<AppDelegate>(*managers);
        window = std::make_unique<MainWindow>(managers->environment());
        delegate->attachLiveScreen(*window->liveView());
        delegate->wireManagers();
        test::processEvents();
        // The stored identity comes back from the account's secret queue.
        EXPECT_TRUE(test::waitUntil([this] { return managers->accountManager().hasReadStoredIdentity(); }));
    }
    // Takes the three down in the reverse of their building order, since the window and the
    // delegate were built from the managers. Doing it here, not leaving it to the members, lets
    // the events still queued run while the settings, secrets and log are alive.
    ~SignedInApp()
    {
        window.reset();
        delegate.reset();
        managers.reset();
        test::processEvents();
    }

    // A take stopped by the schedule, as the take controller hands it on.
    void finishScheduledTake()
    {
        // Nothing is recorded: the path names a video that is never written, and only the details
        // of the take are filled in.
        LiveTakeController::FinishedTake take;
        take.videoPath = folder + QStringLiteral("/Gala Show 1.mov");
        take.showName = QStringLiteral("Gala");
        take.sessionLabel = QStringLiteral("Show");
        take.recordingDate = QDateTime::currentDateTime();
        take.exportFolder = QUrl::fromLocalFile(folder);
        take.exportSummary = true;
        // Set before the handler runs, so the take counts as stopped by the schedule and not by
        // hand.
        managers->appState().stopWasManual = false;
        // The first call fetches the handler the live screen installed; the second runs it with
        // the take, so the report follows the application's own path from here on.
        delegate->liveScreen()->takeController()->takeFinishedHandler()(take);
    }
};

TEST(AppReportDelivery, TheAccountIsCreatedSignedInFromItsStoredIdentity)
{
    SignedInApp app;
    AccountManager& account = app.managers->accountManager();
    EXPECT_TRUE(account.isSignedIn());
    EXPECT_EQ(account.userName(), QStringLiteral("Sam Stage"));
    EXPECT_EQ(account.accessToken(), QStringLiteral("app-token"));
    // Compares addresses: the environment must hand out the managers' own account object, not a
    // second one.
    EXPECT_EQ(app.managers->environment().accountManager, &account);
    // A take's operator is the account's user name.
    ASSERT_TRUE(app.delegate->liveScreen()->takeController()->operatorName());
    EXPECT_EQ(app.delegate->liveScreen()->takeController()->operatorName(), QStringLiteral("Sam Stage"));
}

TEST(AppReportDelivery, AScheduledTakesReportIsHeldByTheScreensSender)
{
    SignedInApp app;
    test::LogCapture report(QStringLiteral("report"));
    ProjectManager& project = app.managers->projectManager();
    project.setSessionReportRecipients({QStringLiteral(" sm@x.org ")});
    // With this trigger the report is held for later instead of being sent at once, which is the
    // state the test waits for.
    project.setAutoSendTrigger(AutoSendTrigger::oncePerDayLast);
    app.finishScheduledTake();

    AutoReportSender& sender = app.delegate->liveScreen()->autoReportSender();
    ASSERT_TRUE(test::waitUntil([&] { return sender.isHolding(); }, std::chrono::seconds(30)));
    // A copy, so the checks below do not depend on what the sender does with its pending report
    // afterwards.
    const AutoReportSender::Payload held = *sender.pending();
    EXPECT_EQ(held.recipients, QStringList{QStringLiteral("sm@x.org")});
    EXPECT_EQ(held.showName, QStringLiteral("Gala"));
    EXPECT_EQ(held.accessToken, QStringLiteral("app-token"));
    EXPECT_TRUE(QFileInfo::exists(held.pdfURL.toLocalFile()));
    ASSERT_TRUE(test::waitUntil([&] {
        // The text stops before the send time, which varies, and the filter matches any line
        // containing it. A count of exactly one also shows that the take was not held twice.
        return report.lines().filter(QStringLiteral("INFO auto-send: holding daily report, will send at ")).size() == 1;
    }));
}

TEST(AppReportDelivery, AScheduledTakesReportIsEmailedToTheCloudService)
{
    test::TestHttpServer service;
    service.enqueue(200, {}, "");
    // Declared outside the inner block, so the application is gone before the address is removed
    // and the server stops.
    const CloudServiceHere here(service.url(QStringLiteral("/")));
    {
        SignedInApp app;
        test::LogCapture report(QStringLiteral("report"));
        app.managers->projectManager().setSessionReportRecipients({QStringLiteral("sm@x.org")});
        app.managers->projectManager().setAutoSendTrigger(AutoSendTrigger::everyRecording);
        app.finishScheduledTake();
        // The log line marks the end of the sending, so the requests are read only after it.
        ASSERT_TRUE(report.waitForLine(QStringLiteral("INFO auto-send: Report emailed to 1 recipient")));
        // The signed-in application also links this computer to the account.
        QList<test::TestHttpServer::Request> emails;
        // Leaves the link request out, because its arrival is not tied to the e-mail's; what
        // remains must be the single e-mail.
        for (const test::TestHttpServer::Request& sent : service.requests())
            if (sent.target != "/api/app/link")
                emails.append(sent);
        ASSERT_EQ(emails.size(), 1);
        const test::TestHttpServer::Request request = emails.first();
        EXPECT_EQ(request.target, "/api/session-report/email");
        EXPECT_EQ(request.header("Authorization"), "Bearer app-token");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body.value("recipients").toArray(), QJsonArray{"sm@x.org"});
        // The report travels as base64 text inside the JSON; once decoded, it must begin with the
        // PDF signature.
        EXPECT_TRUE(QByteArray::fromBase64(body.value("pdfBase64").toString().toLatin1()).startsWith("%PDF"));
        // Lets the log settle first, so that late lines are also searched for the access token,
        // which must not appear in any of them.
        report.settle();
        for (const QString& line : report.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("app-token")));
    }
}

TEST(AppReportDelivery, ACloudShowsDraftIsFiledForTheCloudRecording)
{
    test::TestHttpServer service;
    service.enqueue(200, {}, R"({"notified":1})");
    const CloudServiceHere here(service.url(QStringLiteral("/")));
    {
        SignedInApp app;
        ProjectManager& project = app.managers->projectManager();
        project.setLiveNotesCloudEnabled(true);
        project.setLiveNotesCloudCode(QStringLiteral("GALA"));
        // Together with the cloud notes and the show code set above, this mode sends the report to
        // the service as a draft instead of e-mailing it.
        project.setReportMode(ReportMode::storeDraftNotify);
        // The cloud client saw the take start (the take here is finished
        // without being recorded).
        app.managers->notesCloudClient().recordingStarted(QDateTime::fromSecsSinceEpoch(1741385400));
        app.finishScheduledTake();
        // Telemetry may reach the same service: look for the draft.
        const auto draft = [&]() -> std::optional<test::TestHttpServer::Request> {
            for (const test::TestHttpServer::Request& request : service.requests())
                if (request.target.startsWith("/api/shows/"))
                    return request;
            return std::nullopt;
        };
        ASSERT_TRUE(test::waitUntil([&] { return draft().has_value(); }, std::chrono::seconds(30)));
        const test::TestHttpServer::Request request = *draft();
        EXPECT_EQ(request.target, "/api/shows/GALA/report/draft");
        EXPECT_EQ(request.header("Authorization"), "Bearer app-token");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The draft is tied to its recording by the start time in seconds, the very number given
        // to recordingStarted above. A missing field would read as 0 and fail.
        EXPECT_EQ(body.value("ts").toDouble(), 1741385400);
        EXPECT_EQ(body.value("notify"), QJsonValue(true));
        // A filed draft leaves nothing behind: no report held for later and no offer waiting in
        // the application's state.
        EXPECT_FALSE(app.delegate->liveScreen()->autoReportSender().isHolding());
        EXPECT_FALSE(app.managers->appState().pendingSessionReport());
    }
}

// The bar itself stays unhidden throughout; only its row comes and goes. Placing an offer in the
// application's state brings the row up, and closing it through the model hides it again. Both
// changes are waited for, as they need not happen within the call.
TEST(AppReportDelivery, TheSessionCompleteBarIsOnTheLivePicture)
{
    SignedInApp app;
    auto* bar = app.window->liveView()->findChild<SessionCompleteBar*>();
    ASSERT_NE(bar, nullptr);
    // The window is never shown in this test, so isVisible would be false in any case; isHidden
    // tells only whether the widget itself was hidden.
    EXPECT_FALSE(bar->isHidden()) << "kept shown over the picture";
    EXPECT_TRUE(bar->row()->isHidden());
    auto offer = std::make_shared<PendingReportEmail>();
    offer->showName = QStringLiteral("Gala");
    app.managers->appState().setPendingSessionReport(offer);
    EXPECT_TRUE(test::waitUntil([&] { return !bar->row()->isHidden(); }));
    EXPECT_EQ(bar->model().title(), QStringLiteral("Recording complete"));
    bar->model().close();
    EXPECT_TRUE(test::waitUntil([&] { return bar->row()->isHidden(); }));
}

}  // namespace

}  // namespace AppReportDeliveryTest_cpp
