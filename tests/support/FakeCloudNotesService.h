#pragma once

#include "shared-client/TestHttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace corvallet::test {

// A fake of the cloud notes service on 127.0.0.1 for tests of the cloud
// live-notes client: it keeps per-show state (push tokens it issued, the
// payloads pushed, the notes it serves back) and enforces each route's token
// kind. Show codes are compared exactly, letter case included. Scripted
// faults go through server().enqueue(), which answers before the routes.
class FakeCloudNotesService {
public:
    struct Show {
        QString token;                 // the current push token; empty before create
        int tokensIssued = 0;
        QList<QJsonObject> pushes;     // every accepted push body
        QList<QJsonObject> creates;    // every create body
        QJsonArray notes;              // served back by the show GET
        QString hostConflictWriter;    // refuse pushes from any other writerId
        QList<QJsonObject> presences;  // every presence body
        QList<QJsonObject> logos;      // every logo body
        // The host route's answer: the host's writer id (none: no "host" key)
        // and whether the service stopped hearing from it.
        std::optional<QString> hostWriter;
        bool hostStale = false;
        QJsonObject presenceAnswer{{QStringLiteral("peers"), QJsonArray{}}, {QStringLiteral("recent"), QJsonArray{}}};
    };

    FakeCloudNotesService();

    TestHttpServer& server() { return *m_server; }
    QUrl baseURL() const { return m_server->url(QString()); }

    // The signed-in account token the service accepts where the account rule applies.
    QString accountToken = QStringLiteral("account-token-1");
    QJsonObject realtimeConfig{{QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:9/realtime")},
                               {QStringLiteral("anonKey"), QStringLiteral("anon-key-secret")},
                               {QStringLiteral("topic"), QStringLiteral("show-topic")}};

    Show& show(const QString& code) { return m_shows[code]; }
    bool hasShow(const QString& code) const { return m_shows.contains(code); }
    // A scripted fault for the next request of one route ("POST", "/api/livenotes/X/push");
    // faults of one route answer in order, before the route itself.
    void fail(const QString& method, const QString& path, TestHttpServer::Reply reply);
    // Issues a token as create would, without a request.
    QString issueToken(const QString& code);
    // Every request's path, in order.
    QStringList paths() const;
    int count(const QString& method, const QString& path) const;

private:
    std::optional<TestHttpServer::Reply> route(const TestHttpServer::Request& request);

    std::unique_ptr<TestHttpServer> m_server;
    QHash<QString, Show> m_shows;
    QHash<QString, QList<TestHttpServer::Reply>> m_faults;
};

}  // namespace corvallet::test
