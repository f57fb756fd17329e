#include "DirectorAPI.h"

#include "CloudAuth.h"
#include "CloudGate.h"
#include "CrewHTTP.h"
#include "NotesAPIError.h"
#include "RecordingMetadata.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <cmath>

namespace CorvalletKit {

namespace {

constexpr int kDirectorTimeoutMs = 12'000;

QNetworkRequest directorRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kDirectorTimeoutMs);
    CloudAuth::addBearerHeader(request);
    return request;
}

// Any status but exactly 200 is a failure for the two reads.
std::optional<corvallet::Error> directorReadFailure(const CloudResult& result)
{
    if (!result.hasAnswer())
        return result.error();
    if (result.answer().statusCode != 200)
        return NotesAPIError::http(result.answer().statusCode).toError();
    return std::nullopt;
}

}  // namespace

QCoro::Task<corvallet::Expected<DirectorIndex>> DirectorAPI::fetchIndex() const
{
    const QUrl url = CrewHTTP::join(m_base, QStringLiteral("director"));
    QNetworkRequest request = directorRequest(url);
    const CloudResult result =
        co_await CloudGate::shared().perform(CrewHTTP::session(), std::move(request), QByteArrayLiteral("GET"));
    if (auto failure = directorReadFailure(result))
        co_return *failure;
    co_return DirectorIndex::decode(result.answer().body);
}

QCoro::Task<corvallet::Expected<DirectorRecordingData>> DirectorAPI::fetchRecording(double recordingStartedAt) const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("director/cues"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("recordingStartedAt"),
                       QString::fromUtf8(QUrl::toPercentEncoding(shortestDecimalWithFraction(recordingStartedAt))));
    url.setQuery(query);
    QNetworkRequest request = directorRequest(url);
    const CloudResult result =
        co_await CloudGate::shared().perform(CrewHTTP::session(), std::move(request), QByteArrayLiteral("GET"));
    if (auto failure = directorReadFailure(result))
        co_return *failure;
    co_return DirectorRecordingData::decode(result.answer().body);
}

QCoro::Task<corvallet::Expected<void>> DirectorAPI::setGuide(std::optional<double> recordingStartedAt) const
{
    QJsonObject body;
    if (recordingStartedAt) {
        if (!std::isfinite(*recordingStartedAt))
            co_return corvallet::makeError(QStringLiteral("JSONSerialization"), 1,
                                           QStringLiteral("Invalid number in JSON body (recordingStartedAt)"));
        body.insert(QStringLiteral("recordingStartedAt"), *recordingStartedAt);
    }
    QNetworkRequest request = directorRequest(CrewHTTP::join(m_base, QStringLiteral("director/guide")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const CloudResult result =
        co_await CloudGate::shared().perform(CrewHTTP::session(), std::move(request), QByteArrayLiteral("POST"),
                                             std::move(payload));
    if (auto failure = CrewHTTP::failureOf(result)) {
        // Statuses are reported as they came: the director reader never
        // turns 401 or 409 into their named cases.
        if (result.hasAnswer())
            co_return NotesAPIError::http(result.answer().statusCode).toError();
        co_return *failure;
    }
    co_return corvallet::Expected<void>();
}

}  // namespace CorvalletKit
