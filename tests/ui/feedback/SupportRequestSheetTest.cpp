/*
 * Checks the support request sheet from its form rules to the request on the wire, with a fake
 * service standing in for the support desk. Its world struct builds one sheet with its own
 * defaults file and server, and fill() enters a valid form padded with blanks. Tests then send,
 * wait until a ticket or an error appears, and compare the recorded JSON with what the sheet
 * shows. One test also swaps the process's host resolver and puts the former one back at the end.
 */
#include "ui/feedback/SupportRequestSheet.h"

#include "foundation/UserDefaults.h"
#include "platform/net/HostLookup.h"
#include "shared-client/TestHttpServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/TestSupport.h"
#include "ui/kit/PlainLabel.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace SupportRequestSheetTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;

namespace {

// The sheet is declared last and so destroyed first, while the defaults and the server it points
// to still exist.
struct SheetWorld {
    QString folder = test::makeTempDir(QStringLiteral("support"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    test::FakeCloudNotesService desk;
    std::unique_ptr<SupportRequestSheet> sheet;

    explicit SheetWorld(const QString& host = QString())
    {
        // This address turns up again in the fallback error text that the refusal test expects.
        defaults.set(QStringLiteral("corvallet.support.email"), QStringLiteral("help@example.org"));
        SupportRequestSheet::Environment env;
        env.defaults = &defaults;
        QUrl base = desk.server().url(QStringLiteral("/"));
        // Replaces just the host and keeps the server's port, so a name such as "localhost" still
        // leads to the fake service once it is resolved.
        if (!host.isEmpty())
            base.setHost(host);
        env.baseURL = [base] { return base; };
        sheet = std::make_unique<SupportRequestSheet>(env);
    }
    // The blanks around the values are there to be trimmed: the request must carry the trimmed
    // text while the fields keep what was typed.
    void fill()
    {
        sheet->emailField()->setText(QStringLiteral("  sm@theatre.example.org "));
        sheet->subjectField()->setText(QStringLiteral(" Timecode drops "));
        sheet->messageField()->setPlainText(QStringLiteral("  LTC drops out in Act 2.  "));
    }
};

}  // namespace

TEST(SupportRequestSheet, SendIsOfferedOnlyForAnAddressSubjectAndMessage)
{
    struct Case {
        const char* email;
        const char* subject;
        const char* message;
        bool enabled;
    };
    // The length of the message counts after trimming: " 1234 " has six characters but four that
    // count, and is refused, while "12345" passes. A subject of blanks counts as empty, and an
    // address needs its "@" but may have blanks around it.
    const Case cases[] = {
        {"a@b", "Hi", "12345", true},       {"a@b", "Hi", " 1234 ", false}, {"a@b", "   ", "12345", false},
        {"ab", "Hi", "12345", false},       {" a@b ", "Hi", "12345", true},
    };
    SheetWorld world;
    for (const Case& c : cases) {
        world.sheet->emailField()->setText(QString::fromLatin1(c.email));
        world.sheet->subjectField()->setText(QString::fromLatin1(c.subject));
        world.sheet->messageField()->setPlainText(QString::fromLatin1(c.message));
        EXPECT_EQ(world.sheet->sendButton()->isEnabled(), c.enabled) << c.email << "|" << c.subject << "|" << c.message;
    }
}

TEST(SupportRequestSheet, AnAcceptedRequestShowsItsTicket)
{
    SheetWorld world;
    // The switch names this system as the system names itself.
    EXPECT_EQ(world.sheet->versionsSwitch()->text(),
              QStringLiteral("Include my Corvallet and %1 versions").arg(QSysInfo::prettyProductName()));
    world.fill();
    // fail() is used here to plan a success: status 201 with a body that is not JSON. The request
    // still counts as accepted, and the word "received" stands where the ticket would be.
    world.desk.fail(QStringLiteral("POST"), QStringLiteral("/api/support/request"),
                    TestHttpServer::Reply{201, {}, QByteArrayLiteral("not json")});
    world.sheet->sendButton()->click();
    EXPECT_TRUE(world.sheet->isSending());
    EXPECT_FALSE(world.sheet->cancelButton()->isEnabled());
    // Called while the first request is still under way. The request count of one further down
    // proves that it was ignored.
    world.sheet->send();  // a second press sends nothing
    ASSERT_TRUE(test::waitUntil([&] { return world.sheet->ticket().has_value(); }));
    EXPECT_EQ(world.sheet->thanksLabel()->text(), QStringLiteral("Thanks, we have your request: received"));
    ASSERT_EQ(world.desk.server().requestCount(), 1);
    const TestHttpServer::Request request = world.desk.server().requests().first();
    EXPECT_EQ(request.path(), QStringLiteral("/api/support/request"));
    EXPECT_FALSE(request.hasHeader("authorization"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("sm@theatre.example.org"));
    EXPECT_EQ(body.value(QStringLiteral("subject")).toString(), QStringLiteral("Timecode drops"));
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("LTC drops out in Act 2."));
    // The test leaves the category and urgency alone, so these are the values the form opens with.
    EXPECT_EQ(body.value(QStringLiteral("category")).toString(), QStringLiteral("question"));
    EXPECT_EQ(body.value(QStringLiteral("urgency")).toString(), QStringLiteral("later"));
    EXPECT_EQ(body.value(QStringLiteral("channel")).toString(), QStringLiteral("macos"));
    EXPECT_TRUE(body.contains(QStringLiteral("appVersion")));
    EXPECT_TRUE(body.contains(QStringLiteral("macosVersion")));

    // A new world has no planned reply, so the fake service answers by itself with the ticket set
    // below.
    SheetWorld ticketed;
    ticketed.fill();
    ticketed.sheet->versionsSwitch()->setChecked(false);
    ticketed.desk.supportTicket = QStringLiteral("CV-1042 <b>");
    ticketed.sheet->send();
    ASSERT_TRUE(test::waitUntil([&] { return ticketed.sheet->ticket().has_value(); }));
    EXPECT_EQ(ticketed.sheet->thanksLabel()->text(), QStringLiteral("Thanks, we have your request: CV-1042 <b>"));
    // The ticket is text from the service. As rich text the "<b>" would be taken for a tag and
    // vanish from the label.
    EXPECT_EQ(ticketed.sheet->thanksLabel()->textFormat(), Qt::PlainText);
    ASSERT_EQ(ticketed.desk.supportRequests.size(), 1);
    const QJsonObject plain = ticketed.desk.supportRequests.first();
    // With the switch off both keys must be absent, not merely empty.
    EXPECT_FALSE(plain.contains(QStringLiteral("appVersion")));
    EXPECT_FALSE(plain.contains(QStringLiteral("macosVersion")));
}

// The service's name is looked up where nothing waits for it (never by Qt,
// whose look-up pool the application's end waits for), and the request goes
// to the address found with the name in the Host field.
TEST(SupportRequestSheet, TheServiceIsLookedUpOffQtAndReachedAtItsAddress)
{
    // The resolver may be called on another thread, so the list is locked both there and where it
    // is read below.
    std::mutex mutex;
    QStringList asked;
    // useResolver() returns the resolver it replaces, which is kept so that the end of the test
    // can restore it.
    const HostLookup::Resolve before = HostLookup::useResolver([&](const QString& host) {
        std::lock_guard lock(mutex);
        asked.append(host);
        return QStringList{QStringLiteral("127.0.0.1")};
    });
    SheetWorld world(QStringLiteral("localhost"));
    world.fill();
    world.sheet->send();
    ASSERT_TRUE(test::waitUntil([&] { return world.sheet->ticket().has_value(); }));
    ASSERT_EQ(world.desk.server().requestCount(), 1);
    EXPECT_EQ(world.desk.server().requests().first().header("Host"),
              QByteArray("localhost:") + QByteArray::number(world.desk.server().port()));
    {
        std::lock_guard lock(mutex);
        // The list must match exactly, so a second look-up for the same request would fail here
        // too.
        EXPECT_EQ(asked, QStringList{QStringLiteral("localhost")});
    }
    HostLookup::useResolver(before);
}

TEST(SupportRequestSheet, ARefusalShowsItsTextAndKeepsTheForm)
{
    struct Case {
        int status;
        QByteArray body;
        const char* error;
    };
    // A JSON body with a message is shown word for word. The empty body of the 503 falls back to a
    // text made from the status and the support address in the defaults.
    const Case cases[] = {
        {429, QByteArrayLiteral(R"({"message": "Slow down, we got your last one."})"), "Slow down, we got your last one."},
        {503, QByteArray(), "Could not send (503). Email help@example.org."},
    };
    for (const Case& c : cases) {
        SheetWorld world;
        world.fill();
        world.desk.fail(QStringLiteral("POST"), QStringLiteral("/api/support/request"), TestHttpServer::Reply{c.status, {}, c.body});
        world.sheet->send();
        ASSERT_TRUE(test::waitUntil([&] { return !world.sheet->isSending(); }));
        EXPECT_EQ(world.sheet->errorText(), QString::fromUtf8(c.error));
        EXPECT_FALSE(world.sheet->ticket().has_value());
        // The blanks are still there: trimming applies to the copy that is sent, not to the field.
        EXPECT_EQ(world.sheet->subjectField()->text(), QStringLiteral(" Timecode drops "));
        EXPECT_TRUE(world.sheet->sendButton()->isEnabled());
    }
}

}  // namespace SupportRequestSheetTest_cpp
