/*
 * Performs actions on a host's existing notes, choosing paths, body fields and headers by whether
 * the endpoint is cloud or LAN. An action builds its URL from the shared m_base through url() or
 * noteURL() and hands it to getData(), post() or patch(), which turn a missing URL into an error
 * before any request. Actions without a LAN counterpart return early on such an endpoint. Fetched
 * lists go through noteActionsList(), and an unreadable list ends as an empty one rather than as
 * an error.
 */
#include "NoteActions.h"

#include "shared-client/CrewHTTP.h"
#include "shared-client/notes/CloudNotesClient.h"
#include "shared-client/notes/LANNotesClient.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CrewJson.h"
#include "shared-client/NotesAPIError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace CorvalletKit {

// m_base is computed from the member m_endpoint, since the parameter has already been moved from.
// This relies on m_endpoint being declared before m_base in the class; swapping the two
// declarations would read it before it is built. An endpoint without an address still constructs,
// and the requests then fail one by one.
NoteActions::NoteActions(ServerEndpoint endpoint, std::optional<QUrl> cloudBaseURL)
    : m_endpoint(std::move(endpoint)),
      m_base(cloudBaseURL ? m_endpoint.baseURL(*cloudBaseURL) : m_endpoint.baseURL())
{
}

// The limit counts UTF-8 bytes, not characters: 127 letters "é" take 254 bytes and pass, 128 take
// 256 and are refused.
bool NoteActions::isSafeSnapshotName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return false;
    return name.toUtf8().size() <= 255;
}

std::optional<QNetworkRequest> NoteActions::snapshotRequest(const RemoteNote& note) const
{
    const std::optional<QString> name = note.snapshotFileName();
    if (!name || !isSafeSnapshotName(*name) || !m_base)
        return std::nullopt;
    if (const auto* cloud = m_endpoint.asCloud()) {
        QUrl url = CrewHTTP::join(*m_base, QStringLiteral("snapshot"));
        QUrlQuery query;
        // The value is escaped before QUrlQuery gets it, because QUrlQuery expects percent-encoded
        // input and a raw "&", "+" or "%" in a name could be misread. The slash between code and
        // name stays plain: code "AB12" and name "a b+.png" give "AB12/a%20b%2B.png".
        query.addQueryItem(QStringLiteral("path"),
                           QString::fromUtf8(QUrl::toPercentEncoding(cloud->code + QLatin1Char('/') + *name, "/")));
        url.setQuery(query);
        return CrewHTTP::request(url, CloudNotesClient::headers());
    }
    // One path segment whatever the name holds: every reserved character,
    // "/" included, is escaped.
    QUrl url = *m_base;
    // The base path is taken in encoded form and put back with StrictMode, so existing escapes
    // survive. setPath()'s default mode would treat "%" as a literal character and turn the "%20"
    // of an escaped space into "%2520".
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QStringLiteral("api/note-snapshot/") + QString::fromLatin1(QUrl::toPercentEncoding(*name));
    url.setPath(path, QUrl::StrictMode);
    CrewHTTP::Headers headers;
    // The cloud branch has returned by now and asLan() is dereferenced directly, so a further kind
    // of endpoint would need its own branch above.
    if (const auto* lan = m_endpoint.asLan(); lan->pin && !lan->pin->isEmpty())
        headers.append({QByteArrayLiteral("X-PIN"), lan->pin->toUtf8()});
    return CrewHTTP::request(url, headers);
}

namespace {

// The 501 is made locally, for actions that a LAN endpoint does not offer; it is not a host's
// answer.
corvallet::Error noteActionsUnavailable()
{
    return NotesAPIError::http(501).toError();
}

// The list under `key` of a JSON object; none when the key or any element fails.
template <typename T, typename Read>
std::optional<QList<T>> noteActionsList(const QByteArray& body, const char* key, Read read)
{
    // Malformed JSON gives a null document whose object() is empty, so the lookup can come before
    // the isObject() check. {"notes": []} gives an empty list, but {"notes": [{}, 3]} gives
    // nullopt: one element that is not an object discards the whole list. fetchRecordings()
    // depends on that difference.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue list = document.object().value(QLatin1String(key));
    if (!document.isObject() || !list.isArray())
        return std::nullopt;
    QList<T> out;
    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        out.append(read(element.toObject()));
    }
    return out;
}

// A field that is missing or of the wrong type keeps the struct's default instead of failing the
// entry: {"label": 7} gives the label "Recording", a start of 0 and a count of 0.
RecordingSummary noteActionsRecording(const QJsonObject& o)
{
    RecordingSummary r;
    if (o.value(QLatin1String("recordingStartedAt")).isDouble())
        r.recordingStartedAt = o.value(QLatin1String("recordingStartedAt")).toDouble();
    if (o.value(QLatin1String("label")).isString())
        r.label = o.value(QLatin1String("label")).toString();
    // CrewJson checks the range before the number becomes a qint64.
    if (const std::optional<qint64> count = CrewJson::integer(o.value(QLatin1String("noteCount"))))
        r.noteCount = *count;
    return r;
}

}  // namespace

// Built for each request, so a cloud call uses the token current at that moment. An endpoint that
// is not cloud must be LAN here, since asLan() is dereferenced without a check.
QList<QPair<QByteArray, QByteArray>> NoteActions::headers() const
{
    if (m_endpoint.isCloud())
        return CloudNotesClient::headers();
    if (const auto pin = m_endpoint.asLan()->pin; pin && !pin->isEmpty())
        return {{QByteArrayLiteral("X-PIN"), pin->toUtf8()}};
    return {};
}

// Meant for fixed paths such as "api/note/comment"; text that comes from a host belongs in
// noteURL(), which escapes it.
std::optional<QUrl> NoteActions::url(const QString& path) const
{
    if (!m_base)
        return std::nullopt;
    return CrewHTTP::join(*m_base, path);
}

// Only the id is escaped; the tail is appended as it stands and must already be valid in a path.
// With base path "/live", id "a/b" and tail "/comments" the result is "/live/note/a%2Fb/comments".
// An empty id is refused, as it would leave an empty segment and address something other than a
// note.
std::optional<QUrl> NoteActions::noteURL(const QString& noteId, const QString& tail) const
{
    if (!m_base || noteId.isEmpty())
        return std::nullopt;
    QUrl out = *m_base;
    QString path = out.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QStringLiteral("note/") + QString::fromLatin1(QUrl::toPercentEncoding(noteId)) + tail;
    out.setPath(path, QUrl::StrictMode);
    // A path that StrictMode rejects leaves the QUrl invalid; returning nullopt lets the request
    // helpers report it as a missing URL.
    if (!out.isValid())
        return std::nullopt;
    return out;
}

// Only 200 yields a body: even a 204 becomes an HTTP error, because callers go on to parse what
// they get. A 401 is singled out as unauthorized, and a request without an answer keeps its
// transport error.
QCoro::Task<corvallet::Expected<QByteArray>> NoteActions::getData(std::optional<QUrl> url) const
{
    // Status 0 is not one a server sends, so it marks a request that was never made for want of a
    // URL.
    if (!url)
        co_return NotesAPIError::http(0).toError();
    const CloudResult result = co_await CrewHTTP::get(*url, headers());
    if (!result.hasAnswer())
        co_return result.error();
    const int status = result.answer().statusCode;
    if (status == 200)
        co_return result.answer().body;
    if (status == 401)
        co_return NotesAPIError::unauthorized().toError();
    co_return NotesAPIError::http(status).toError();
}

QCoro::Task<corvallet::Expected<void>> NoteActions::post(std::optional<QUrl> url,
                                                         QList<QPair<QString, std::optional<QJsonValue>>> body) const
{
    if (!url)
        co_return NotesAPIError::http(0).toError();
    co_return co_await CrewHTTP::postJSON(*url, std::move(body), headers());
}

// Any 2xx is success, and the answer's body is ignored. The flag decides what a 403 means:
// editNoteText() passes true and gets unauthorized, editComment() passes false and gets a plain
// HTTP 403 error.
QCoro::Task<corvallet::Expected<void>> NoteActions::patch(std::optional<QUrl> url, QJsonObject body,
                                                          bool forbiddenIsUnauthorized) const
{
    if (!url)
        co_return NotesAPIError::http(0).toError();
    const CloudResult result = co_await CrewHTTP::send(*url, headers(), QByteArrayLiteral("PATCH"),
                                                       QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!result.hasAnswer())
        co_return result.error();
    const int status = result.answer().statusCode;
    if (status >= 200 && status <= 299)
        co_return corvallet::Expected<void>();
    if (forbiddenIsUnauthorized && status == 403)
        co_return NotesAPIError::unauthorized().toError();
    co_return NotesAPIError::http(status).toError();
}

// A LAN endpoint, a note without comments and a body that cannot be read all give a successful
// empty list; only a missing URL or a failed request gives an error.
QCoro::Task<corvallet::Expected<QList<NoteComment>>> NoteActions::fetchComments(QString noteId) const
{
    if (!m_endpoint.isCloud())
        co_return QList<NoteComment>();
    const corvallet::Expected<QByteArray> body = co_await getData(noteURL(noteId, QStringLiteral("/comments")));
    if (!body)
        co_return body.error();
    co_return noteActionsList<NoteComment>(*body, "comments", &NoteComment::fromJson).value_or(QList<NoteComment>());
}

// The two hosts take different shapes. The cloud has the note id in the path and the text under
// "body", and is not sent the author; the LAN host gets the id, the text under "text" and the
// author in one JSON body.
QCoro::Task<corvallet::Expected<void>> NoteActions::addComment(QString noteId, QString text, std::optional<QString> author) const
{
    if (m_endpoint.isCloud()) {
        QList<QPair<QString, std::optional<QJsonValue>>> body{{QStringLiteral("body"), QJsonValue(text)}};
        co_return co_await post(noteURL(noteId, QStringLiteral("/comments")), std::move(body));
    }
    QList<QPair<QString, std::optional<QJsonValue>>> body{
        {QStringLiteral("noteId"), QJsonValue(noteId)},
        {QStringLiteral("text"), QJsonValue(text)},
        {QStringLiteral("author"), author ? std::optional<QJsonValue>(*author) : std::nullopt}};
    co_return co_await post(url(QStringLiteral("api/note/comment")), std::move(body));
}

// Uses the same path as adding a comment; the PATCH method and the "commentId" in the body make it
// an edit.
QCoro::Task<corvallet::Expected<void>> NoteActions::editComment(QString noteId, QString commentId, QString text) const
{
    if (!m_endpoint.isCloud())
        co_return noteActionsUnavailable();
    QJsonObject body;
    body.insert(QStringLiteral("commentId"), commentId);
    body.insert(QStringLiteral("body"), text);
    co_return co_await patch(noteURL(noteId, QStringLiteral("/comments")), body, false);
}

// Both directions use the same path: done = false sends "complete": false rather than calling
// another address.
QCoro::Task<corvallet::Expected<void>> NoteActions::setComplete(QString noteId, bool done, std::optional<QString> by) const
{
    if (!m_endpoint.isCloud())
        co_return noteActionsUnavailable();
    QList<QPair<QString, std::optional<QJsonValue>>> body{
        {QStringLiteral("complete"), QJsonValue(done)}, {QStringLiteral("by"), by ? std::optional<QJsonValue>(*by) : std::nullopt}};
    co_return co_await post(noteURL(noteId, QStringLiteral("/complete")), std::move(body));
}

QCoro::Task<corvallet::Expected<void>> NoteActions::editNoteText(QString noteId, QString text) const
{
    if (!m_endpoint.isCloud())
        co_return noteActionsUnavailable();
    QJsonObject body;
    body.insert(QStringLiteral("text"), text);
    co_return co_await patch(noteURL(noteId), body, true);
}

QCoro::Task<corvallet::Expected<void>> NoteActions::assign(QString noteId, std::optional<QString> assignedTo,
                                                           std::optional<QString> assignedName) const
{
    if (!m_endpoint.isCloud())
        co_return noteActionsUnavailable();
    QList<QPair<QString, std::optional<QJsonValue>>> body{
        {QStringLiteral("assignedTo"), QJsonValue(assignedTo.value_or(QString()))},
        {QStringLiteral("assignedName"), assignedName ? std::optional<QJsonValue>(*assignedName) : std::nullopt}};
    co_return co_await post(noteURL(noteId, QStringLiteral("/assign")), std::move(body));
}

// The id goes in the body for both kinds of host, so it is not escaped. For the cloud it is
// lowered first, "A1F" becoming "a1f"; a LAN host gets it unchanged.
QCoro::Task<corvallet::Expected<void>> NoteActions::saveAnnotation(QString noteId, QList<AnnotationShapeDTO> shapes) const
{
    QJsonArray annotation;
    for (const QVariantMap& shape : AnnotationShapeDTO::jsonObjects(shapes))
        annotation.append(QJsonObject::fromVariantMap(shape));
    const bool cloud = m_endpoint.isCloud();
    QList<QPair<QString, std::optional<QJsonValue>>> body{
        {QStringLiteral("noteId"), QJsonValue(cloud ? noteId.toLower() : noteId)}, {QStringLiteral("annotation"), QJsonValue(annotation)}};
    co_return co_await post(url(cloud ? QStringLiteral("note-snapshot") : QStringLiteral("api/note/annotation")), std::move(body));
}

// The cloud has one path and reads the command from "action"; on a LAN host the path itself is the
// command and the body is empty.
QCoro::Task<corvallet::Expected<void>> NoteActions::sendRecordCommand(bool start) const
{
    if (m_endpoint.isCloud()) {
        QList<QPair<QString, std::optional<QJsonValue>>> body{
            {QStringLiteral("action"), QJsonValue(start ? QStringLiteral("record-start") : QStringLiteral("record-stop"))}};
        co_return co_await post(url(QStringLiteral("message")), std::move(body));
    }
    QList<QPair<QString, std::optional<QJsonValue>>> empty;
    co_return co_await post(url(start ? QStringLiteral("api/record/start") : QStringLiteral("api/record/stop")), std::move(empty));
}

// totalSeconds stays nullopt when the number is missing, which keeps an unknown length apart from
// a length of 0. The other two fields fall back to 0 and an empty name.
QCoro::Task<corvallet::Expected<QList<NoteActions::RunTime>>> NoteActions::fetchRunTimes() const
{
    if (!m_endpoint.isCloud())
        co_return QList<RunTime>();
    const corvallet::Expected<QByteArray> body = co_await getData(url(QStringLiteral("runtimes")));
    if (!body)
        co_return body.error();
    co_return noteActionsList<RunTime>(*body, "runTimes", [](const QJsonObject& o) {
               RunTime r;
               if (o.value(QLatin1String("recordingStartedAt")).isDouble())
                   r.recordingStartedAt = o.value(QLatin1String("recordingStartedAt")).toDouble();
               if (o.value(QLatin1String("sessionName")).isString())
                   r.sessionName = o.value(QLatin1String("sessionName")).toString();
               if (o.value(QLatin1String("totalSeconds")).isDouble())
                   r.totalSeconds = o.value(QLatin1String("totalSeconds")).toDouble();
               return r;
           }).value_or(QList<RunTime>());
}

// Accepts two shapes of answer: an object with a "recordings" list, or a bare array of the same
// entries. An empty "recordings" list is a valid result and returns at once; only nullopt leads on
// to the second reading.
QCoro::Task<corvallet::Expected<QList<RecordingSummary>>> NoteActions::fetchRecordings() const
{
    if (!m_endpoint.isCloud())
        co_return QList<RecordingSummary>();
    const corvallet::Expected<QByteArray> body = co_await getData(url(QStringLiteral("recordings")));
    if (!body)
        co_return body.error();
    if (auto list = noteActionsList<RecordingSummary>(*body, "recordings", &noteActionsRecording))
        co_return *list;
    // Here too one bad element empties the result, so a partly read list is not returned. An
    // object such as {"recordings": [1]} also comes this way, is no array, and ends as an empty
    // list.
    const QJsonDocument bare = QJsonDocument::fromJson(*body);
    QList<RecordingSummary> out;
    if (bare.isArray()) {
        for (const QJsonValue& element : bare.array()) {
            if (!element.isObject())
                co_return QList<RecordingSummary>();
            out.append(noteActionsRecording(element.toObject()));
        }
    }
    co_return out;
}

// The query is added only when there is a URL; without one, the empty target goes on to getData(),
// which reports it. The start time is the sole key by which the recording is chosen.
QCoro::Task<corvallet::Expected<QList<RemoteNote>>> NoteActions::fetchRecordingNotes(double recordingStartedAt) const
{
    if (!m_endpoint.isCloud())
        co_return QList<RemoteNote>();
    std::optional<QUrl> target = url(QStringLiteral("notes"));
    if (target) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("recordingStartedAt"), crewNumberText(recordingStartedAt));
        target->setQuery(query);
    }
    const corvallet::Expected<QByteArray> body = co_await getData(target);
    if (!body)
        co_return body.error();
    co_return noteActionsList<RemoteNote>(*body, "notes", &RemoteNote::fromJson).value_or(QList<RemoteNote>());
}

// The path differs from that of a recording's notes, but the answer is read in the same way, from
// a list under "notes".
QCoro::Task<corvallet::Expected<QList<RemoteNote>>> NoteActions::fetchOutstanding() const
{
    if (!m_endpoint.isCloud())
        co_return QList<RemoteNote>();
    const corvallet::Expected<QByteArray> body = co_await getData(url(QStringLiteral("outstanding")));
    if (!body)
        co_return body.error();
    co_return noteActionsList<RemoteNote>(*body, "notes", &RemoteNote::fromJson).value_or(QList<RemoteNote>());
}

}  // namespace CorvalletKit
