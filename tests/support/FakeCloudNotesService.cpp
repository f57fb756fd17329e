#include "support/FakeCloudNotesService.h"

#include <QJsonDocument>
#include <QUrl>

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

TestHttpServer::Reply fakeCloudRefusal(int status, const QString& reason)
{
    return fakeCloudJson(status, {{QStringLiteral("reason"), reason}});
}

QString fakeCloudBearer(const TestHttpServer::Request& request)
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return QString();
    return QString::fromUtf8(header.mid(7));
}

}  // namespace

FakeCloudNotesService::FakeCloudNotesService() : m_server(std::make_unique<TestHttpServer>())
{
    m_server->responder = [this](const TestHttpServer::Request& request) { return route(request); };
}

QString FakeCloudNotesService::issueToken(const QString& code)
{
    Show& entry = m_shows[code];
    ++entry.tokensIssued;
    entry.token = QStringLiteral("push-") + code + QLatin1Char('-') + QString::number(entry.tokensIssued);
    return entry.token;
}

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

int FakeCloudNotesService::count(const QString& method, const QString& path) const
{
    int n = 0;
    for (const TestHttpServer::Request& request : m_server->requests())
        if (QString::fromLatin1(request.method) == method && request.path() == path)
            ++n;
    return n;
}

std::optional<TestHttpServer::Reply> FakeCloudNotesService::route(const TestHttpServer::Request& request)
{
    QList<TestHttpServer::Reply>& faults = m_faults[QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path()];
    if (!faults.isEmpty())
        return faults.takeFirst();
    // Decoded segments: a percent-encoded code arrives as one segment.
    const QStringList raw = request.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList parts;
    for (const QString& segment : raw)
        parts << QUrl::fromPercentEncoding(segment.toLatin1());
    const QString method = QString::fromLatin1(request.method);
    const QString bearer = fakeCloudBearer(request);
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();

    if (parts.size() < 3 || parts[0] != QLatin1String("api") || parts[1] != QLatin1String("livenotes"))
        return fakeCloudRefusal(404, QStringLiteral("no such route"));
    if (parts.size() == 3 && parts[2] == QLatin1String("create") && method == QLatin1String("POST")) {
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
    const bool showToken = !entry.token.isEmpty() && bearer == entry.token;
    const bool accountOK = !accountToken.isEmpty() && bearer == accountToken;

    if (parts.size() == 3 && method == QLatin1String("GET")) {
        // The sync poll goes without a token before the show has one.
        if (!bearer.isEmpty() && !showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        return fakeCloudJson(200, {{QStringLiteral("code"), code}, {QStringLiteral("notes"), entry.notes}});
    }
    const QString action = parts.value(3);
    if (action == QLatin1String("push") && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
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
        if (entry.hostWriter)
            answer.insert(QStringLiteral("host"), *entry.hostWriter);
        return fakeCloudJson(200, answer);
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
        if (!showToken && !accountOK)
            return fakeCloudRefusal(403, QStringLiteral("forbidden"));
        return fakeCloudJson(200, realtimeConfig);
    }
    if (action == QLatin1String("chat") && method == QLatin1String("POST")) {
        if (!showToken)
            return fakeCloudRefusal(401, QStringLiteral("bad token"));
        return fakeCloudJson(200, {{QStringLiteral("ok"), true}});
    }
    return fakeCloudRefusal(404, QStringLiteral("no such route"));
}

}  // namespace corvallet::test
