/*
 * Fetches the signed-in user's shows from the cloud and turns the JSON answer into a list. A
 * request that failed ends in its own error before the body is looked at; a good one goes to
 * decode(), which reads both accepted shapes through one array reader. Nothing is kept between
 * calls.
 */
#include "ShowsAPI.h"

#include "shared-client/CloudService.h"
#include "shared-client/CrewHTTP.h"
#include "shared-client/NotesAPIError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace CorvalletKit::ShowsAPI {

namespace {

// Strict about the list, lenient about its fields: one element that is not an object refuses the
// whole list, while a key missing or of the wrong type takes its default. An empty array is a
// good, empty list.
std::optional<QList<ShowSummary>> showsFromArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<ShowSummary> out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject o = element.toObject();
        ShowSummary show;
        auto text = [&](const char* key, const QString& fallback) {
            const QJsonValue v = o.value(QLatin1String(key));
            return v.isString() ? v.toString() : fallback;
        };
        // Only a real JSON true counts: 1 or "true" reads as false.
        auto flag = [&](const char* key) {
            const QJsonValue v = o.value(QLatin1String(key));
            return v.isBool() && v.toBool();
        };
        show.code = text("code", QString());
        show.showName = text("showName", QString());
        show.role = text("role", QStringLiteral("member"));
        show.isLive = flag("isLive");
        show.isRecording = flag("isRecording");
        // Left empty unless a number came, so a push time of 0 stays distinct from none.
        const QJsonValue pushed = o.value(QLatin1String("lastPushAt"));
        if (pushed.isDouble())
            show.lastPushAt = pushed.toDouble();
        out.append(show);
    }
    return out;
}

}  // namespace

corvallet::Expected<QList<ShowSummary>> decode(const QByteArray& body)
{
    // Bytes that are not JSON give a null document, neither object nor array, and so end in the
    // error below.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        if (auto shows = showsFromArray(document.object().value(QLatin1String("shows"))))
            return *shows;
    }
    if (document.isArray()) {
        if (auto shows = showsFromArray(QJsonValue(document.array())))
            return *shows;
    }
    return corvallet::makeError(QStringLiteral("JSONDecoding"), 1, QStringLiteral("The answer is not a list of shows."));
}

QCoro::Task<corvallet::Expected<QList<ShowSummary>>> myShows(QString token)
{
    co_return co_await myShows(std::move(token), CloudService::baseURL());
}

QCoro::Task<corvallet::Expected<QList<ShowSummary>>> myShows(QString token, QUrl base)
{
    QUrl url = CrewHTTP::join(base, QStringLiteral("api/account/my-shows"));
    CrewHTTP::Headers headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
    const CloudResult result = co_await CrewHTTP::get(std::move(url), std::move(headers));
    if (const std::optional<corvallet::Error> failure = CrewHTTP::failureOfRead(result))
        co_return *failure;
    co_return decode(result.answer().body);
}

}  // namespace CorvalletKit::ShowsAPI
