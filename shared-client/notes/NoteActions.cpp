#include "NoteActions.h"

#include "shared-client/CrewHTTP.h"
#include "shared-client/notes/CloudNotesClient.h"
#include "shared-client/notes/LANNotesClient.h"

#include <QUrlQuery>

namespace CorvalletKit {

NoteActions::NoteActions(ServerEndpoint endpoint, std::optional<QUrl> cloudBaseURL)
    : m_endpoint(std::move(endpoint)),
      m_base(cloudBaseURL ? m_endpoint.baseURL(*cloudBaseURL) : m_endpoint.baseURL())
{
}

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
        query.addQueryItem(QStringLiteral("path"),
                           QString::fromUtf8(QUrl::toPercentEncoding(cloud->code + QLatin1Char('/') + *name, "/")));
        url.setQuery(query);
        return CrewHTTP::request(url, CloudNotesClient::headers());
    }
    // One path segment whatever the name holds: every reserved character,
    // "/" included, is escaped.
    QUrl url = *m_base;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QStringLiteral("api/note-snapshot/") + QString::fromLatin1(QUrl::toPercentEncoding(*name));
    url.setPath(path, QUrl::StrictMode);
    CrewHTTP::Headers headers;
    if (const auto* lan = m_endpoint.asLan(); lan->pin && !lan->pin->isEmpty())
        headers.append({QByteArrayLiteral("X-PIN"), lan->pin->toUtf8()});
    return CrewHTTP::request(url, headers);
}

}  // namespace CorvalletKit
