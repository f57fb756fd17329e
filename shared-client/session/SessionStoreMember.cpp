// Member rights in a cloud show, the PINs and name that come with them, and
// the show's logo.
#include "SessionStore.h"

#include "shared-client/CrewHTTP.h"
#include "shared-client/notes/CloudNotesClient.h"

#include <foundation/Tasks.h>
#include <foundation/UserDefaults.h>
#include <platform/secrets/SecretStore.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace CorvalletKit {

bool SessionStore::canUseRight(const QString& right) const
{
    if (m_memberRole == QLatin1String("owner") || m_memberRole == QLatin1String("co-owner"))
        return true;
    if (!m_rightsLoaded)
        return true;
    if (auto it = m_memberRights.constFind(right); it != m_memberRights.constEnd())
        return *it;
    return right == QLatin1String("notesCreate") || right == QLatin1String("notesComment") || right == QLatin1String("reports");
}

void SessionStore::applyMember(const QJsonObject& member)
{
    const QJsonValue role = member.value(QLatin1String("role"));
    const QString newRole = role.isString() ? role.toString() : QString();
    QHash<QString, bool> rights;
    const QJsonValue rightsValue = member.value(QLatin1String("rights"));
    if (rightsValue.isObject()) {
        const QJsonObject object = rightsValue.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isBool()) {
                rights.clear();
                break;
            }
            rights.insert(it.key(), it.value().toBool());
        }
    }
    const bool changed = newRole != m_memberRole || rights != m_memberRights || !m_rightsLoaded;
    m_memberRole = newRole;
    m_memberRights = rights;
    m_rightsLoaded = true;
    if (changed)
        emit memberChanged();

    auto nonEmpty = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = member.value(QLatin1String(key));
        if (!v.isString() || v.toString().isEmpty())
            return std::nullopt;
        return v.toString();
    };
    auto blank = [](const QString& text) {
        for (const QChar c : text)
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                return false;
        return true;
    };
    if (auto name = nonEmpty("displayName"); name && blank(authorName()))
        setAuthorName(*name);
    if (auto department = nonEmpty("department"); department && blank(authorRole()))
        setAuthorRole(*department);
    if (auto pin = nonEmpty("lanPin"))
        writeSecret(lastPinKey(), *pin);
    if (auto stagePin = nonEmpty("stagePin")) {
        writeSecret(QStringLiteral("messaging.pin"), *stagePin);
        m_defaults.set(QStringLiteral("messaging.unlocked"), true);
    }
}

void SessionStore::fetchMember()
{
    if (!m_endpoint)
        return;
    const std::optional<QUrl> base = m_options.baseURL(*m_endpoint);
    if (!base)
        return;
    const QUrl url = CrewHTTP::join(*base, QStringLiteral("me"));
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), url, generation = m_generation]() -> QCoro::Task<void> {
        const CloudResult result = co_await CrewHTTP::get(url, CloudNotesClient::headers());
        // An answer for a show this store has since left is not applied.
        if (alive.expired() || generation != m_generation)
            co_return;
        if (!result.hasAnswer() || result.answer().statusCode != 200)
            co_return;
        const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
        const QJsonValue member = document.object().value(QLatin1String("member"));
        if (!document.isObject() || !member.isObject())
            co_return;
        applyMember(member.toObject());
    });
}

void SessionStore::fetchShowLogo()
{
    if (!m_endpoint)
        return;
    const std::optional<QUrl> base = m_options.baseURL(*m_endpoint);
    if (!base)
        return;
    const QUrl url = CrewHTTP::join(*base, QStringLiteral("logo"));
    CrewHTTP::Headers headers;
    if (m_endpoint->isCloud()) {
        headers = CloudNotesClient::headers();
    } else if (const auto pin = m_endpoint->asLan()->pin; pin && !pin->isEmpty()) {
        headers.append({QByteArrayLiteral("X-PIN"), pin->toUtf8()});
    }
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), url, headers, generation = m_generation]() -> QCoro::Task<void> {
        const CloudResult result = co_await CrewHTTP::get(url, headers);
        if (alive.expired() || generation != m_generation)
            co_return;
        if (!result.hasAnswer() || result.answer().statusCode != 200 || result.answer().body.isEmpty())
            co_return;
        if (m_showLogo == result.answer().body)
            co_return;
        m_showLogo = result.answer().body;
        emit showLogoChanged();
    });
}

}  // namespace CorvalletKit
