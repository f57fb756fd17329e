/*
 * Builds the JSON for a report e-mail or a draft, posts it through the cloud gate and turns the
 * answer into a success flag and a text for the person. Both coroutines check their arguments,
 * form the address from the route, send, and pass status and body to a plain function that words
 * the result. They share the request builder and the reader of a refusal's reason, and keep
 * nothing between calls. The e-mail path alone leaves the calling thread, to read and encode the
 * PDF before it looks at the address.
 */
#include "reports/ReportDelivery.h"

#include "foundation/RegularFile.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace corvallet {

namespace {

// Held by value, so the pool thread works on its own copies and reaches for nothing in the
// suspended coroutine.
struct ReportDeliveryEmailFields {
    QString pdfPath;
    QString filename;
    QStringList recipients;
    QString showName;
    QString sessionType;
    std::optional<QString> showCode;
    QVariantMap summary;
};

// Off the main thread: the PDF may be large, and so is its Base64 text.
std::optional<QByteArray> reportDeliveryEmailBody(const ReportDeliveryEmailFields& fields)
{
    // The read error's own text stops here: the caller learns only that there is no body and says
    // one fixed sentence for it.
    const Expected<QByteArray> read = readRegularFile(fields.pdfPath, RegularFileKind::report);
    if (!read)
        return std::nullopt;
    const QByteArray& pdf = *read;
    QJsonObject body;
    body.insert(QStringLiteral("recipients"), QJsonArray::fromStringList(fields.recipients));
    body.insert(QStringLiteral("showName"), fields.showName);
    body.insert(QStringLiteral("sessionType"), fields.sessionType);
    body.insert(QStringLiteral("filename"), fields.filename);
    // Base64 is plain ASCII, so Latin-1 decoding loses nothing. The text is a third longer than
    // the file: 3 MB of PDF become 4 million characters, which take 8 MB as a QString.
    body.insert(QStringLiteral("pdfBase64"), QString::fromLatin1(pdf.toBase64()));
    // An absent and an empty code are treated alike. `emailSessionReport` uses the same test, so a
    // request let through without recipients does carry a code.
    if (fields.showCode && !fields.showCode->isEmpty())
        body.insert(QStringLiteral("code"), *fields.showCode);
    if (!fields.summary.isEmpty())
        body.insert(QStringLiteral("summary"), QJsonObject::fromVariantMap(fields.summary));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QNetworkRequest reportDeliveryRequest(const QUrl& url, const QString& accessToken, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + accessToken.toUtf8());
    // Counts time in which no bytes move, not the whole transfer, so by this setting a large PDF
    // on a slow line may take longer than the timeout in total.
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(CorvalletKit::CloudGate::maxAnswerBytesAttribute(), ReportDelivery::kMaxAnswerBytes);
    // The gate keeps a request that carries a token on its origin when redirected.
    return request;
}

// Gives the service's own words for a refusal. A body that isn't JSON parses to a null document,
// which is no object, and a missing key reads as undefined, which is no string, so both end in
// nullopt and the caller falls back to the status code.
std::optional<QString> reportDeliveryReason(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue reason = document.object().value(QStringLiteral("reason"));
    if (!reason.isString())
        return std::nullopt;
    return reason.toString();
}

QString reportDeliveryPlural(qint64 count, const QString& noun)
{
    // Only 1 is singular: "0 recipients", "1 recipient", "2 recipients".
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// The access manager belongs to the thread that makes the first call, which is why that has to be
// the main thread. The address is a function rather than a value, so a route kept for long still
// follows a changed setting.
ReportDelivery::Route ReportDelivery::sharedRoute()
{
    // Never destroyed, like the gate: a request may still be finishing while
    // the application goes down.
    static QNetworkAccessManager* nam = new QNetworkAccessManager();
    return Route{&CorvalletKit::CloudGate::shared(), nam, [] { return CorvalletKit::CloudService::baseURL(); }};
}

QString ReportDelivery::draftPath(const QString& showCode)
{
    // Percent-encoding also covers "/" and "?", so a code can't add a segment or start a query:
    // "A/B 1" gives "/api/shows/A%2FB%201/report/draft".
    return QStringLiteral("/api/shows/") + QString::fromLatin1(QUrl::toPercentEncoding(showCode))
        + QStringLiteral("/report/draft");
}

QStringList ReportDelivery::validRecipients(const QStringList& recipients)
{
    QStringList valid;
    for (const QString& recipient : recipients) {
        // The trimmed text is what gets tested and sent. An entry such as "front desk" is dropped;
        // duplicates stay, and each one counts in the success text.
        const QString trimmed = recipient.trimmed();
        if (trimmed.contains(QLatin1Char('@')))
            valid.append(trimmed);
    }
    return valid;
}

ReportDelivery::Result ReportDelivery::emailAnswer(int statusCode, const QByteArray& body, int recipientCount)
{
    // Only 200 is success; another 2xx status ends in the failure texts below. The count comes
    // from the caller, and the body isn't read here.
    if (statusCode == 200)
        return {true, QStringLiteral("Report emailed to ") + reportDeliveryPlural(recipientCount, QStringLiteral("recipient"))};
    if (const std::optional<QString> reason = reportDeliveryReason(body))
        return {false, *reason};
    return {false, QStringLiteral("Email failed (") + QString::number(statusCode) + QLatin1Char(')')};
}

ReportDelivery::Result ReportDelivery::draftAnswer(int statusCode, const QByteArray& body)
{
    // The status alone decides success. The body only picks the wording, so an unreadable one
    // still reports a submitted draft; a `notified` of 2 gives "Draft submitted, 2 stage managers
    // notified to review."
    if (statusCode == 200) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        const QJsonValue notified = document.isObject() ? document.object().value(QStringLiteral("notified")) : QJsonValue();
        // Anything but a number becomes 0, which the test below turns away. The upper limit in
        // that test keeps the cast to qint64 in range.
        const double count = notified.isDouble() ? notified.toDouble() : 0.0;
        // Only a whole number counts; 2.5 stage managers is no answer.
        if (count >= 1 && count == std::floor(count) && count < 1e15)
            return {true, QStringLiteral("Draft submitted, ")
                              + reportDeliveryPlural(static_cast<qint64>(count), QStringLiteral("stage manager"))
                              + QStringLiteral(" notified to review.")};
        return {true, QStringLiteral("Draft submitted. A reviewer can open it to send.")};
    }
    if (const std::optional<QString> reason = reportDeliveryReason(body))
        return {false, *reason};
    return {false, QStringLiteral("Draft failed (") + QString::number(statusCode) + QLatin1Char(')')};
}

// The parameters are taken by value because the coroutine runs on after its first suspension, when
// a caller's temporaries may be gone.
QCoro::Task<ReportDelivery::Result> ReportDelivery::emailSessionReport(QUrl pdfURL, QStringList recipients,
                                                                       QString showName, QString sessionType,
                                                                       std::optional<QString> showCode,
                                                                       QVariantMap summary, QString accessToken,
                                                                       Route route)
{
    const QStringList valid = validRecipients(recipients);
    const bool hasCode = showCode && !showCode->isEmpty();
    if (valid.isEmpty() && !hasCode)
        co_return Result{false, QStringLiteral("No valid recipients")};

    ReportDeliveryEmailFields fields;
    // The path stays empty for an address that isn't a local file, while the file name is taken
    // from the address in either case.
    fields.pdfPath = pdfURL.isLocalFile() ? pdfURL.toLocalFile() : QString();
    fields.filename = pdfURL.fileName();
    fields.recipients = valid;
    fields.showName = showName;
    fields.sessionType = sessionType;
    fields.showCode = showCode;
    fields.summary = summary;
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run(&reportDeliveryEmailBody, fields);
    // Resumes through the calling thread's event loop, so the access manager below is used on its
    // own thread.
    const std::optional<QByteArray> body = co_await reading;
    if (!body)
        co_return Result{false, QStringLiteral("Couldn't read the report PDF")};

    // Read after the PDF, so an address changed meanwhile applies to this request. A route without
    // the function gives an empty address and ends in "Bad URL".
    const QUrl base = route.baseURL ? route.baseURL() : QUrl();
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, emailPath());
    // The gate and the access manager are dereferenced below, so this test has to come first.
    if (!base.isValid() || base.isEmpty() || !url.isValid() || !route.gate || !route.nam)
        co_return Result{false, QStringLiteral("Bad URL")};

    QNetworkRequest request = reportDeliveryRequest(url, accessToken, kEmailTimeoutMs);
    const CorvalletKit::CloudResult result =
        co_await route.gate->perform(*route.nam, request, QByteArrayLiteral("POST"), *body);
    // Without an answer there is no status to word, so the gate's message is passed on. A refusal
    // with a status is an answer and goes to `emailAnswer`.
    if (!result.hasAnswer())
        co_return Result{false, result.error().message};
    co_return emailAnswer(result.answer().statusCode, result.answer().body, int(valid.size()));
}

QCoro::Task<ReportDelivery::Result> ReportDelivery::submitReportDraft(QString showCode,
                                                                      std::optional<QString> customNotes, bool notify,
                                                                      QString accessToken, double startedAt,
                                                                      Route route)
{
    if (showCode.isEmpty())
        co_return Result{false, QStringLiteral("This isn't a cloud show, enable cloud to use drafts.")};
    // Written as a negated comparison so that NaN fails as well; the second test takes out
    // infinity. JSON has no number for either.
    if (!(startedAt > 0) || !std::isfinite(startedAt))
        co_return Result{false, QStringLiteral("No cloud recording to draft yet.")};
    const QUrl base = route.baseURL ? route.baseURL() : QUrl();
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, draftPath(showCode));
    if (!base.isValid() || base.isEmpty() || !url.isValid() || !route.gate || !route.nam)
        co_return Result{false, QStringLiteral("Bad URL")};

    QJsonObject body;
    body.insert(QStringLiteral("ts"), startedAt);
    body.insert(QStringLiteral("notify"), notify);
    // Empty notes are left out, while `notify` is sent even when false.
    if (customNotes && !customNotes->isEmpty())
        body.insert(QStringLiteral("customNotes"), *customNotes);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);

    QNetworkRequest request = reportDeliveryRequest(url, accessToken, kDraftTimeoutMs);
    const CorvalletKit::CloudResult result =
        co_await route.gate->perform(*route.nam, request, QByteArrayLiteral("POST"), bytes);
    if (!result.hasAnswer())
        co_return Result{false, result.error().message};
    co_return draftAnswer(result.answer().statusCode, result.answer().body);
}

}  // namespace corvallet
