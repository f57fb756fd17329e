// A cloud show's members, their rights and join requests, the request to
// join a refused show, and the account's own shows.
#include "cloudnotes/NotesCloudMembers.h"

#include "cloudnotes/NotesCloudPlaybackNotes.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"
#include "cloudnotes/NotesCloudTokenStore.h"

#include "appstate/AppState.h"
#include "foundation/DateByteText.h"
#include "foundation/JsonInteger.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace corvallet {

using CorvalletKit::CloudResult;

NotesCloudMembers::NotesCloudMembers(const NotesCloudSession& session, UserDefaults& defaults,
                                     NotesCloudPlaybackNotes& playbackNotes, QObject* parent)
    : QObject(parent), m_session(session), m_defaults(defaults), m_playbackNotes(playbackNotes)
{
}

bool NotesCloudMembers::alive(const QPointer<NotesCloudMembers>& self)
{
    return self && !self->m_session.closing;
}

namespace {

// The answer's `members` when it is an array of objects.
std::optional<QJsonArray> membersArray(const CloudResult& result)
{
    if (!result.hasAnswer() || result.answer().statusCode != 200)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonValue members = document.object().value(QLatin1String("members"));
    if (!document.isObject() || !members.isArray())
        return std::nullopt;
    for (const QJsonValue& entry : members.toArray())
        if (!entry.isObject())
            return std::nullopt;
    return members.toArray();
}

}  // namespace

std::optional<QUrl> NotesCloudMembers::membersURL(const QList<QPair<QString, QString>>& query) const
{
    if (!m_session.sessionCode || !NotesCloudTokenStore::isUsableCode(*m_session.sessionCode))
        return std::nullopt;
    return m_session.frame->urlFor({QStringLiteral("api"), QStringLiteral("account"), QStringLiteral("shows"), *m_session.sessionCode,
                            QStringLiteral("members")},
                           query);
}

QCoro::Task<std::optional<QJsonArray>> NotesCloudMembers::fetchMembersList(QList<QPair<QString, QString>> query)
{
    const std::optional<QUrl> url = membersURL(query);
    const std::optional<QString> token = m_session.sessionCode ? m_session.frame->bearerToken(*m_session.sessionCode) : std::nullopt;
    if (!url || !token)
        co_return std::nullopt;
    // Nothing of this area is read once the request is out.
    NotesCloudRequestFrame* const requests = m_session.frame;
    const CloudResult result = co_await requests->perform(requests->makeRequest(*url, token, false));
    co_return membersArray(result);
}

QCoro::Task<void> NotesCloudMembers::fetchTeamMembers()
{
    QPointer<NotesCloudMembers> self(this);
    QCoro::Task<std::optional<QJsonArray>> fetch = fetchMembersList({});
    const std::optional<QJsonArray> members = co_await fetch;
    if (!alive(self) || !members)
        co_return;
    std::optional<QString> accountEmail, accountName;
    if (m_session.accountNames && *m_session.accountNames) {
        const auto [userName, userEmail] = (*m_session.accountNames)();
        accountName = userName;
        accountEmail = userEmail;
    }
    QList<CloudTeamMember> list;
    for (const QJsonValue& entry : *members) {
        const QJsonObject object = entry.toObject();
        const QJsonValue email = object.value(QLatin1String("email"));
        if (!email.isString())
            continue;
        CloudTeamMember member;
        member.id = email.toString();
        member.email = email.toString();
        const QJsonValue display = object.value(QLatin1String("display_name"));
        if (display.isString())
            member.name = display.toString();
        const QString trimmed = member.name ? NotesCloudSession::trimmedBlanks(*member.name) : QString();
        if (!trimmed.isEmpty()) {
            member.name = trimmed;
        } else if (accountEmail && member.email.compare(*accountEmail, Qt::CaseInsensitive) == 0 && accountName) {
            const QString own = NotesCloudSession::trimmedBlanks(*accountName);
            if (!own.isEmpty() && !own.contains(QLatin1Char('@')))
                member.name = own;
        }
        const QJsonValue status = object.value(QLatin1String("status"));
        if (status.isString())
            member.status = status.toString();
        const QJsonValue role = object.value(QLatin1String("role"));
        if (role.isString())
            member.role = role.toString();
        const QJsonObject rights = object.value(QLatin1String("rights")).toObject();
        for (auto it = rights.constBegin(); it != rights.constEnd(); ++it)
            if (it.value().isBool())
                member.rights.insert(it.key(), it.value().toBool());
        list.append(member);
    }
    m_teamMembers = list;
    emit teamMembersChanged();
}

QCoro::Task<void> NotesCloudMembers::fetchPendingMembers()
{
    QPointer<NotesCloudMembers> self(this);
    QCoro::Task<std::optional<QJsonArray>> fetch = fetchMembersList({{QStringLiteral("status"), QStringLiteral("pending")}});
    const std::optional<QJsonArray> members = co_await fetch;
    if (!alive(self) || !members)
        co_return;
    QList<JoinRequest> requests;
    for (const QJsonValue& entry : *members) {
        const QJsonObject object = entry.toObject();
        const QJsonValue email = object.value(QLatin1String("email"));
        if (!email.isString())
            continue;
        JoinRequest request;
        request.id = email.toString();
        request.email = email.toString();
        const QJsonValue name = object.value(QLatin1String("display_name"));
        if (name.isString())
            request.name = name.toString();
        const QJsonValue joined = object.value(QLatin1String("joined_at"));
        if (joined.isString()) {
            QDateTime when = QDateTime::fromString(joined.toString(), Qt::ISODateWithMs);
            if (!when.isValid())
                when = QDateTime::fromString(joined.toString(), Qt::ISODate);
            if (when.isValid())
                request.requestedAt = when;
        }
        requests.append(request);
    }
    if (!m_session.appState)
        co_return;
    QSet<QString> held;
    for (const JoinRequest& request : m_session.appState->pendingJoinRequests())
        held.insert(request.id);
    std::optional<JoinRequest> newcomer;
    for (const JoinRequest& request : requests)
        if (!held.contains(request.id)) {
            newcomer = request;
            break;
        }
    m_session.appState->setPendingJoinRequests(requests);
    if (!newcomer)
        co_return;
    m_session.appState->setJoinRequestToast(newcomer);
    const QString id = newcomer->id;
    m_session.scheduler->schedule(std::chrono::seconds(8), [self, id] {
        runOnMain([self, id] {
            if (!alive(self) || !self->m_session.appState)
                return;
            const std::optional<JoinRequest> shown = self->m_session.appState->joinRequestToast();
            if (shown && shown->id == id)
                self->m_session.appState->setJoinRequestToast(std::nullopt);
        });
    });
}

QCoro::Task<void> NotesCloudMembers::updateShowMember(QString action, QString email)
{
    const std::optional<QUrl> url = membersURL();
    const std::optional<QString> token = m_session.sessionCode ? m_session.frame->bearerToken(*m_session.sessionCode) : std::nullopt;
    if (!url || !token)
        co_return;
    QPointer<NotesCloudMembers> self(this);
    const QJsonObject body{{QStringLiteral("action"), action}, {QStringLiteral("email"), email}};
    co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                              NotesCloudRequestFrame::compactJson(body));
    if (alive(self))
        co_await fetchPendingMembers();
}

QCoro::Task<void> NotesCloudMembers::setMemberRight(QString email, QString right, bool granted)
{
    const std::optional<QUrl> url = membersURL();
    const std::optional<QString> token = m_session.sessionCode ? m_session.frame->bearerToken(*m_session.sessionCode) : std::nullopt;
    if (!url || !token)
        co_return;
    QPointer<NotesCloudMembers> self(this);
    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("setRights")},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("rights"), QJsonObject{{right, granted}}}};
    co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                              NotesCloudRequestFrame::compactJson(body));
    if (alive(self))
        co_await fetchTeamMembers();
}

QCoro::Task<std::optional<int>> NotesCloudMembers::copyRights(QString sourceCode)
{
    const std::optional<QUrl> url = membersURL();
    const std::optional<QString> token = m_session.sessionCode ? m_session.frame->bearerToken(*m_session.sessionCode) : std::nullopt;
    if (!url || !token)
        co_return std::nullopt;
    QPointer<NotesCloudMembers> self(this);
    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("copyRights")},
                           {QStringLiteral("sourceCode"), sourceCode}};
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, true),
                                                         QByteArrayLiteral("POST"), NotesCloudRequestFrame::compactJson(body));
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonValue ok = document.object().value(QLatin1String("ok"));
    if (!document.isObject() || !ok.isBool() || !ok.toBool())
        co_return std::nullopt;
    co_await fetchTeamMembers();
    // A count past the range of an int is no answer.
    co_return jsonInteger<int>(document.object().value(QLatin1String("copied")));
}

QCoro::Task<std::pair<bool, QString>> NotesCloudMembers::requestAccess(QString code)
{
    std::optional<QString> email, name;
    if (m_session.accountNames && *m_session.accountNames) {
        const auto [userName, userEmail] = (*m_session.accountNames)();
        email = userEmail;
        name = userName;
    }
    if (!email || email->isEmpty())
        co_return {false, QStringLiteral("Sign in first so the owner knows who's asking.")};
    const std::optional<QUrl> url = m_session.frame->showURL(code, {QStringLiteral("join")});
    if (!url)
        co_return {false, QStringLiteral("Couldn't reach the show.")};
    QJsonObject body{{QStringLiteral("email"), *email}, {QStringLiteral("request"), true}};
    if (name && !name->isEmpty())
        body.insert(QStringLiteral("name"), *name);
    const std::optional<QString> role = m_defaults.stringValue(QString::fromLatin1(kAuthorRoleKey));
    if (role && !role->isEmpty())
        body.insert(QStringLiteral("authorRole"), *role);
    const std::optional<QString> token = m_session.frame->tokenFor(NotesCloudRequestFrame::TokenRule::account, code);
    QPointer<NotesCloudMembers> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(body));
    if (!alive(self))
        co_return {false, QStringLiteral("Network error, try again.")};
    if (!result.hasAnswer())
        co_return {false, QStringLiteral("Network error, try again.")};
    const QJsonObject answer = QJsonDocument::fromJson(result.answer().body).object();
    const QJsonValue ok = answer.value(QLatin1String("ok"));
    if (result.answer().statusCode == 200 && ok.isBool() && ok.toBool()) {
        if (answer.value(QLatin1String("status")).toString() == QLatin1String("active")) {
            m_playbackNotes.clearAccessDenial(code);
            co_return {true, QStringLiteral("You already have access, reopen the recording to load its live notes.")};
        }
        co_return {true, QStringLiteral("Request sent. The show owner will get an email to approve you.")};
    }
    const QJsonValue retry = answer.value(QLatin1String("retryAt"));
    if (retry.isString()) {
        // An internet date-time, with or without fractional seconds.
        const QDateTime when = QDateTime::fromString(retry.toString(), Qt::ISODateWithMs);
        if (when.isValid() && retry.toString().contains(QLatin1Char('T')))
            co_return {false, QStringLiteral("You can ask again after ") + sessionDateText(when) + QLatin1Char('.')};
    }
    const QJsonValue reason = answer.value(QLatin1String("reason"));
    if (reason.isString())
        co_return {false, reason.toString()};
    co_return {false, QStringLiteral("Couldn't request access.")};
}

QCoro::Task<QList<std::pair<QString, QString>>> NotesCloudMembers::fetchMyShowCodes()
{
    QPointer<NotesCloudMembers> self(this);
    QCoro::Task<std::optional<QJsonArray>> fetch = m_session.fetchMyShows();
    const std::optional<QJsonArray> shows = co_await fetch;
    if (!alive(self) || !shows)
        co_return {};
    // A list holding anything but objects is not read at all.
    for (const QJsonValue& entry : *shows)
        if (!entry.isObject())
            co_return {};
    QList<std::pair<QString, QString>> list;
    for (const QJsonValue& entry : *shows) {
        const QJsonObject object = entry.toObject();
        const QJsonValue code = object.value(QLatin1String("code"));
        if (!code.isString())
            continue;
        QString name = code.toString();
        if (object.value(QLatin1String("showName")).isString())
            name = object.value(QLatin1String("showName")).toString();
        else if (object.value(QLatin1String("show_name")).isString())
            name = object.value(QLatin1String("show_name")).toString();
        list.append({code.toString(), name});
    }
    co_return list;
}

}  // namespace corvallet
