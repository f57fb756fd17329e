/*
 * Answers HTTP requests in place of the cloud notes service, from state a test sets and can read
 * back. Both constructors hand the server's requests to route(), which first spends a reply queued
 * by fail(), then matches the path's segments and method, checks the bearer token and answers from
 * the matching show or from the service-wide members. What clients post is mostly just recorded
 * for the test; director posts, comments, report modes and note deletions also change what later
 * reads return. A show has to exist before its routes answer, which issueToken() or the create
 * route sees to.
 */
#include "support/FakeCloudNotesService.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace corvallet::test {

namespace {

TestHttpServer::Reply fakeCloudJson(int status, const QJsonObject& object)
{
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

// The refusal's cause travels in the body's "reason", so two answers of the same status, such as
// the 404s for an unknown show and an unknown route, can still be told apart.
TestHttpServer::Reply fakeCloudRefusal(int status, const QString& reason)
{
    return fakeCloudJson(status, {{QStringLiteral("reason"), reason}});
}

// Empty for a missing header, another scheme or a differently spelled "bearer"; route() treats all
// of these as no token. "Bearer push-X-1" gives "push-X-1", the seven characters cut being the
// word and its space.
QString fakeCloudBearer(const TestHttpServer::Request& request)
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return QString();
    return QString::fromUtf8(header.mid(7));
}

// The director posts as the service keeps them: a full entry replaces the
// recording of the same start; a cuepoints or sections body replaces those.
void fakeCloudFoldDirector(FakeCloudNotesService::Show& entry, const QJsonObject& body)
{
    if (body.contains(QLatin1String("recording"))) {
        const QJsonObject recording = body.value(QLatin1String("recording")).toObject();
        // The start time, in seconds, identifies a recording: the entry replaced here has to carry
        // exactly the same number.
        const double start = recording.value(QLatin1String("recordingStartedAt")).toDouble();
        // Runs from the end so that removing an entry does not shift those still to be looked at.
        for (qsizetype i = entry.directorRecordings.size() - 1; i >= 0; --i)
            if (entry.directorRecordings.at(i).toObject().value(QLatin1String("recordingStartedAt")).toDouble() == start)
                entry.directorRecordings.removeAt(i);
        entry.directorRecordings.append(recording);
        // Cues and markers are kept apart from the recording, under its start in whole
        // milliseconds: a start of 1700000000.25 is filed under 1700000000250. The cues route
        // rounds its query the same way, so both must change together. A body without cues or
        // markers reads back as empty arrays.
        entry.directorEntries.insert(qRound64(start * 1000.0),
                                     {{QStringLiteral("cues"), body.value(QLatin1String("cues"))},
                                      {QStringLiteral("markers"), body.value(QLatin1String("markers"))}});
    }
    // Replaced as a whole, never merged: an empty array clears the sections, while a body without
    // the key leaves them as they were. The cuepoints below follow the same rule.
    if (body.contains(QLatin1String("sections")))
        entry.directorSections = body.value(QLatin1String("sections")).toArray();
    if (body.contains(QLatin1String("cuepoints")))
        entry.directorCuepoints = body.value(QLatin1String("cuepoints")).toArray();
}

}  // namespace

FakeCloudNotesService::FakeCloudNotesService() : m_server(std::make_unique<TestHttpServer>())
{
    // The responder captures this object's address, so the object must stay where it is for as
    // long as the server can call it.
    m_server->responder = [this](const TestHttpServer::Request& request) { return route(request); };
}

// With a configuration the server is built from it; with an empty optional this comes to the same
// as the default constructor.
FakeCloudNotesService::FakeCloudNotesService(const std::optional<QSslConfiguration>& tls)
    : m_server(tls ? std::make_unique<TestHttpServer>(*tls) : std::make_unique<TestHttpServer>())
{
    m_server->responder = [this](const TestHttpServer::Request& request) { return route(request); };
}

// Makes the show if the code is new, so a test can call this instead of posting to the create
// route. Each call replaces the token: for code X the first is "push-X-1" and the next "push-X-2",
// after which route() refuses the first.
QString FakeCloudNotesService::issueToken(const QString& code)
{
    Show& entry = m_shows[code];
    ++entry.tokensIssued;
    entry.token = QStringLiteral("push-") + code + QLatin1Char('-') + QString::number(entry.tokensIssued);
    return entry.token;
}

// Queues a reply for one request; several for the same method and path are spent in the order they
// were added. The path is compared without its query and still percent-encoded, so a code "A B"
// has to be given as "A%20B".
void FakeCloudNotesService::fail(const QString& method, const QString& path, TestHttpServer::Reply reply)
{
    m_faults[method + QLatin1Char(' ') + path].append(std::move(reply));
}

QStringList FakeCloudNotesService::paths() const
{
    QStringList list;
    for (const TestHttpServer::Request& request : m_server->requests())
        list << request.path();
    return list;
}

// The method has to match in case, and the path as it was sent: without the query and before
// percent-decoding.
int FakeCloudNotesService::count(const QString& method, const QString& path) const
{
    int n = 0;
    for (const TestHttpServer::Request& request : m_server->requests())
        if (QString::fromLatin1(request.method) == method && request.path() == path)
            ++n;
    return n;
}

// Every way through ends in a reply, so the optional is never empty. The order of the blocks
// matters: service-wide routes come first, then the create route, and only then those that need an
// existing show.
std::optional<TestHttpServer::Reply> FakeCloudNotesService::route(const TestHttpServer::Request& request)
{
    // Queued faults go before token checks and recording, so a request answered by one leaves no
    // trace in the show's lists and changes none of its state.
    QList<TestHttpServer::Reply>& faults = m_faults[QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path()];
    if (!faults.isEmpty())
        return faults.takeFirst();
    // Decoded segments: a percent-encoded code arrives as one segment.
    const QStringList raw = request.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Splitting comes before decoding so that an escaped slash stays within its segment:
    // "/api/livenotes/A%2FB/push" gives the four parts api, livenotes, A/B and push. Decoding
    // first would give five and miss the route.
    QStringList parts;
    for (const QString& segment : raw)
        parts << QUrl::fromPercentEncoding(segment.toLatin1());
    const QString method = QString::fromLatin1(request.method);
    const QString bearer = fakeCloudBearer(request);
    // A body that is empty, not JSON or not an object becomes an empty object, so the handlers
    // below see missing fields rather than an error.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();

    if (parts.size() == 5 && parts[0] == QLatin1String("api") && parts[1] == QLatin1String("shows")
        && parts[3] == QLatin1String("report") && parts[4] == QLatin1String("mode")) {
        if (!m_shows.contains(parts[2]))
            return fakeCloudRefusal(404, QStringLiteral("unknown show"));
        Show& entry = m_shows[parts[2]];
        // The test for an empty bearer is needed: a show without a token, or a service without an
        // account token, holds an empty string, which a request without a token would otherwise
        // match.
        if (bearer.isEmpty() || (bearer != entry.token && bearer != accountToken))
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        if (method == QLatin1String("POST")) {
            entry.reportModePosts.append(body);
            // Merges key by key: settings the post does not name keep their values. The post
            // itself is also kept whole in reportModePosts.
            for (const QString& key : body.keys())
                entry.reportMode.insert(key, body.value(key));
            return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
        }
        return fakeCloudJson(200, entry.reportMode);
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("api") && parts[1] == QLatin1String("account")
        && parts[2] == QLatin1String("my-shows") && method == QLatin1String("GET")) {
        // Only the account's token opens this list; a show's push token is refused.
        if (bearer.isEmpty() || bearer != accountToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        return fakeCloudJson(200, {{QStringLiteral("shows"), myShows}});
    }
    if (parts.size() == 5 && parts[0] == QLatin1String("api") && parts[1] == QLatin1String("account")
        && parts[2] == QLatin1String("shows") && parts[4] == QLatin1String("members")) {
        if (!m_shows.contains(parts[3]))
            return fakeCloudRefusal(404, QStringLiteral("unknown show"));
        Show& entry = m_shows[parts[3]];
        if (bearer.isEmpty() || (bearer != entry.token && bearer != accountToken))
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        if (method == QLatin1String("POST")) {
            entry.memberActions.append(body);
            // This one action has an answer the test can set; other actions are recorded and get a
            // plain ok.
            if (body.value(QLatin1String("action")).toString() == QLatin1String("copyRights"))
                return fakeCloudJson(200, entry.copyRightsAnswer);
            return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
        }
        // Only status=pending selects the pending members; a missing or different status gives the
        // regular list.
        const bool pending = QUrlQuery(QUrl(QString::fromUtf8(request.target))).queryItemValue(QStringLiteral("status"))
                             == QLatin1String("pending");
        return fakeCloudJson(200, {{QStringLiteral("members"), pending ? entry.pendingMembers : entry.members}});
    }
    // The show-calling trainer's token mint, for the signed-in account.
    if (parts == QStringList{QStringLiteral("api"), QStringLiteral("trainer"), QStringLiteral("mint")}
        && method == QLatin1String("POST")) {
        // With no account token set, every bearer is refused, an empty one included. This refusal
        // carries "error" where the others carry "reason".
        if (accountToken.isEmpty() || bearer != accountToken)
            return fakeCloudJson(401, {{QStringLiteral("error"), QStringLiteral("Sign in again to enable training.")}});
        trainerMints.append(body);
        // Numbered after the append, so the first mint gives trainer-token-1 and each further one
        // a new token.
        return fakeCloudJson(200, {{QStringLiteral("token"), QStringLiteral("trainer-token-%1").arg(trainerMints.size())}});
    }
    // The trainer's run reports: accepted from anyone, filed for the account.
    if (parts == QStringList{QStringLiteral("api"), QStringLiteral("trainer"), QStringLiteral("attest")}
        && method == QLatin1String("POST")) {
        // Kept with its bearer whether or not that is the account's; the answer's "logged" tells
        // the two cases apart. The number in the address is the report's place in the list, so the
        // third ends in /verify/3.
        trainerAttests.append({bearer, body});
        const bool logged = !accountToken.isEmpty() && bearer == accountToken;
        return fakeCloudJson(200, {{QStringLiteral("ok"), true},
                                   {QStringLiteral("logged"), logged},
                                   {QStringLiteral("url"), baseURL().toString() + QStringLiteral("/verify/")
                                                               + QString::number(trainerAttests.size())}});
    }
    // These posts need no token. A post that matches none of the routes inside falls through to
    // the checks below, as those under livenotes must.
    if (method == QLatin1String("POST") && parts.size() >= 2 && parts[0] == QLatin1String("api")) {
        const QString route = parts.mid(1).join(QLatin1Char('/'));
        if (route == QLatin1String("crash-report") || route == QLatin1String("alpha-feedback-app")) {
            (route == QLatin1String("crash-report") ? crashReports : feedbackReports).append(body);
            TestHttpServer::Reply reply;
            reply.status = 204;
            reply.body.clear();
            return reply;
        }
        if (route == QLatin1String("support/request")) {
            supportRequests.append(body);
            // An empty supportTicket selects the answer without a ticket; the request is recorded
            // either way.
            if (supportTicket.isEmpty())
                return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
            return fakeCloudJson(200, {{QStringLiteral("ticket"), supportTicket}});
        }
    }
    if (parts.size() == 2 && parts[0] == QLatin1String("voice-model") && method == QLatin1String("GET")) {
        // Looked up by presence rather than by content, so a file registered with no bytes is
        // served as an empty body and not refused.
        if (!voiceModelFiles.contains(parts[1]))
            return fakeCloudRefusal(404, QStringLiteral("no such file"));
        TestHttpServer::Reply reply;
        reply.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}};
        reply.body = voiceModelFiles.value(parts[1]);
        return reply;
    }
    // Past this point there are at least three segments, so parts[2] can be read directly. Later
    // segments may be missing, which is why they are read with value() or after a size check.
    if (parts.size() < 3 || parts[0] != QLatin1String("api") || parts[1] != QLatin1String("livenotes"))
        return fakeCloudRefusal(404, QStringLiteral("no such route"));
    if (parts.size() == 3 && parts[2] == QLatin1String("create") && method == QLatin1String("POST")) {
        // Handled before the show is looked up, since the code comes in the body and the show need
        // not exist yet. Creating an existing code again keeps what the show has recorded but
        // replaces its push token.
        const QString code = body.value(QLatin1String("code")).toString();
        if (code.isEmpty())
            return fakeCloudRefusal(400, QStringLiteral("code missing"));
        m_shows[code].creates.append(body);
        return fakeCloudJson(200, {{QStringLiteral("pushToken"), issueToken(code)}});
    }
    const QString code = parts[2];
    if (!m_shows.contains(code))
        return fakeCloudRefusal(404, QStringLiteral("unknown show"));
    Show& entry = m_shows[code];
    // An unset token matches nothing, not even a request without a bearer, so the routes below can
    // test these two flags alone.
    const bool showToken = !entry.token.isEmpty() && bearer == entry.token;
    const bool accountOK = !accountToken.isEmpty() && bearer == accountToken;

    if (parts.size() == 3 && method == QLatin1String("GET")) {
        // The sync poll goes without a token before the show has one.
        if (!bearer.isEmpty() && !showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // The account's token does not open this read: any bearer sent here has to be the show's
        // push token.
        return fakeCloudJson(200, {{QStringLiteral("code"), code}, {QStringLiteral("notes"), entry.notes}});
    }
    const QString action = parts.value(3);
    if (action == QLatin1String("push") && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // Once a test names a conflict writer, only pushes with that writerId are accepted; one
        // without a writerId is refused too. Refused pushes are not recorded.
        if (!entry.hostConflictWriter.isEmpty()
            && body.value(QLatin1String("writerId")).toString() != entry.hostConflictWriter)
            return fakeCloudRefusal(409, QStringLiteral("host-conflict"));
        entry.pushes.append(body);
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    if (action == QLatin1String("host") && method == QLatin1String("GET")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        QJsonObject answer{{QStringLiteral("stale"), entry.hostStale}};
        // Without a host writer the "host" key is left out altogether instead of being sent as
        // null.
        if (entry.hostWriter)
            answer.insert(QStringLiteral("host"), *entry.hostWriter);
        return fakeCloudJson(200, answer);
    }
    if (action == QLatin1String("message") && parts.value(4) == QLatin1String("pending") && method == QLatin1String("GET")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // Messages are handed out once: they are copied before the list is emptied, so the next
        // poll gets an empty array until the test adds more.
        const QJsonArray messages = entry.pendingMessages;
        entry.pendingMessages = QJsonArray();
        return fakeCloudJson(200, {{QStringLiteral("messages"), messages}});
    }
    if (action == QLatin1String("draft") && parts.size() == 4 && method == QLatin1String("GET")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        return fakeCloudJson(200, {{QStringLiteral("drafts"), entry.drafts}});
    }
    if (action == QLatin1String("draft") && parts.size() == 6 && parts[5] == QLatin1String("snapshot")
        && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        entry.draftSnapshots.append({parts[4], body});
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    if (action == QLatin1String("notes") && method == QLatin1String("GET")) {
        // Recorded ahead of both refusals below, so the test sees the query of a refused request
        // as well.
        entry.notesQueries.append(QUrlQuery(QUrl(QString::fromUtf8(request.target))).queryItemValue(
            QStringLiteral("recordingStartedAt"), QUrl::FullyDecoded));
        // A nonzero status refuses whatever the token. Unlike a reply queued with fail(), it stays
        // in force until the test sets it back to zero.
        if (entry.refuseNotesStatus)
            return fakeCloudJson(entry.refuseNotesStatus, {{QStringLiteral("noteCount"), entry.refusedNoteCount}});
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        return fakeCloudJson(200, {{QStringLiteral("notes"), entry.recordingNotes},
                                   {QStringLiteral("deletedIds"), entry.deletedIds}});
    }
    if (action == QLatin1String("note") && parts.size() == 6 && parts[5] == QLatin1String("comments")) {
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // Comment paths take note identifiers in lower case: "ab-1" passes and "AB-1" is no note.
        // The comments are therefore filed under lower-case identifiers. Whether such a note
        // exists is not checked; one without comments reads as an empty array.
        if (parts[4] != parts[4].toLower())
            return fakeCloudRefusal(404, QStringLiteral("no such note"));
        if (method == QLatin1String("POST")) {
            entry.commentPosts.append(body);
            // The identifier counts comment posts over the whole show, not per note: a first
            // comment on one note is c1, and the next on another note is c2. The stored form also
            // renames fields, "author" becoming "author_name" and "parentId" becoming "parent_id".
            QJsonObject stored{{QStringLiteral("id"), QStringLiteral("c") + QString::number(entry.commentPosts.size())},
                               {QStringLiteral("body"), body.value(QLatin1String("body"))},
                               {QStringLiteral("author_name"), body.value(QLatin1String("author"))}};
            if (body.contains(QLatin1String("parentId")))
                stored.insert(QStringLiteral("parent_id"), body.value(QLatin1String("parentId")));
            entry.comments[parts[4]].append(stored);
            return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
        }
        QJsonObject answer = entry.commentAnswerExtras;
        // Inserted after the extras, so the stored comments win over a "comments" key among them.
        answer.insert(QStringLiteral("comments"), entry.comments.value(parts[4]));
        return fakeCloudJson(200, answer);
    }
    if (action == QLatin1String("snapshot") && method == QLatin1String("GET")) {
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        const QString path = QUrlQuery(QUrl(QString::fromUtf8(request.target)))
                                 .queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        // Recorded before the lookup, so requests for stills that do not exist are listed too;
        // those with a wrong token are not.
        entry.stillRequests.append(path);
        if (!entry.stills.contains(path))
            return fakeCloudRefusal(404, QStringLiteral("no still"));
        TestHttpServer::Reply reply;
        reply.status = 200;
        reply.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/jpeg")}};
        reply.body = entry.stills.value(path);
        return reply;
    }
    if (action == QLatin1String("note-snapshot") && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        entry.stillUploads.append(body);
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    if ((action == QLatin1String("runtimes") || action == QLatin1String("director")) && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        (action == QLatin1String("runtimes") ? entry.runTimes : entry.directorPosts).append(body);
        // Only director posts are folded into what the GET routes below return; run times are just
        // recorded.
        if (action == QLatin1String("director"))
            fakeCloudFoldDirector(entry, body);
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    if (action == QLatin1String("director") && method == QLatin1String("GET")) {
        // Reading is open to the account's token as well, while posting above takes the push token
        // alone.
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        if (parts.size() == 4)
            return fakeCloudJson(200, {{QStringLiteral("recordings"), entry.directorRecordings},
                                       {QStringLiteral("sections"), entry.directorSections},
                                       {QStringLiteral("cuepoints"), entry.directorCuepoints}});
        // A longer or different path under director matches neither form and goes on to the final
        // 404.
        if (parts.size() == 5 && parts[4] == QLatin1String("cues")) {
            const QString start = QUrlQuery(QUrl(QString::fromUtf8(request.target)))
                                      .queryItemValue(QStringLiteral("recordingStartedAt"), QUrl::FullyDecoded);
            entry.directorCueQueries.append(start);
            // Rounded to milliseconds as when it was stored: "1700000000.25" finds the entry
            // 1700000000250. A start that is not a number counts as zero, and an unknown one gives
            // empty arrays, not a refusal.
            const QJsonObject found = entry.directorEntries.value(qRound64(start.toDouble() * 1000.0));
            return fakeCloudJson(200, {{QStringLiteral("cues"), found.value(QLatin1String("cues")).toArray()},
                                       {QStringLiteral("markers"), found.value(QLatin1String("markers")).toArray()}});
        }
    }
    if (action == QLatin1String("join") && method == QLatin1String("POST")) {
        // No token is checked here; the bearer is kept beside the body for the test to look at,
        // and the test decides both status and answer.
        entry.joins.append({bearer, body});
        return fakeCloudJson(entry.joinStatus, entry.joinAnswer);
    }
    if (action == QLatin1String("outstanding") && method == QLatin1String("GET")) {
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        return fakeCloudJson(200, {{QStringLiteral("notes"), entry.outstanding}});
    }
    if (action == QLatin1String("note") && parts.size() == 6 && parts[5] == QLatin1String("complete")
        && method == QLatin1String("POST")) {
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // Only recorded: neither the outstanding notes nor the recording's notes change, and an
        // unknown identifier is accepted.
        entry.completions.append({parts[4], body});
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    if (action == QLatin1String("bible") && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        entry.bibles.append(body);
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    if (action == QLatin1String("notifications")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // Posts mark notes as read but leave unreadByNote alone; a test that wants the counts to
        // drop has to set them itself.
        if (method == QLatin1String("POST")) {
            entry.readMarks.append(body);
            return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
        }
        entry.notificationEmails.append(QUrlQuery(QUrl(QString::fromUtf8(request.target)))
                                            .queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded));
        return fakeCloudJson(200, {{QStringLiteral("unreadByNote"), entry.unreadByNote}});
    }
    if (action == QLatin1String("note") && parts.size() == 5 && method == QLatin1String("DELETE")) {
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // Identifiers in paths are upper case; any other spelling is no note.
        const QString id = parts[4];
        // Removes the first note with exactly this identifier and returns at once, so the shifted
        // indexes are not used again. The notes route then lists the identifier, in lower case,
        // under deletedIds, while deletions keeps it as sent. Deleting it again gives 404 unless
        // another note shares it.
        for (qsizetype i = 0; i < entry.recordingNotes.size(); ++i) {
            if (entry.recordingNotes.at(i).toObject().value(QLatin1String("id")).toString() == id) {
                entry.recordingNotes.removeAt(i);
                entry.deletedIds.append(id.toLower());
                entry.deletions.append(id);
                return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
            }
        }
        return fakeCloudRefusal(404, QStringLiteral("no such note"));
    }
    if (action == QLatin1String("logo") && method == QLatin1String("POST")) {
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        entry.logos.append(body);
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    if (action == QLatin1String("presence") && method == QLatin1String("POST")) {
        // The account's token, or none at all; never the push token.
        if (!bearer.isEmpty() && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        entry.presences.append(body);
        return fakeCloudJson(200, entry.presenceAnswer);
    }
    if (action == QLatin1String("realtime") && method == QLatin1String("GET")) {
        // Refused with 403 where the other token checks here answer 401. The configuration
        // returned is the service's own, the same for every show.
        if (!showToken && !accountOK)
            return fakeCloudRefusal(403, QStringLiteral("forbidden"));
        return fakeCloudJson(200, realtimeConfig);
    }
    // The exact size keeps the longer replay path, which also accepts the account's token, out of
    // this branch.
    if (action == QLatin1String("chat") && parts.size() == 4 && method == QLatin1String("GET")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // The whole query is kept as one decoded string, so an escaped "&" inside a value looks
        // like a separator here.
        entry.chatQueries.append(QUrl(QString::fromUtf8(request.target)).query(QUrl::FullyDecoded));
        return fakeCloudJson(200, entry.chatAnswer);
    }
    if (action == QLatin1String("chat") && parts.value(4) == QLatin1String("replay") && method == QLatin1String("GET")) {
        if (!showToken && !accountOK)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        const QString recording = QUrlQuery(QUrl(QString::fromUtf8(request.target)))
                                      .queryItemValue(QStringLiteral("recordingId"), QUrl::FullyDecoded);
        // A recording without a stored replay gets an empty list rather than a 404.
        return fakeCloudJson(200, {{QStringLiteral("messages"), entry.chatReplays.value(recording)}});
    }
    if (action == QLatin1String("chat") && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        // The segment after "chat" is kept with the body: a post to .../chat/abc records "abc",
        // and one to .../chat an empty string.
        entry.chatPosts.append({parts.value(4), body});
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    // Reached by unknown actions and also by known ones with a method or path length that no
    // branch takes; both get 404.
    return fakeCloudRefusal(404, QStringLiteral("no such route"));
}

}  // namespace corvallet::test
