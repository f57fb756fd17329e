#pragma once

#include "NotesAPI.h"

#include "shared-client/CrewHTTP.h"

#include <QUrl>

namespace CorvalletKit {

// The notes transport of a show hosted on the local network: HTTP to the
// host's live notes server, authorised by the session the show's PIN gives
// (CrewHTTP takes it with the PIN in "X-PIN", never in the URL, never as
// "Authorization").
class LANNotesClient : public NotesAPI {
public:
    // None when the endpoint gives no usable address.
    static std::optional<LANNotesClient> from(const ServerEndpoint& endpoint);

    const ServerEndpoint& endpoint() const override { return m_endpoint; }
    const QUrl& base() const { return m_base; }
    // "X-PIN" when a PIN is known and not empty; nothing otherwise.
    CrewHTTP::Headers headers() const;

    QCoro::Task<corvallet::Expected<ServerState>> fetchState() const override;
    SSEClient* events(QObject* parent) const override;
    QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> draft() const override;
    // Any 2xx answer is the note sent but 202, with which the host says it
    // holds the note in memory, not yet saved: that fails as NotesAPIError::held().
    QCoro::Task<corvallet::Expected<void>> submit(NoteSubmission note) const override;
    QCoro::Task<corvallet::Expected<void>> cancelDraft(QString draftId) const override;
    QCoro::Task<corvallet::Expected<void>> presence(QString name) const override;

    // The body a note is sent with (no "videoEpoch"; no empty "extraCategories").
    static CrewHTTP::Body submitBody(const NoteSubmission& note);

private:
    LANNotesClient(ServerEndpoint endpoint, QUrl base, std::optional<QString> pin)
        : m_endpoint(std::move(endpoint)), m_base(std::move(base)), m_pin(std::move(pin))
    {
    }

    ServerEndpoint m_endpoint;
    QUrl m_base;
    std::optional<QString> m_pin;
};

}  // namespace CorvalletKit
