/*
 * Carries live notes between a crew station and a show's cloud address, with every path joined to
 * the base URL that from() settles. fetchState() and submit() first await gate(), which posts the
 * show password if there is one, and then make their own request with the headers() of that
 * moment. Presence calls go straight to their POST and share one id kept in the user defaults.
 * State answers pass through decodeState(), while the outcome of a POST is returned as CrewHTTP
 * gives it.
 */
#include "CloudNotesClient.h"

#include "shared-client/CloudAuth.h"
#include "shared-client/CloudService.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/net/SSEClient.h"

#include <foundation/UserDefaults.h>

#include <QJsonDocument>
#include <QUuid>

namespace CorvalletKit {

namespace {

// Keeps "no value" apart from an empty text: nullopt stays nullopt, while an empty QString becomes
// a JSON string.
std::optional<QJsonValue> cloudNotesOptional(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return QJsonValue(*text);
}

}  // namespace

std::optional<CloudNotesClient> CloudNotesClient::from(const ServerEndpoint& endpoint)
{
    return from(endpoint, CloudService::baseURL());
}

// An endpoint without a base URL gives no client, so m_base is set in each client made here. A
// password is taken only from a cloud endpoint; for another kind it stays nullopt and gate() does
// nothing.
std::optional<CloudNotesClient> CloudNotesClient::from(const ServerEndpoint& endpoint, const QUrl& cloudBaseURL)
{
    const auto base = endpoint.baseURL(cloudBaseURL);
    if (!base)
        return std::nullopt;
    const auto* cloud = endpoint.asCloud();
    return CloudNotesClient(endpoint, *base, cloud ? cloud->password : std::nullopt);
}

CrewHTTP::Headers CloudNotesClient::headers()
{
    if (auto token = CloudAuth::currentToken())
        return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()}};
    return {};
}

// A missing and an empty password both count as success without a request. The POST itself goes
// out with no headers, so the bearer token is not part of it.
QCoro::Task<corvallet::Expected<void>> CloudNotesClient::gate() const
{
    if (!m_password || m_password->isEmpty())
        co_return corvallet::Expected<void>();
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("gate"));
    CrewHTTP::Body body{{QStringLiteral("password"), QJsonValue(*m_password)}};
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), {});
}

// The wrapper is recognised by the type of "state", not by the key alone: {"state": {...}} reads
// the inner object, but {"state": 5} is read whole as the state document. Malformed JSON and a
// top-level array both end in the JSONDecoding error.
corvallet::Expected<ServerState> CloudNotesClient::decodeState(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return corvallet::makeError(QStringLiteral("JSONDecoding"), 1,
                                    QStringLiteral("The state document is not a JSON object."));
    const QJsonValue inner = document.object().value(QLatin1String("state"));
    if (inner.isObject())
        return ServerState::fromJson(inner.toObject());
    return ServerState::fromJson(document.object());
}

// m_base is read after the gate's answer has come, so the client must outlive the task. The body
// may be decoded only once failureOfRead() has found nothing.
QCoro::Task<corvallet::Expected<ServerState>> CloudNotesClient::fetchState() const
{
    const corvallet::Expected<void> gated = co_await gate();
    (void)gated;  // a refused password shows in the state answer itself
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("state"));
    const CloudResult result = co_await CrewHTTP::get(std::move(url), headers(), kStateTimeoutMs);
    if (const std::optional<corvallet::Error> failure = CrewHTTP::failureOfRead(result))
        co_return *failure;
    co_return decodeState(result.answer().body);
}

SSEClient* CloudNotesClient::events(QObject* parent) const
{
    const QUrl url = CrewHTTP::join(m_base, QStringLiteral("stream"));
    // The lambda copies the URL and calls the static headers(), so it needs no live client, and
    // each call takes the token current at that time.
    return new SSEClient([url] { return CrewHTTP::request(url, headers(), kStateTimeoutMs); }, parent);
}

// Succeeds with no draft and makes no request, so callers can treat both transports alike.
QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> CloudNotesClient::draft() const
{
    co_return std::optional<NoteDraft>();
}

// Unlike the LAN body this one carries "videoEpoch", and leaves out the draft id, extra
// categories, video timestamp and take fields.
CrewHTTP::Body CloudNotesClient::submitBody(const NoteSubmission& note)
{
    return {{QStringLiteral("text"), QJsonValue(note.text)},
            {QStringLiteral("category"), QJsonValue(note.category)},
            {QStringLiteral("author"), cloudNotesOptional(note.author)},
            {QStringLiteral("authorRole"), cloudNotesOptional(note.authorRole)},
            {QStringLiteral("clientId"), QJsonValue(note.clientId)},
            {QStringLiteral("clientEpoch"), QJsonValue(note.clientEpoch)},
            {QStringLiteral("videoEpoch"), note.videoEpoch ? std::optional<QJsonValue>(*note.videoEpoch) : std::nullopt}};
}

// The note is taken by value because it is read after the gate's suspension, when a reference to
// the caller's note might dangle. A failed gate does not stop the note: the result is that of the
// note's own POST.
QCoro::Task<corvallet::Expected<void>> CloudNotesClient::submit(NoteSubmission note) const
{
    const corvallet::Expected<void> gated = co_await gate();
    (void)gated;
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("note"));
    CrewHTTP::Body body = submitBody(note);
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), headers());
}

// A stored empty string counts as missing and is replaced. The new id is stored before it is
// returned, so later calls give the same one.
QString CloudNotesClient::presenceClientId(corvallet::UserDefaults& defaults)
{
    const QString key = QStringLiteral("presence.clientId");
    if (auto stored = defaults.stringValue(key); stored && !stored->isEmpty())
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.set(key, id);
    return id;
}

QString CloudNotesClient::presenceClientId()
{
    return presenceClientId(corvallet::UserDefaults::standard());
}

QCoro::Task<corvallet::Expected<void>> CloudNotesClient::presence(QString name) const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("presence"));
    CrewHTTP::Body body{{QStringLiteral("clientId"), QJsonValue(presenceClientId())}, {QStringLiteral("name"), QJsonValue(name)}};
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), headers());
}

// Posts to the same path as presence() with the same stored id; "leaving" takes the place of the
// name.
QCoro::Task<corvallet::Expected<void>> CloudNotesClient::leave() const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("presence"));
    CrewHTTP::Body body{{QStringLiteral("clientId"), QJsonValue(presenceClientId())}, {QStringLiteral("leaving"), QJsonValue(true)}};
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), headers());
}

}  // namespace CorvalletKit
