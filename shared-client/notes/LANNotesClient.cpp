/*
 * Carries live notes between a crew station and a show's host on the local network, over paths
 * under the base URL that from() settles. Each request takes its headers from the PIN held since
 * construction. State and draft answers are parsed from JSON bytes, and most other calls return
 * what CrewHTTP's POST reports. submit() is stricter: it reads the status and body itself, because
 * a note counts as delivered only when the host confirms it.
 */
#include "LANNotesClient.h"

#include "shared-client/NotesAPIError.h"
#include "shared-client/net/SSEClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace CorvalletKit {

namespace {

// An absent text stays nullopt, and so remains distinct from a text that is present but empty.
std::optional<QJsonValue> lanNotesOptional(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return QJsonValue(*text);
}

corvallet::Error lanNotesDecodeError()
{
    return corvallet::makeError(QStringLiteral("JSONDecoding"), 1, QStringLiteral("The state document is not a JSON object."));
}

}  // namespace

// The PIN is optional: an endpoint with an address but no PIN still gives a client, whose
// headers() are then empty.
std::optional<LANNotesClient> LANNotesClient::from(const ServerEndpoint& endpoint)
{
    const auto base = endpoint.baseURL();
    if (!base)
        return std::nullopt;
    const auto* lan = endpoint.asLan();
    return LANNotesClient(endpoint, *base, lan ? lan->pin : std::nullopt);
}

CrewHTTP::Headers LANNotesClient::headers() const
{
    if (m_pin && !m_pin->isEmpty())
        return {{QByteArrayLiteral("X-PIN"), m_pin->toUtf8()}};
    return {};
}

// Transport and status failures are returned before the body is parsed, so the decode error means
// that an accepted answer could not be read as a state.
QCoro::Task<corvallet::Expected<ServerState>> LANNotesClient::fetchState() const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("api/state"));
    CrewHTTP::Headers requestHeaders = headers();
    const CloudResult result = co_await CrewHTTP::get(std::move(url), std::move(requestHeaders));
    if (const std::optional<corvallet::Error> failure = CrewHTTP::failureOfRead(result))
        co_return *failure;
    if (auto state = ServerState::fromJsonBytes(result.answer().body))
        co_return *state;
    co_return lanNotesDecodeError();
}

// URL and headers are captured by value, so the lambda does not depend on this client's lifetime.
// Capturing the headers once is enough because no method here changes m_pin; the cloud client,
// whose token can change, asks for them inside its lambda.
SSEClient* LANNotesClient::events(QObject* parent) const
{
    // Built anew for each attempt: it carries the session held at that moment.
    return new SSEClient([url = CrewHTTP::join(m_base, QStringLiteral("events")), fields = headers()] {
        return CrewHTTP::request(url, fields);
    }, parent);
}

// Asks by POST with an empty body, and needs the answer's bytes, hence postJSONForBody rather than
// postJSON.
QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> LANNotesClient::draft() const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("api/note/draft"));
    CrewHTTP::Headers requestHeaders = headers();
    const corvallet::Expected<QByteArray> answer = co_await CrewHTTP::postJSONForBody(std::move(url), {}, std::move(requestHeaders));
    if (!answer)
        co_return answer.error();
    co_return NoteDraft::fromJsonBytes(*answer);
}

// An empty extraCategories list becomes nullopt instead of an empty JSON array; a list of "Sound"
// and "Light" becomes ["Sound","Light"]. The other optional fields are nullopt only when the note
// has no value, so a takeTime of 0 is still passed on as 0.
CrewHTTP::Body LANNotesClient::submitBody(const NoteSubmission& note)
{
    CrewHTTP::Body body;
    body.append({QStringLiteral("draftId"), lanNotesOptional(note.draftId)});
    body.append({QStringLiteral("text"), QJsonValue(note.text)});
    body.append({QStringLiteral("category"), QJsonValue(note.category)});
    body.append({QStringLiteral("extraCategories"),
                 note.extraCategories.isEmpty() ? std::nullopt
                                                : std::optional<QJsonValue>(QJsonArray::fromStringList(note.extraCategories))});
    body.append({QStringLiteral("author"), lanNotesOptional(note.author)});
    body.append({QStringLiteral("authorRole"), lanNotesOptional(note.authorRole)});
    body.append({QStringLiteral("clientId"), QJsonValue(note.clientId)});
    body.append({QStringLiteral("clientEpoch"), QJsonValue(note.clientEpoch)});
    body.append({QStringLiteral("videoTimestamp"),
                 note.videoTimestamp ? std::optional<QJsonValue>(*note.videoTimestamp) : std::nullopt});
    body.append({QStringLiteral("takeId"), lanNotesOptional(note.takeId)});
    body.append({QStringLiteral("takeTime"),
                 note.takeTime ? std::optional<QJsonValue>(*note.takeTime) : std::nullopt});
    return body;
}

// Uses send() rather than postJSON() because 202 and 200 have to be told apart. A body that cannot
// be serialised fails before any request. The 202 check must stay ahead of the check for 200, or a
// held note would be reported as the general "notes" error and the caller could not recognise it.
QCoro::Task<corvallet::Expected<void>> LANNotesClient::submit(NoteSubmission note) const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("api/note"));
    const corvallet::Expected<QByteArray> bytes = CrewHTTP::serialise(submitBody(note));
    if (!bytes)
        co_return bytes.error();
    CrewHTTP::Headers requestHeaders = headers();
    const CloudResult result =
        co_await CrewHTTP::send(std::move(url), std::move(requestHeaders), QByteArrayLiteral("POST"), *bytes);
    if (const std::optional<corvallet::Error> failure = CrewHTTP::failureOf(result))
        co_return *failure;
    // The host holds the note in memory, not yet on its disk: it is not sent
    // until the host answers 200 to it (a resend of the same note).
    if (result.answer().statusCode == 202)
        co_return NotesAPIError::held().toError();
    // Kept only in the host's own words: anything else that answers (a
    // Wi-Fi's sign-in page, say) leaves the note waiting, as no answer does.
    const QJsonObject answer = QJsonDocument::fromJson(result.answer().body).object();
    // Both conditions must hold. A sign-in page with status 200 is not JSON, so object() is empty
    // and "ok" is undefined, which differs from true. {"ok": "true"} fails as well, since a JSON
    // string does not equal a JSON boolean, and so does a 204.
    if (result.answer().statusCode != 200 || answer.value(QLatin1String("ok")) != QJsonValue(true))
        co_return corvallet::makeError(QStringLiteral("notes"), 1,
                                       QStringLiteral("an answer that is not the host's (HTTP %1)")
                                           .arg(result.answer().statusCode));
    co_return corvallet::Expected<void>();
}

// The draft id travels in the JSON body, not in the path, so it needs no URL escaping.
QCoro::Task<corvallet::Expected<void>> LANNotesClient::cancelDraft(QString draftId) const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("api/note/cancel"));
    CrewHTTP::Body body{{QStringLiteral("draftId"), QJsonValue(draftId)}};
    CrewHTTP::Headers requestHeaders = headers();
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), std::move(requestHeaders));
}

// Sends the name alone, without the stored presence id that the cloud client adds. This class does
// not override leave(), so the base class's version applies.
QCoro::Task<corvallet::Expected<void>> LANNotesClient::presence(QString name) const
{
    QUrl url = CrewHTTP::join(m_base, QStringLiteral("api/presence"));
    CrewHTTP::Body body{{QStringLiteral("name"), QJsonValue(name)}};
    CrewHTTP::Headers requestHeaders = headers();
    co_return co_await CrewHTTP::postJSON(std::move(url), std::move(body), std::move(requestHeaders));
}

}  // namespace CorvalletKit
