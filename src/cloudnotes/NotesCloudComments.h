#pragma once

#include "cloudnotes/CloudNoteComment.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvallet {

struct NotesCloudSession;

// The comment threads of cloud notes and the unread marks of their
// notifications, for the show the session serves (threads: the recording
// under review's show first). NotesCloudClient owns it and forwards to it.
class NotesCloudComments : public QObject {
    Q_OBJECT

public:
    explicit NotesCloudComments(const NotesCloudSession& session, QObject* parent = nullptr);

    const QHash<QUuid, QList<CloudNoteComment>>& commentsByNote() const { return m_commentsByNote; }
    const QHash<QUuid, QString>& commentBlockedByNote() const { return m_commentBlockedByNote; }
    const QHash<QUuid, int>& unreadByNote() const { return m_unreadByNote; }

    QCoro::Task<void> fetchComments(QUuid noteID);
    QCoro::Task<bool> postComment(QUuid noteID, QString body, std::optional<QString> parentID);
    QCoro::Task<void> fetchNotifications();
    QCoro::Task<void> markNoteNotificationsRead(QUuid noteID);

signals:
    void commentsChanged(const QUuid& noteID);
    void unreadChanged();

private:
    static bool alive(const QPointer<NotesCloudComments>& self);

    const NotesCloudSession& m_session;
    QHash<QUuid, QList<CloudNoteComment>> m_commentsByNote;
    QHash<QUuid, QString> m_commentBlockedByNote;
    QHash<QUuid, int> m_unreadByNote;
};

}  // namespace corvallet
