#pragma once

#include "NoteSubmission.h"

#include "shared-client/ServerEndpoint.h"
#include "shared-client/ServerState.h"

#include <foundation/Expected.h>

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace CorvalletKit {

class SSEClient;

// The transport through which a crew station works with a show's host, on the
// local network or through the cloud. Failures are NotesAPIError for answers
// of the host, and transport or decoding errors unchanged. Implementations
// hold no mutable state; callers keep them in a shared pointer for the length
// of their calls.
class NotesAPI {
public:
    virtual ~NotesAPI() = default;

    virtual const ServerEndpoint& endpoint() const = 0;
    virtual QCoro::Task<corvallet::Expected<ServerState>> fetchState() const = 0;
    // The host's live states; the reader is returned unstarted and belongs to `parent`.
    virtual SSEClient* events(QObject* parent) const = 0;
    virtual QCoro::Task<corvallet::Expected<std::optional<NoteDraft>>> draft() const = 0;
    virtual QCoro::Task<corvallet::Expected<void>> submit(NoteSubmission note) const = 0;
    // Does nothing and succeeds unless the transport says otherwise.
    virtual QCoro::Task<corvallet::Expected<void>> cancelDraft(QString draftId) const;
    virtual QCoro::Task<corvallet::Expected<void>> presence(QString name) const = 0;
    virtual QCoro::Task<corvallet::Expected<void>> leave() const;
};

}  // namespace CorvalletKit
