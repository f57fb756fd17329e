/*
 * Fetches the account's list of shows through the request frame and supplies small helpers for
 * e-mail, failure reports and wall time. Missing or unusable input comes back as none, so callers
 * need no error handling beyond that test.
 */
#include "cloudnotes/NotesCloudSession.h"

#include "cloudnotes/NotesCloudRequestFrame.h"

#include "shared-client/KitLog.h"
#include "shared-client/TelemetrySink.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvallet {

QString NotesCloudSession::trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // A line break stops either scan and is kept. For text of blanks alone the first loop runs up
    // to the end, the second does nothing, and the result is empty.
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QCoro::Task<std::optional<QJsonArray>> NotesCloudSession::fetchMyShows() const
{
    // Always the account's token, never a show's push token. Nothing of the
    // session is read once the request is out: it may be gone by the answer.
    NotesCloudRequestFrame* const requests = frame;
    const std::optional<QString> token = requests->accountToken();
    const std::optional<QUrl> url =
        requests->urlFor({QStringLiteral("api"), QStringLiteral("account"), QStringLiteral("my-shows")});
    // Without a token or address nothing is sent, so the connection state stays untouched; from
    // perform on, the outcome changes it.
    if (!token || token->isEmpty() || !url)
        co_return std::nullopt;
    const CorvalletKit::CloudResult result = co_await requests->perform(requests->makeRequest(*url, token, false));
    if (!result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    // Unparsable text gives a null document, whose object is empty, so the lookup yields undefined
    // and the test below answers none. An empty "shows" list is still returned as a list.
    const QJsonValue shows = document.object().value(QLatin1String("shows"));
    if (!document.isObject() || !shows.isArray())
        co_return std::nullopt;
    co_return shows.toArray();
}

std::optional<QString> NotesCloudSession::signedInEmail() const
{
    // Two things can be missing: the pointer to the hook, and a function inside the hook.
    if (!accountNames || !*accountNames)
        return std::nullopt;
    const std::optional<QString> email = (*accountNames)().second;
    if (!email)
        return std::nullopt;
    // Trimming comes before the empty test, so an address of nothing but blanks counts as not
    // signed in.
    const QString address = trimmedBlanks(*email).toLower();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

void NotesCloudSession::report(const QString& kind, const QString& category, const QString& text, bool writeLog)
{
    // The flag governs the log alone; telemetry gets the record either way. A kind other than
    // "error" is logged as a warning.
    if (writeLog) {
        if (kind == QLatin1String("error"))
            CorvalletKit::KitLog::error(category, text);
        else
            CorvalletKit::KitLog::warning(category, text);
    }
    CorvalletKit::TelemetrySink::shared().record(kind, category, text);
}

double NotesCloudSession::wallNowEpoch()
{
    // Keeps the milliseconds as a fraction: 1500 ms gives 1.5. Wall time can jump when the system
    // clock is set, so it does not suit measuring intervals.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace corvallet
