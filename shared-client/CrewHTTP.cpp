#include "CrewHTTP.h"

#include "CloudGate.h"
#include "NotesAPIError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThreadStorage>

#include <cmath>

namespace CorvalletKit::CrewHTTP {

namespace {

constexpr int kRequestTimeoutMs = 60'000;

QNetworkRequest crewRequest(const QUrl& url, const Headers& headers, int timeoutMs = kRequestTimeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

bool crewJSONIsFinite(const QJsonValue& value)
{
    return !value.isDouble() || std::isfinite(value.toDouble());
}

}  // namespace

QNetworkAccessManager& session()
{
    static QThreadStorage<QNetworkAccessManager*> perThread;
    if (!perThread.hasLocalData()) {
        auto* nam = new QNetworkAccessManager;
        // Requests made straight on the session (not through the gate)
        // follow no redirect to another origin either.
        nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        perThread.setLocalData(nam);
    }
    return *perThread.localData();
}

QUrl join(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    return url;
}

QCoro::Task<CloudResult> get(QUrl url, Headers headers)
{
    QNetworkRequest request = crewRequest(url, headers);
    co_return co_await CloudGate::shared().perform(session(), std::move(request), QByteArrayLiteral("GET"));
}

QCoro::Task<CloudResult> get(QUrl url, Headers headers, int timeoutMs)
{
    QNetworkRequest request = crewRequest(url, headers, timeoutMs);
    co_return co_await CloudGate::shared().perform(session(), std::move(request), QByteArrayLiteral("GET"));
}

QNetworkRequest request(const QUrl& url, const Headers& headers, int timeoutMs)
{
    return crewRequest(url, headers, timeoutMs);
}

corvallet::Expected<QByteArray> serialise(const Body& body)
{
    QJsonObject object;
    for (const auto& [key, value] : body) {
        if (!value)
            continue;
        if (!crewJSONIsFinite(*value))
            return corvallet::makeError(QStringLiteral("JSONSerialization"), 1,
                                        QStringLiteral("Invalid number in JSON body (%1)").arg(key));
        object.insert(key, *value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<corvallet::Error> failureOf(const CloudResult& result)
{
    if (!result.hasAnswer())
        return result.error();
    const int status = result.answer().statusCode;
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 0)
        return NotesAPIError::http(0).toError();
    return NotesAPIError::forStatus(status).toError();
}

std::optional<corvallet::Error> failureOfRead(const CloudResult& result)
{
    if (!result.hasAnswer())
        return result.error();
    const int status = result.answer().statusCode;
    if (status == 200)
        return std::nullopt;
    if (status == 401)
        return NotesAPIError::unauthorized().toError();
    return NotesAPIError::http(status).toError();
}

QCoro::Task<corvallet::Expected<QByteArray>> postJSONForBody(QUrl url, Body body, Headers headers)
{
    const corvallet::Expected<QByteArray> bytes = serialise(body);
    if (!bytes)
        co_return bytes.error();
    QNetworkRequest request = crewRequest(url, {});
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QByteArray payload = *bytes;
    const CloudResult result =
        co_await CloudGate::shared().perform(session(), std::move(request), QByteArrayLiteral("POST"), std::move(payload));
    if (auto failure = failureOf(result))
        co_return *failure;
    co_return result.answer().body;
}

QCoro::Task<corvallet::Expected<void>> postJSON(QUrl url, Body body, Headers headers)
{
    const corvallet::Expected<QByteArray> answer = co_await postJSONForBody(std::move(url), std::move(body), std::move(headers));
    if (!answer)
        co_return answer.error();
    co_return corvallet::Expected<void>();
}

}  // namespace CorvalletKit::CrewHTTP
