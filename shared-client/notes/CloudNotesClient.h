#pragma once

#include "NotesAPI.h"

#include "shared-client/CrewHTTP.h"

#include <QUrl>

namespace corvallet {
class UserDefaults;
}

namespace CorvalletKit {

// The notes transport of a show joined through the cloud by show code: HTTPS
// under the show's live-notes path, with the account's bearer token (never
// "X-PIN") and, for a protected show, the password gate first.
class CloudNotesClient : public NotesAPI {
public:
    static constexpr int kStateTimeoutMs = 12'000;

    static std::optional<CloudNotesClient> from(const ServerEndpoint& endpoint);
    // As above on a given cloud address (tests and staging services).
    static std::optional<CloudNotesClient> from(const ServerEndpoint& endpoint, const QUrl& cloudBaseURL);

    const ServerEndpoint& endpoint() const override { return m_endpoint; }
    const QUrl& base() const { return m_base; }
    // "Authorization: Bearer <token>" when the token provider gives one; built
    // anew for every request.
    static CrewHTTP::Headers headers();

    // POSTs the password to "gate" when there is one; otherwise nothing.
    QCoro::Task<corvallet::Expected<void>> gate() const;

    QCoro::Task<corvallet::Expected<ServerState>> fetchState() const override;
    SSEClient* events(QObject* parent) const override;
    QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> draft() const override;
    QCoro::Task<corvallet::Expected<void>> submit(NoteSubmission note) const override;
    QCoro::Task<corvallet::Expected<void>> presence(QString name) const override;
    QCoro::Task<corvallet::Expected<void>> leave() const override;

    static CrewHTTP::Body submitBody(const NoteSubmission& note);

    // The installation's presence id ("presence.clientId"): made once, lower case.
    static QString presenceClientId(corvallet::UserDefaults& defaults);
    static QString presenceClientId();

    // Reads a 200 answer: {"state": {...}} or the bare state document.
    static corvallet::Expected<ServerState> decodeState(const QByteArray& body);

private:
    CloudNotesClient(ServerEndpoint endpoint, QUrl base, std::optional<QString> password)
        : m_endpoint(std::move(endpoint)), m_base(std::move(base)), m_password(std::move(password))
    {
    }

    ServerEndpoint m_endpoint;
    QUrl m_base;
    std::optional<QString> m_password;
};

}  // namespace CorvalletKit
