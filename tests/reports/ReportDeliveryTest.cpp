/*
 * Drives the e-mailing of a report PDF and the submission of a report draft through HTTP exchanges
 * with a local server, checking what was sent and what the caller is told. A case queues an answer
 * on its DeliveryService, calls email() or draft(), which block until the coroutine has finished,
 * and then reads the recorded request. The answer must be queued before the call. Two
 * parameterised suites cover how status and body become a message, and further cases cover the
 * request itself, inputs refused beforehand, a refused connection and oversized answers.
 */
#include "reports/ReportDelivery.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"
#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace ReportDeliveryTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;
using Result = ReportDelivery::Result;

namespace {

// One cloud service on this machine per case, with its own gate, so a case's
// failed answers never back off the next case's endpoint.
struct DeliveryService {
    // Members are destroyed in reverse order, so the gate and the network manager are gone before
    // the server they talked to.
    TestHttpServer server;
    QNetworkAccessManager nam;
    std::unique_ptr<CorvalletKit::CloudGate> gate;
    QString folder = test::makeTempDir(QStringLiteral("delivery"));

    // Runs after the default member initialisers, so the server can already give its URL. The
    // gate's lambda keeps its own copy of that URL.
    DeliveryService()
    {
        const QUrl base = server.url(QStringLiteral("/"));
        gate = std::make_unique<CorvalletKit::CloudGate>([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                                         CorvalletKit::CloudGate::Environment::system());
    }
    // The route borrows the gate and the network manager by raw pointer, so this object has to
    // outlive any coroutine started with it.
    ReportDelivery::Route route()
    {
        const QUrl base = server.url(QStringLiteral("/"));
        return ReportDelivery::Route{gate.get(), &nam, [base] { return base; }};
    }
    // The file name is fixed because the e-mail case expects it back as "filename". A second call
    // overwrites the first file. QFile closes on return, so the bytes are written out before the
    // URL is used.
    QUrl writePdf(const QByteArray& bytes = QByteArrayLiteral("%PDF-1.4 report\n%%EOF\n"))
    {
        const QString path = folder + QStringLiteral("/Gala - 2025-03-07 - 22-10-00.pdf");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    // waitFor runs an event loop until the task ends, which lets network events be handled while
    // the test waits. By default there is no code and the summary is empty, so a case has to ask
    // for those body keys.
    Result email(const QUrl& pdf, const QStringList& recipients, std::optional<QString> code = std::nullopt,
                 QVariantMap summary = {})
    {
        return QCoro::waitFor(ReportDelivery::emailSessionReport(pdf, recipients, QStringLiteral("Gala"),
                                                                 QStringLiteral("Tech Rehearsal"), code, summary,
                                                                 QStringLiteral("tok-123"), route()));
    }
    Result draft(const QString& code, double startedAt, bool notify = true,
                 std::optional<QString> note = std::nullopt)
    {
        return QCoro::waitFor(ReportDelivery::submitReportDraft(code, note, notify, QStringLiteral("tok-123"),
                                                                startedAt, route()));
    }
    // Gives an empty object when nothing was sent or when the last body is not a JSON object, so a
    // key check then fails instead of crashing.
    QJsonObject lastBody() const
    {
        const QList<TestHttpServer::Request> requests = server.requests();
        return requests.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests.last().body).object();
    }
};

// Comparing the complete sorted list catches an unexpected extra key as well as a missing one.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// The name becomes part of the generated test's name, so within a suite it must be unique and made
// of letters, digits or underscores.
struct AnswerRow {
    const char* name;
    int status;
    QByteArray body;
    Result expected;
};

class DraftAnswers : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(DraftAnswers, AnswerTexts)
{
    const AnswerRow& row = GetParam();
    DeliveryService service;
    service.server.enqueue(row.status, {{"Content-Type", "application/json"}}, row.body);
    EXPECT_EQ(service.draft(QStringLiteral("GALA"), 1741385400.5), row.expected);
    // One request even for the 403 and 502 rows: a failed answer is not followed by a second
    // attempt.
    ASSERT_EQ(service.server.requestCount(), 1);
}

// A whole number above zero is counted in the text, with its own singular. Zero, a missing key, an
// empty body and 1.5 all give the general success text, so 1.5 is not cut down to 1. On failure a
// textual "reason" is shown as it stands; a number there, or a body that is not JSON, leads to the
// status code instead.
INSTANTIATE_TEST_SUITE_P(
    ReportDelivery, DraftAnswers,
    ::testing::Values(
        AnswerRow{"notifiedTwo", 200, R"({"notified":2})",
                  {true, "Draft submitted, 2 stage managers notified to review."}},
        AnswerRow{"notifiedOne", 200, R"({"notified":1})",
                  {true, "Draft submitted, 1 stage manager notified to review."}},
        AnswerRow{"notifiedZero", 200, R"({"notified":0})", {true, "Draft submitted. A reviewer can open it to send."}},
        AnswerRow{"noKey", 200, R"({"ok":true})", {true, "Draft submitted. A reviewer can open it to send."}},
        AnswerRow{"emptyBody", 200, "", {true, "Draft submitted. A reviewer can open it to send."}},
        AnswerRow{"notifiedNotWhole", 200, R"({"notified":1.5})",
                  {true, "Draft submitted. A reviewer can open it to send."}},
        AnswerRow{"reason", 403, R"({"reason":"Only stage managers can draft"})",
                  {false, "Only stage managers can draft"}},
        AnswerRow{"reasonNotText", 400, R"({"reason":7})", {false, "Draft failed (400)"}},
        AnswerRow{"badGateway", 502, "<html>bad gateway</html>", {false, "Draft failed (502)"}}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

class EmailAnswers : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(EmailAnswers, AnswerTexts)
{
    const AnswerRow& row = GetParam();
    DeliveryService service;
    service.server.enqueue(row.status, {{"Content-Type", "application/json"}}, row.body);
    EXPECT_EQ(service.email(service.writePdf(), {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")}), row.expected);
    ASSERT_EQ(service.server.requestCount(), 1);
}

// The 2 in the success text is the number of addresses passed in, since one of these answers is
// empty and the other holds just an ignored "reason". The last row is valid JSON but an array, so
// it has no reason to read and the status is shown.
INSTANTIATE_TEST_SUITE_P(
    ReportDelivery, EmailAnswers,
    ::testing::Values(AnswerRow{"ok", 200, "", {true, "Report emailed to 2 recipients"}},
                      AnswerRow{"okBodyIgnored", 200, R"({"reason":"ignored"})", {true, "Report emailed to 2 recipients"}},
                      AnswerRow{"reason", 403, R"({"reason":"Show team not found"})", {false, "Show team not found"}},
                      AnswerRow{"badGateway", 502, "", {false, "Email failed (502)"}},
                      AnswerRow{"notAnObject", 500, R"(["reason"])", {false, "Email failed (500)"}}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

TEST(ReportDeliveryDraft, RequestPathHeadersAndBody)
{
    DeliveryService service;
    service.server.enqueue(200, {}, R"({"notified":3})");
    // The quarter second has an exact binary form, so the time can be compared for equality after
    // its trip through JSON text. It also shows that fractions of a second are not rounded away.
    const Result result = service.draft(QStringLiteral("GALA 2/B"), 1741385400.25, true, QStringLiteral("Act 2 ran long"));
    EXPECT_EQ(result, (Result{true, QStringLiteral("Draft submitted, 3 stage managers notified to review.")}));
    ASSERT_EQ(service.server.requestCount(), 1);
    const TestHttpServer::Request request = service.server.requests().first();
    EXPECT_EQ(request.method, "POST");
    // The code is one path segment: its blank and slash are percent-encoded.
    EXPECT_EQ(request.target, "/api/shows/GALA%202%2FB/report/draft");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    // Compact JSON.
    EXPECT_FALSE(request.body.contains('\n'));
    const QJsonObject body = service.lastBody();
    EXPECT_EQ(sortedKeys(body), (QStringList{"customNotes", "notify", "ts"}));
    EXPECT_TRUE(body.value("ts").isDouble());
    EXPECT_EQ(body.value("ts").toDouble(), 1741385400.25);
    EXPECT_EQ(body.value("notify"), QJsonValue(true));
    EXPECT_EQ(body.value("customNotes"), QJsonValue("Act 2 ran long"));
}

TEST(ReportDeliveryDraft, WithoutANoteOnlyTheTimeAndNotifyGo)
{
    // No note and a note holding a null string must behave alike: "customNotes" is absent rather
    // than sent empty.
    for (const std::optional<QString>& note : {std::optional<QString>(), std::optional<QString>(QString())}) {
        DeliveryService service;
        service.server.enqueue(200, {}, "{}");
        service.draft(QStringLiteral("GALA"), 1741385400, false, note);
        const QJsonObject body = service.lastBody();
        EXPECT_EQ(sortedKeys(body), (QStringList{"notify", "ts"}));
        EXPECT_EQ(body.value("notify"), QJsonValue(false));
    }
}

TEST(ReportDeliveryEmail, RequestPathHeadersAndBody)
{
    DeliveryService service;
    service.server.enqueue(200, {}, "");
    // The control bytes and 0xff are not plain text, so this content comes back intact only if the
    // base64 step works on raw bytes.
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n\x01\x02\xff binary\n%%EOF\n");
    const QVariantMap summary{{"duration", "2:05:07"}, {"cues", 12}, {"lxCues", 8}, {"notes", 3}};
    // Of the four entries, the empty one and the one without an @ are dropped, which is why the
    // message counts 2 and not 4.
    const Result result = service.email(service.writePdf(pdf),
                                        {QStringLiteral("  sm@x.org\n"), QString(), QStringLiteral("no-address"),
                                         QStringLiteral("\tlx@x.org ")},
                                        QStringLiteral("GALA"), summary);
    EXPECT_EQ(result, (Result{true, QStringLiteral("Report emailed to 2 recipients")}));
    ASSERT_EQ(service.server.requestCount(), 1);
    const TestHttpServer::Request request = service.server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/session-report/email");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    EXPECT_FALSE(request.body.contains('\n'));
    const QJsonObject body = service.lastBody();
    EXPECT_EQ(sortedKeys(body),
              (QStringList{"code", "filename", "pdfBase64", "recipients", "sessionType", "showName", "summary"}));
    // Trimmed, the invalid ones dropped, order kept.
    EXPECT_EQ(body.value("recipients").toArray(), (QJsonArray{"sm@x.org", "lx@x.org"}));
    EXPECT_EQ(body.value("showName"), QJsonValue("Gala"));
    EXPECT_EQ(body.value("sessionType"), QJsonValue("Tech Rehearsal"));
    EXPECT_EQ(body.value("filename"), QJsonValue("Gala - 2025-03-07 - 22-10-00.pdf"));
    EXPECT_EQ(QByteArray::fromBase64(body.value("pdfBase64").toString().toLatin1()), pdf);
    // A line break inside a JSON string is written as an escape, so the check on the raw body
    // above would not notice wrapped base64. This one looks at the decoded string.
    EXPECT_FALSE(body.value("pdfBase64").toString().contains('\n'));
    EXPECT_EQ(body.value("code"), QJsonValue("GALA"));
    // The values keep their types: the duration stays text and the counts stay numbers.
    const QJsonObject sent = body.value("summary").toObject();
    EXPECT_EQ(sent.value("duration"), QJsonValue("2:05:07"));
    EXPECT_EQ(sent.value("cues"), QJsonValue(12));
    EXPECT_EQ(sent.value("lxCues"), QJsonValue(8));
    EXPECT_EQ(sent.value("notes"), QJsonValue(3));
}

TEST(ReportDeliveryEmail, ACodeWithoutRecipientsStillGoesAndOneRecipientIsSingular)
{
    {
        DeliveryService service;
        service.server.enqueue(200, {}, "");
        // "nobody" is no valid address, but the show code is enough for the request to go. The
        // recipients key is still sent, as an empty array, and the message says 0.
        EXPECT_EQ(service.email(service.writePdf(), {QStringLiteral("nobody")}, QStringLiteral("GALA")),
                  (Result{true, QStringLiteral("Report emailed to 0 recipients")}));
        const QJsonObject body = service.lastBody();
        EXPECT_EQ(body.value("recipients").toArray(), QJsonArray());
        EXPECT_EQ(body.value("code"), QJsonValue("GALA"));
        // An empty summary is left out.
        EXPECT_FALSE(body.contains("summary"));
    }
    {
        DeliveryService service;
        service.server.enqueue(200, {}, "");
        EXPECT_EQ(service.email(service.writePdf(), {QStringLiteral("sm@x.org")}, QString()),
                  (Result{true, QStringLiteral("Report emailed to 1 recipient")}));
        // An empty code is left out.
        EXPECT_EQ(sortedKeys(service.lastBody()),
                  (QStringList{"filename", "pdfBase64", "recipients", "sessionType", "showName"}));
    }
}

TEST(ReportDelivery, ChecksBeforeTheRequestSendNothing)
{
    DeliveryService service;
    const QUrl pdf = service.writePdf();
    // Without a code, at least one valid address is needed. The next check passes an empty code,
    // which counts the same as none.
    EXPECT_EQ(service.email(pdf, {QStringLiteral(" "), QStringLiteral("no-at-sign")}),
              (Result{false, QStringLiteral("No valid recipients")}));
    EXPECT_EQ(service.email(pdf, {}, QString()), (Result{false, QStringLiteral("No valid recipients")}));
    const int sentBefore = 0;
    // The address is valid here, so the unreadable file is the one thing left that can stop the
    // call.
    EXPECT_EQ(service.email(QUrl::fromLocalFile(service.folder + QStringLiteral("/missing.pdf")),
                            {QStringLiteral("sm@x.org")}),
              (Result{false, QStringLiteral("Couldn't read the report PDF")}));
    // A folder standing where the PDF should be cannot be read either.
    EXPECT_EQ(service.email(QUrl::fromLocalFile(service.folder), {QStringLiteral("sm@x.org")}),
              (Result{false, QStringLiteral("Couldn't read the report PDF")}));
    EXPECT_EQ(service.draft(QString(), 1741385400),
              (Result{false, QStringLiteral("This isn't a cloud show, enable cloud to use drafts.")}));
    // The start time must be above zero; both zero and a negative value mean there is no
    // recording.
    EXPECT_EQ(service.draft(QStringLiteral("GALA"), 0), (Result{false, QStringLiteral("No cloud recording to draft yet.")}));
    EXPECT_EQ(service.draft(QStringLiteral("GALA"), -5), (Result{false, QStringLiteral("No cloud recording to draft yet.")}));
    EXPECT_EQ(service.server.requestCount(), sentBefore);

    // No base address: nothing to send to.
    ReportDelivery::Route nowhere = service.route();
    nowhere.baseURL = [] { return QUrl(); };
    EXPECT_EQ(QCoro::waitFor(ReportDelivery::submitReportDraft(QStringLiteral("GALA"), std::nullopt, true,
                                                               QStringLiteral("tok"), 5, nowhere)),
              (Result{false, QStringLiteral("Bad URL")}));
    EXPECT_EQ(QCoro::waitFor(ReportDelivery::emailSessionReport(pdf, {QStringLiteral("sm@x.org")}, QStringLiteral("Gala"),
                                                                QStringLiteral("Show"), std::nullopt, {},
                                                                QStringLiteral("tok"), nowhere)),
              (Result{false, QStringLiteral("Bad URL")}));
    EXPECT_EQ(service.server.requestCount(), sentBefore);
}

TEST(ReportDelivery, ATransportErrorGivesItsDescription)
{
    // A port that was just free: nothing listens there any more.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Its number has to be read before close(), because a
    // server that is not listening reports port 0.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl base(QStringLiteral("http://127.0.0.1:") + QString::number(closed.serverPort()));
    closed.close();
    QNetworkAccessManager nam;
    // Built by hand because DeliveryService brings a server that listens. Gate and manager live in
    // this scope until waitFor has returned.
    CorvalletKit::CloudGate gate([base] { return CorvalletKit::CloudService::hostsFor(base); },
                                 CorvalletKit::CloudGate::Environment::system());
    const ReportDelivery::Route route{&gate, &nam, [base] { return base; }};
    const Result draft = QCoro::waitFor(
        ReportDelivery::submitReportDraft(QStringLiteral("GALA"), std::nullopt, true, QStringLiteral("tok-123"), 5, route));
    EXPECT_FALSE(draft.success);
    // The match ignores case and looks for one word, so it does not depend on the full wording of
    // the network error. The bearer token must not turn up in that text.
    EXPECT_TRUE(draft.message.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << draft.message.toStdString();
    EXPECT_FALSE(draft.message.contains(QStringLiteral("tok-123")));
}

// An answer longer than the cap is refused: the whole of it arrived, or only
// its announcement with the rest still coming (then the transfer is cut off
// at once instead of running to its time-out).
struct OversizedDeliveryAnswer {
    const char* name;
    bool draft;
    // True when the server announces more bytes than it sends.
    bool stillArriving;
};

TEST(ReportDelivery, AnAnswerOverTheCapIsRefused)
{
    const OversizedDeliveryAnswer cases[] = {
        {"draft, whole answer", true, false},
        {"draft, answer still arriving", true, true},
        {"e-mail, whole answer", false, false},
        {"e-mail, answer still arriving", false, true},
    };
    for (const OversizedDeliveryAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryService service;
        // The body is 4096 bytes over the cap and the status is 200, so size is the one reason for
        // this answer to fail.
        TestHttpServer::Reply reply{200, {}, QByteArray(qsizetype(ReportDelivery::kMaxAnswerBytes) + 4096, ' ')};
        // Four times the cap is announced but little more than one cap is sent, so waiting for the
        // full length would not end by itself.
        if (c.stillArriving)
            reply.announcedLength = ReportDelivery::kMaxAnswerBytes * 4;
        service.server.enqueue(reply);
        const Result result = c.draft ? service.draft(QStringLiteral("GALA"), 1741385400)
                                      : service.email(service.writePdf(), {QStringLiteral("sm@example.org")});
        EXPECT_FALSE(result.success);
        // This wording tells a refusal for size apart from the "failed (status)" texts and from a
        // time-out.
        EXPECT_TRUE(result.message.contains(QStringLiteral("larger than"))) << result.message.toStdString();
        EXPECT_EQ(service.server.requestCount(), 1);
    }
}

}  // namespace

}  // namespace ReportDeliveryTest_cpp
