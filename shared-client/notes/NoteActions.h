#pragma once

#include "shared-client/RemoteNote.h"
#include "shared-client/ServerEndpoint.h"

#include <QNetworkRequest>
#include <QUrl>

#include <optional>

namespace CorvalletKit {

// What a crew station does with a host's existing notes. For now: the request
// of a note's still picture (LAN: api/note-snapshot/<name>, with the PIN in
// "X-PIN"; cloud: snapshot?path=<code>/<name>, with the bearer token).
class NoteActions {
public:
    explicit NoteActions(ServerEndpoint endpoint, std::optional<QUrl> cloudBaseURL = std::nullopt);

    // None when the note has no still or its name is not a safe file name.
    std::optional<QNetworkRequest> snapshotRequest(const RemoteNote& note) const;

    // A still's name from a host is used as a file name and a URL segment: it
    // must not be empty, ".", "..", hold NUL, or be over 255 bytes of UTF-8.
    static bool isSafeSnapshotName(const QString& name);

private:
    ServerEndpoint m_endpoint;
    std::optional<QUrl> m_base;
};

}  // namespace CorvalletKit
