// LAN probes, the LAN PIN from the cloud and the remembered cloud code.
#include "SessionStore.h"

#include "shared-client/CloudAuth.h"
#include "shared-client/CloudService.h"
#include "shared-client/CrewHTTP.h"

#include <foundation/UserDefaults.h>
#include <platform/secrets/SecretStore.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace CorvalletKit {

namespace {
const QString kLastCloudCode = QStringLiteral("session.lastCloudCode");
const QString kLastCloudCodeEndpoint = QStringLiteral("session.lastCloudCode.endpoint");
}  // namespace

QCoro::Task<ProbeOutcome> SessionStore::probeLANState(QString host, qint64 port, std::optional<QString> pin)
{
    ProbeOutcome outcome;
    const QString hostText = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QUrl url(QStringLiteral("http://") + hostText + QLatin1Char(':') + QString::number(port) + QStringLiteral("/api/state"),
                   QUrl::StrictMode);
    const bool sneaky = host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('?')) || host.contains(QLatin1Char('#'))
                        || host.contains(QLatin1Char('@'));
    if (!url.isValid() || sneaky || url.port() != port || url.path() != QLatin1String("/api/state") || url.host().isEmpty()) {
        outcome.reason = QStringLiteral("bad URL for host ") + host;
        co_return outcome;
    }
    CrewHTTP::Headers headers;
    if (pin && !pin->isEmpty())
        headers.append({QByteArrayLiteral("X-PIN"), pin->toUtf8()});
    const CloudResult result = co_await CrewHTTP::get(url, std::move(headers), 3'000);
    if (!result.hasAnswer()) {
        outcome.reason = result.error().message;
        co_return outcome;
    }
    const int status = result.answer().statusCode;
    if (status == 0) {
        outcome.kind = ProbeOutcome::Kind::badResponse;
        co_return outcome;
    }
    if (status == 200) {
        if (auto state = ServerState::fromJsonBytes(result.answer().body)) {
            outcome.kind = ProbeOutcome::Kind::ok;
            outcome.state = *state;
        } else {
            outcome.kind = ProbeOutcome::Kind::badResponse;
            outcome.status = 200;
        }
        co_return outcome;
    }
    if (status == 401 || status == 403) {
        outcome.kind = ProbeOutcome::Kind::unauthorized;
        co_return outcome;
    }
    outcome.kind = ProbeOutcome::Kind::badResponse;
    outcome.status = status;
    co_return outcome;
}

QCoro::Task<std::optional<QString>> SessionStore::fetchLanPinFromCloud(QString showCode)
{
    const std::optional<QString> token = CloudAuth::currentToken();
    if (!token)
        co_return std::nullopt;
    const QUrl url = CloudService::urlForPath(QStringLiteral("/api/livenotes/")
                                              + QString::fromLatin1(QUrl::toPercentEncoding(showCode)) + QStringLiteral("/me"));
    if (!url.isValid())
        co_return std::nullopt;
    std::weak_ptr<bool> alive = m_alive;
    CrewHTTP::Headers headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()}};
    const CloudResult result = co_await CrewHTTP::get(url, std::move(headers), 6'000);
    if (alive.expired() || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    const QJsonValue member = QJsonDocument::fromJson(result.answer().body).object().value(QLatin1String("member"));
    const QJsonValue pin = member.toObject().value(QLatin1String("lanPin"));
    if (!member.isObject() || !pin.isString() || pin.toString().isEmpty())
        co_return std::nullopt;
    writeSecret(lastPinKey(), pin.toString());
    co_return pin.toString();
}

void SessionStore::rememberCloudCode(const QString& code, const ServerEndpoint& endpoint)
{
    const std::optional<QUrl> base = m_options.baseURL(endpoint);
    m_defaults.set(kLastCloudCode, code);
    m_defaults.set(kLastCloudCodeEndpoint, base ? base->toString() : QString());
}

std::optional<QString> SessionStore::lastCloudCode(const ServerEndpoint& endpoint) const
{
    const std::optional<QString> code = m_defaults.stringValue(kLastCloudCode);
    const std::optional<QString> owner = m_defaults.stringValue(kLastCloudCodeEndpoint);
    const std::optional<QUrl> base = m_options.baseURL(endpoint);
    if (!code || code->isEmpty() || !owner || !base || base->toString() != *owner)
        return std::nullopt;
    return code;
}

QString activeTransportLabel(ActiveTransport transport)
{
    switch (transport) {
    case ActiveTransport::direct:
        return QStringLiteral("DIRECT");
    case ActiveTransport::mesh:
        return QStringLiteral("MESH");
    case ActiveTransport::cloud:
        return QStringLiteral("CLOUD");
    case ActiveTransport::none:
        return QStringLiteral("OFFLINE");
    }
    return {};
}

std::function<int()>& SessionStore::meshPeerCount()
{
    static std::function<int()> slot;
    return slot;
}

ActiveTransport SessionStore::activeTransport() const
{
    if (m_status == ConnectionStatus::connected && m_endpoint)
        return m_endpoint->isCloud() ? ActiveTransport::cloud : ActiveTransport::direct;
    if (meshPeerCount() && meshPeerCount()() >= 1)
        return ActiveTransport::mesh;
    return ActiveTransport::none;
}

QString SessionStore::transportDescription() const
{
    auto peers = [] { return meshPeerCount() ? meshPeerCount()() : 0; };
    const QString suffix = peers() >= 1 ? QStringLiteral(" + mesh (%1)").arg(peers()) : QString();
    switch (activeTransport()) {
    case ActiveTransport::direct:
        return QStringLiteral("Direct on the LAN") + suffix;
    case ActiveTransport::cloud:
        return (m_hub->isConnected() ? QStringLiteral("Cloud \u00B7 realtime") : QStringLiteral("Cloud \u00B7 polling")) + suffix;
    case ActiveTransport::mesh:
        return QStringLiteral("Mesh only (%1) \u2014 no host computer, no cloud").arg(peers());
    case ActiveTransport::none:
        break;
    }
    return QStringLiteral("Nothing \u2014 disconnected");
}

std::optional<QString> SessionStore::lastCloudCode() const
{
    if (!m_endpoint)
        return std::nullopt;
    if (const auto* cloud = m_endpoint->asCloud())
        return cloud->code;
    if (!m_state.showCode.isEmpty())
        return m_state.showCode;
    return lastCloudCode(*m_endpoint);
}

std::optional<ServerEndpoint> SessionStore::cloudFallbackEndpoint() const
{
    const std::optional<QString> code = lastCloudCode();
    if (!code || code->isEmpty())
        return std::nullopt;
    return ServerEndpoint::cloud(*code);
}

}  // namespace CorvalletKit
