/*
 * Drives the alpha feedback sheet against a local fake of the cloud service and reads back the
 * JSON it posts. A small world struct holds the temporary defaults, the secrets, the account
 * manager and the fake server, and hands out sheets whose environment points at them, so the world
 * has to outlive its sheets. A test opens a sheet, submits it, waits for the sending state to end
 * and then compares the recorded request and the sheet's own text. The account and log pointers
 * are copied when a sheet is made, so the world must be set up first.
 */
#include "ui/feedback/AlphaFeedbackSheet.h"

#include "account/AccountManager.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/TestHttpServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/TestSupport.h"
#include "ui/kit/PlainLabel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace AlphaFeedbackSheetTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// Member order matters: the defaults path is built from the folder, and the account comes after
// the secrets and defaults it is built on, so it is destroyed before them.
struct FeedbackWorld {
    QString folder = test::makeTempDir(QStringLiteral("feedback"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    test::FakeCloudNotesService cloud;
    std::unique_ptr<AccountManager> account;
    AppLogManager* log = nullptr;  // none: the shared log

    explicit FeedbackWorld(bool signedIn)
    {
        if (signedIn) {
            // The blanks around the address let the sent-report test see that it arrives trimmed.
            const QByteArray payload = QJsonDocument(QJsonObject{{"email", " sm@example.org "}})
                                           .toJson(QJsonDocument::Compact)
                                           .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            // The token has three parts split by dots, as a JWT has, with the claims in the middle
            // one. It must be in the store before the account manager is made, as that is where
            // the identity is read from.
            secrets.write(QStringLiteral("auth0.idToken"), QStringLiteral("e30.") + QString::fromLatin1(payload) + QStringLiteral(".s"));
        }
        AccountManager::Services services;
        services.refreshInterval = std::chrono::milliseconds(0);
        account = std::make_unique<AccountManager>(secrets, defaults, services);
        // The stored identity is read in the background. Without this wait a signed-in world could
        // hand out a sheet that still counts as signed out.
        EXPECT_TRUE(test::waitUntil([this] { return account->hasReadStoredIdentity(); }));
    }
    // The caller owns the sheet, which has no parent. Leaving out the subject and passing an empty
    // one are different calls, and the first test covers both.
    AlphaFeedbackSheet* sheet(AlphaFeedbackSheet::Category category, std::optional<QString> subject = std::nullopt,
                              std::optional<QString> message = std::nullopt)
    {
        AlphaFeedbackSheet::Environment env;
        env.account = account.get();
        env.log = log;
        env.projectName = [] { return QStringLiteral("Gala"); };
        const QUrl base = cloud.server().url(QStringLiteral("/"));
        // The URL is captured by value because the sheet may ask for it long after this function
        // has returned.
        env.baseURL = [base] { return base; };
        return new AlphaFeedbackSheet(env, category, subject, message);
    }
};

}  // namespace

TEST(AlphaFeedbackSheet, OpeningValuesAndWhatSendNeeds)
{
    FeedbackWorld world(false);
    std::unique_ptr<AlphaFeedbackSheet> bug(world.sheet(AlphaFeedbackSheet::Category::bug));
    EXPECT_EQ(bug->subjectField()->text(), QStringLiteral("Bug report"));
    EXPECT_FALSE(bug->sendButton()->isEnabled());  // no message yet
    std::unique_ptr<AlphaFeedbackSheet> feedback(world.sheet(AlphaFeedbackSheet::Category::feedback));
    EXPECT_EQ(feedback->subjectField()->text(), QStringLiteral("Beta feedback"));
    // A subject that is present but empty still gives the default for the category, while the
    // message is taken as passed in and is enough to enable the button.
    std::unique_ptr<AlphaFeedbackSheet> crash(
        world.sheet(AlphaFeedbackSheet::Category::bug, QString(), QStringLiteral("What were you doing?")));
    EXPECT_EQ(crash->subjectField()->text(), QStringLiteral("Bug report"));
    EXPECT_EQ(crash->messageField()->toPlainText(), QStringLiteral("What were you doing?"));
    EXPECT_TRUE(crash->sendButton()->isEnabled());
    // Signed out: nothing is sent.
    crash->submit();
    // The enabled button above shows that being signed out does not block it; the refusal comes
    // from submit() itself.
    EXPECT_EQ(crash->errorText(), QStringLiteral("Sign in first so we can attach your account email."));
    EXPECT_FALSE(crash->isSending());
    // Gives a request that was queued by mistake the chance to go out before the count is read.
    test::processEvents();
    EXPECT_EQ(world.cloud.server().requestCount(), 0);
}

TEST(AlphaFeedbackSheet, ASentReportCarriesTheSnapshotAndLogsAndCloses)
{
    FeedbackWorld world(true);
    // A QPointer turns null if the sheet deletes itself on closing, so the waits below can test it
    // before using it.
    QPointer<AlphaFeedbackSheet> sheet(world.sheet(AlphaFeedbackSheet::Category::bug, QStringLiteral("Crash"),
                                                   QStringLiteral("It quit when I pressed GO.")));
    sheet->stepsField()->setPlainText(QStringLiteral(" 1. GO "));
    sheet->show();
    sheet->sendButton()->click();
    // The sending state is set within the click, before the event loop runs again, so these two
    // checks need no wait.
    EXPECT_TRUE(sheet->isSending());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    // Has to be an ASSERT: the lines below read the first recorded request, which exists only once
    // the sheet has sent one.
    ASSERT_TRUE(test::waitUntil([&] { return sheet && sheet->successText().has_value(); }));
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("Sent. Thank you, diagnostics were attached."));
    const QJsonObject body = QJsonDocument::fromJson(world.cloud.server().requests().first().body).object();
    EXPECT_EQ(world.cloud.server().requests().first().path(), QStringLiteral("/api/alpha-feedback-app"));
    // The account is identified by the email in the body, not by a header.
    EXPECT_FALSE(world.cloud.server().requests().first().hasHeader("authorization"));
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("sm@example.org"));
    EXPECT_EQ(body.value(QStringLiteral("category")).toString(), QStringLiteral("bug"));
    EXPECT_EQ(body.value(QStringLiteral("projectName")).toString(), QStringLiteral("Gala"));
    EXPECT_EQ(body.value(QStringLiteral("stepsToReproduce")).toString(), QStringLiteral("1. GO"));
    EXPECT_TRUE(body.value(QStringLiteral("diagnostics")).toObject().contains(QStringLiteral("recording_free_bytes")));
    EXPECT_TRUE(body.contains(QStringLiteral("logsText")));
    // Closing may hide the sheet or delete it, and both pass. The delete below does nothing if the
    // pointer is already null.
    EXPECT_TRUE(test::waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    delete sheet.data();

    std::unique_ptr<AlphaFeedbackSheet> refused(world.sheet(AlphaFeedbackSheet::Category::feedback, QStringLiteral("Idea"),
                                                            QStringLiteral("More colours")));
    // Set after the first report went through, so the 500 meets the second sheet alone.
    world.cloud.fail(QStringLiteral("POST"), QStringLiteral("/api/alpha-feedback-app"), TestHttpServer::Reply{500});
    refused->submit();
    ASSERT_TRUE(test::waitUntil([&] { return !refused->isSending(); }));
    EXPECT_EQ(refused->errorText(), QStringLiteral("Submission failed (500)."));
    // The text must survive a failure so that the user can send it again.
    EXPECT_EQ(refused->messageField()->toPlainText(), QStringLiteral("More colours"));
}

// The log lines go through the bug report's redaction: what looks like a
// PIN, token, password or stream key leaves blanked.
TEST(AlphaFeedbackSheet, TheLogGoesRedactedAsTheBugReportIs)
{
    FeedbackWorld world(true);
    AppLogManager log(world.folder + QStringLiteral("/Logs"));
    const QStringList lines{QStringLiteral("GET /api/notes X-PIN: 4821"), QStringLiteral("login pin=4821&x=1"),
                            QStringLiteral("Authorization: Bearer abc.def"), QStringLiteral("{\"streamKey\": \"live_abc\"}"),
                            QStringLiteral("rtmp://host/app?streamKey=zzz9"), QStringLiteral("qlab password=hunter22")};
    for (const QString& line : lines)
        log.info(QStringLiteral("notes"), line);
    // Entries show up some time after info() returns. Waiting for the last line covers the earlier
    // ones, as long as they are kept in the order they were logged.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(log.entries().begin(), log.entries().end(),
                           [&](const AppLogEntry& e) { return e.message == lines.last(); });
    }));
    // Must come before sheet(), which copies the pointer into the environment.
    world.log = &log;
    std::unique_ptr<AlphaFeedbackSheet> sheet(
        world.sheet(AlphaFeedbackSheet::Category::bug, QStringLiteral("Notes"), QStringLiteral("The PIN page hung.")));
    sheet->submit();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isSending(); }));
    ASSERT_EQ(world.cloud.server().requestCount(), 1);
    const QString logText = QJsonDocument::fromJson(world.cloud.server().requests().first().body)
                                .object()
                                .value(QStringLiteral("logsText"))
                                .toString();
    // Only the value is blanked; the label and the rest of the line stay readable, so "X-PIN:
    // 4821" becomes "X-PIN: [redacted]".
    EXPECT_TRUE(logText.contains(QStringLiteral("GET /api/notes X-PIN: [redacted]"))) << logText.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("qlab password=[redacted]"))) << logText.toStdString();
    // The number 4821 was logged twice, as a header and as a query value, so this fails if either
    // form slips through.
    for (const char* gone : {"4821", "abc.def", "live_abc", "zzz9", "hunter22"})
        EXPECT_FALSE(logText.contains(QLatin1String(gone))) << gone << "\n" << logText.toStdString();
}

}  // namespace AlphaFeedbackSheetTest_cpp
