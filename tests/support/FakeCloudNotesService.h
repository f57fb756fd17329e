#pragma once

#include "shared-client/TestHttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvallet::test {

// A fake of the cloud notes service on 127.0.0.1 for tests of the cloud
// live-notes client and of the trainer's requests (run reports, token mints,
// voice model files): it keeps per-show state (push tokens it issued, the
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
        // Served once by the pending-messages route, then emptied.
        QJsonArray pendingMessages;
        // The report mode route's state ("mode", "trigger") and every POST body.
        QJsonObject reportMode{{QStringLiteral("mode"), QStringLiteral("auto")}};
        QList<QJsonObject> reportModePosts;
        // The notes route of a recording under review: what it serves, the
        // deleted ids it reports, every recordingStartedAt asked for, and a
        // member-only refusal (401 or 403 with `noteCount`) when set.
        QJsonArray recordingNotes;
        QJsonArray deletedIds;
        QStringList notesQueries;
        int refuseNotesStatus = 0;
        int refusedNoteCount = 0;
        // Upper-case ids DELETEd; an id not among the notes answers 404.
        QStringList deletions;
        // The open drafts (objects with "draftId") and the snapshot uploads,
        // each as the draft id in its path and the body.
        QJsonArray drafts;
        QList<QPair<QString, QJsonObject>> draftSnapshots;
        // Comment threads by the lower-case note id in the path; extra keys
        // of the thread answer (canComment, commentBlockedReason); every post.
        QHash<QString, QJsonArray> comments;
        QJsonObject commentAnswerExtras;
        QList<QJsonObject> commentPosts;
        // The notifications route: the counts served, every e-mail asked for
        // and every read mark.
        QJsonObject unreadByNote;
        QStringList notificationEmails;
        QList<QJsonObject> readMarks;
        // The outstanding notes served; done states posted, each as the id in
        // the path and the body; every bible body.
        QJsonArray outstanding;
        QList<QPair<QString, QJsonObject>> completions;
        QList<QJsonObject> bibles;
        // The chat poll's answer and every query it was asked with; stored
        // chat by recording id for the replay.
        QJsonObject chatAnswer{{QStringLiteral("messages"), QJsonArray{}}};
        QStringList chatQueries;
        QHash<QString, QJsonArray> chatReplays;
        // Every chat POST: the action ("" for a new message) and its body.
        QList<QPair<QString, QJsonObject>> chatPosts;
        // The account routes of the show's members: the member and pending
        // lists served, every action body, and the copyRights answer.
        QJsonArray members;
        QJsonArray pendingMembers;
        QList<QJsonObject> memberActions;
        QJsonObject copyRightsAnswer{{QStringLiteral("ok"), true}, {QStringLiteral("copied"), 3}};
        // Join requests: every body with the bearer it came with, and the answer.
        QList<QPair<QString, QJsonObject>> joins;
        int joinStatus = 200;
        // Stills by their service path ("<code>/note_<id>.jpg"), every path
        // asked for, and every upload body.
        QHash<QString, QByteArray> stills;
        QStringList stillRequests;
        QList<QJsonObject> stillUploads;
        // Director index writes: run times and director bodies as posted.
        QList<QJsonObject> runTimes;
        QList<QJsonObject> directorPosts;
        // The director index the posts fold into, as GET director serves it:
        // recordings replaced by their start, sections and cuepoints by the
        // latest body that carries them; each recording's cues and markers
        // by its start in milliseconds. Every GET of a recording's cues with
        // its recordingStartedAt text.
        QJsonArray directorRecordings;
        QJsonArray directorSections;
        QJsonArray directorCuepoints;
        QHash<qint64, QJsonObject> directorEntries;
        QStringList directorCueQueries;
        QJsonObject joinAnswer{{QStringLiteral("ok"), true}, {QStringLiteral("status"), QStringLiteral("pending")}};
        bool hostStale = false;
        QJsonObject presenceAnswer{{QStringLiteral("peers"), QJsonArray{}}, {QStringLiteral("recent"), QJsonArray{}}};
    };

    FakeCloudNotesService();
    // The same service over HTTPS, presenting the configuration's
    // certificate (plain HTTP when none).
    explicit FakeCloudNotesService(const std::optional<QSslConfiguration>& tls);

    TestHttpServer& server() { return *m_server; }
    QUrl baseURL() const { return m_server->url(QString()); }

    // The signed-in account token the service accepts where the account rule applies.
    QString accountToken = QStringLiteral("account-token-1");
    QJsonObject realtimeConfig{{QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:9/realtime")},
                               {QStringLiteral("anonKey"), QStringLiteral("anon-key-secret")},
                               {QStringLiteral("topic"), QStringLiteral("show-topic")}};

    // The signed-in account's show list (my-shows), served with its token.
    QJsonArray myShows;
    // The bodies of the trainer's token mints ("/api/trainer/mint"), in order.
    QList<QJsonObject> trainerMints;
    // The trainer's run reports ("/api/trainer/attest"): each body with the
    // bearer token it came with ("" without one), in order. Each accepted
    // report gets a verification link "<base>/verify/<n>", and is "logged"
    // when it came with the account token.
    QList<QPair<QString, QJsonObject>> trainerAttests;
    // The voice model files served by GET "/voice-model/<name>" (404 for any
    // other name).
    QHash<QString, QByteArray> voiceModelFiles;
    // The routes that take no token: crash and hang reports
    // ("/api/crash-report") and beta feedback ("/api/alpha-feedback-app"),
    // each answered 204; support requests ("/api/support/request"), answered
    // with `supportTicket` when it is set, else {"ok": true}. Every accepted
    // body, in order; a scripted fault (fail()) answers instead and keeps no body.
    QList<QJsonObject> crashReports;
    QList<QJsonObject> feedbackReports;
    QList<QJsonObject> supportRequests;
    QString supportTicket;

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
