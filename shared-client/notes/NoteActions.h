#pragma once

#include "shared-client/RemoteNote.h"
#include "shared-client/ServerEndpoint.h"

#include "shared-client/AnnotationShapeDTO.h"
#include "shared-client/NoteComment.h"

#include <foundation/Expected.h>

#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace CorvalletKit {

// One recording as the cloud lists it.
struct RecordingSummary {
    double recordingStartedAt = 0;
    QString label = QStringLiteral("Recording");
    qint64 noteCount = 0;
    bool operator==(const RecordingSummary&) const = default;
};

// What a crew station does with a host's existing notes: comments, completion,
// text, assignment, annotation, remote record start and stop, the still's
// request, and the cloud's lists. Several exist only in the cloud; on a LAN
// host they fail with HTTP 501 at once (or give an empty list) without a
// request. A note id from a host goes into a path as one escaped segment.
class NoteActions {
public:
    struct RunTime {
        double recordingStartedAt = 0;
        QString sessionName;
        std::optional<double> totalSeconds;
        bool operator==(const RunTime&) const = default;
    };

    explicit NoteActions(ServerEndpoint endpoint, std::optional<QUrl> cloudBaseURL = std::nullopt);

    QCoro::Task<corvallet::Expected<QList<NoteComment>>> fetchComments(QString noteId) const;
    QCoro::Task<corvallet::Expected<void>> addComment(QString noteId, QString text, std::optional<QString> author) const;
    QCoro::Task<corvallet::Expected<void>> editComment(QString noteId, QString commentId, QString text) const;
    QCoro::Task<corvallet::Expected<void>> setComplete(QString noteId, bool done, std::optional<QString> by) const;
    QCoro::Task<corvallet::Expected<void>> editNoteText(QString noteId, QString text) const;
    QCoro::Task<corvallet::Expected<void>> assign(QString noteId, std::optional<QString> assignedTo,
                                                  std::optional<QString> assignedName) const;
    QCoro::Task<corvallet::Expected<void>> saveAnnotation(QString noteId, QList<AnnotationShapeDTO> shapes) const;
    QCoro::Task<corvallet::Expected<void>> sendRecordCommand(bool start) const;
    QCoro::Task<corvallet::Expected<QList<RunTime>>> fetchRunTimes() const;
    QCoro::Task<corvallet::Expected<QList<RecordingSummary>>> fetchRecordings() const;
    QCoro::Task<corvallet::Expected<QList<RemoteNote>>> fetchRecordingNotes(double recordingStartedAt) const;
    QCoro::Task<corvallet::Expected<QList<RemoteNote>>> fetchOutstanding() const;

    // None when the note has no still or its name is not a safe file name.
    std::optional<QNetworkRequest> snapshotRequest(const RemoteNote& note) const;

    // A still's name from a host is used as a file name and a URL segment: it
    // must not be empty, ".", "..", hold NUL, or be over 255 bytes of UTF-8.
    static bool isSafeSnapshotName(const QString& name);

private:
    QList<QPair<QByteArray, QByteArray>> headers() const;
    std::optional<QUrl> url(const QString& path) const;
    std::optional<QUrl> noteURL(const QString& noteId, const QString& tail = {}) const;
    QCoro::Task<corvallet::Expected<QByteArray>> getData(std::optional<QUrl> url) const;
    QCoro::Task<corvallet::Expected<void>> post(std::optional<QUrl> url, QList<QPair<QString, std::optional<QJsonValue>>> body) const;
    QCoro::Task<corvallet::Expected<void>> patch(std::optional<QUrl> url, QJsonObject body, bool forbiddenIsUnauthorized) const;

    ServerEndpoint m_endpoint;
    std::optional<QUrl> m_base;
};

}  // namespace CorvalletKit
